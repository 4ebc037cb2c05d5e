#pragma once

#include <QByteArray>
#include <QVector>

// The output devices the audio layer reports to the options dialog in these tests, numbered
// from 1 (device 0, "no sound", is never asked for). Flags as the layer gives them:
// 1 = enabled, 2 = the system's default.
struct FakeDevice
{
    QByteArray name; // UTF-8
    unsigned flags;
};

extern QVector<FakeDevice> g_fakeDevices;
