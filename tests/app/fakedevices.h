// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/audiodevicelist.h"

#include <QByteArray>
#include <QVector>

// The output devices the options dialog lists in these tests, numbered from 1 (device 0,
// "no sound", is never asked for). Flags as the audio layer gives them: 1 = enabled,
// 2 = the system's default.
struct FakeDevice
{
    QByteArray name; // UTF-8
    unsigned flags;
};

extern QVector<FakeDevice> g_fakeDevices;

// A device list read from g_fakeDevices; install it with CDefaultFileLocationsDlg::setDeviceList.
class FakeDeviceList : public AudioDeviceList
{
public:
    QString deviceName(int device, int* defaultDevice) const override;
};
