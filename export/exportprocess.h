// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>

#include <sys/types.h>

// The ffmpeg run of one export, with what its end handling needs to know. ffmpeg dies with the
// program: a program that is killed leaves no encoder running on behind it.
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

protected:
    void setupChildProcess() override;

private:
    pid_t m_parentPid; // the program, as the child finds it
};
