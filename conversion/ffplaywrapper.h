// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <memory>

class QProcess;

// Plays a file's sound with the external "ffplay" program, without a window, for files the
// audio layer cannot open. The program is the one beside our executable, else the one on
// the PATH; it is never taken from the current working folder.
class FfplayWrapper
{
public:
    FfplayWrapper();
    ~FfplayWrapper();

    // 0 and the path stored when an ffplay program is found; otherwise -1.
    int Create(const QString& path);
    // Starts ffplay on the stored path (returns at once); 0, or -1 when no program is found.
    int Play();
    // Kills a running ffplay and waits for it, at most 30 s.
    void Stop();
    // True while the process is starting or running; it ends by itself at the end of the file.
    bool IsPlaying() const;
    // Stop, then drop the process object.
    void Reset();
    QString GetFilePath() const { return m_csFilePath; }

    // The ffplay program to run, or empty when there is none.
    static QString programPath();

private:
    std::unique_ptr<QProcess> m_pProcess;
    QString m_csFilePath;
};
