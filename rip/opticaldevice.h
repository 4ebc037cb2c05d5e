// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>

// The drive box's list: an empty entry, then one "DVD" when the CD reader has a drive or a disc
// image to read.
class OpticalDevice : public QObject
{
    Q_OBJECT
public:
    explicit OpticalDevice(QObject* parent = nullptr);
    ~OpticalDevice() override;

    void populateAvailableDevices();

    QStringList m_devices;

signals:
    void sigDiskIn();
};
