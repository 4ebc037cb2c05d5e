// Stands in for the audio layer's device query, so the options dialog can be tested against
// device lists no test machine has.

#include "fakedevices.h"

#include "player/bassaudiooutput.h"

QVector<FakeDevice> g_fakeDevices;

QString BassAudioOutput::getDeviceNo(int device, int* defaultDevice)
{
    if (device < 1 || device > g_fakeDevices.size())
        return QString();
    const FakeDevice& d = g_fakeDevices.at(device - 1);
    if (!(d.flags & 1))
        return QString();
    if ((d.flags & 2) && defaultDevice)
        *defaultDevice = device;
    return QString::fromUtf8(d.name);
}
