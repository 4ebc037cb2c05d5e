// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// Runs an external disc-imaging program, given by the caller, to learn the drive's device name
// from its output. The rip dialog keeps one, idle: it reads discs through the CD reader.
class DaoDiskInfo : public QObject
{
    Q_OBJECT
public:
    explicit DaoDiskInfo(QObject* parent = nullptr);
    ~DaoDiskInfo() override;

    void startProc(const QString& program, const QStringList& arguments, bool wait);

    // The device name in the program's output: the text before the first blank at or after the
    // fifth character of a line; the last such line counts.
    static QString deviceNameIn(const QString& output);

public slots:
    void printStandardOutput();
    void printStandardError();
    void onProcessFinished(int code);

signals:
    void sigFinished(QString device_name);

private:
    QProcess* m_pProcess = nullptr;
    QString m_strOutput;
    QString m_strDeviceName;
};
