// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QTime;

// The playing time of an MPEG file of a video CD, read with libavformat.
class MpegStreamDuration : public QObject
{
    Q_OBJECT
public:
    explicit MpegStreamDuration(QObject* parent = nullptr);
    ~MpegStreamDuration() override;

    // True with the playing time in *time; false when the file cannot be read or its time
    // cannot be told (no stream time and no bit rate).
    bool getStreamDuration(const QString& path, QTime* time);

    QString m_strError;
};
