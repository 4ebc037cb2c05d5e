// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/opticaldevice.h"

#include "rip/cdparanoia.h"

OpticalDevice::OpticalDevice(QObject* parent)
    : QObject(parent)
{
    populateAvailableDevices();
}

OpticalDevice::~OpticalDevice() = default;

void OpticalDevice::populateAvailableDevices()
{
    // The list is rebuilt rather than extended, so repeated calls add no duplicates and the empty
    // entry keeps index 0 even without a reader.
    m_devices = QStringList {QString()};
    if (CdParanoia::m_pThisInstance)
        m_devices << CdParanoia::m_pThisInstance->getAvailableDevices();
}
