// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>

// The ffmpeg run of one export, with what its end handling needs to know.
class ExportProcess : public QProcess
{
    Q_OBJECT
public:
    explicit ExportProcess(QObject* parent = nullptr);
    ~ExportProcess() override;

    QString m_outputExtension; // lower-case, without the dot
    QString m_videoRenderPath;
    QString m_audioRenderPath;
    bool m_datRename = false; // ffmpeg writes an .mpg name that becomes the .dat output
    bool m_cdg = false;
    int m_dotPosition = -1;
};
