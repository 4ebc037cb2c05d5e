// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakedevices.h"

// Answers device queries from a global list that the tests fill: device 2 reads entry 1, and a
// disabled or out-of-range number gives a null QString.
QVector<FakeDevice> g_fakeDevices;

QString FakeDeviceList::deviceName(int device, int* defaultDevice) const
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
