// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/daodiskinfo.h"

#include <QDebug>
#include <QProcess>

DaoDiskInfo::DaoDiskInfo(QObject* parent)
    : QObject(parent)
    , m_pProcess(new QProcess(this))
{
    connect(m_pProcess, &QProcess::readyReadStandardOutput, this, &DaoDiskInfo::printStandardOutput);
    connect(m_pProcess, &QProcess::readyReadStandardError, this, &DaoDiskInfo::printStandardError);
    connect(m_pProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this](int code, QProcess::ExitStatus) { onProcessFinished(code); });
}

DaoDiskInfo::~DaoDiskInfo() = default;

void DaoDiskInfo::startProc(const QString& program, const QStringList& arguments, bool wait)
{
    // Each run starts with nothing kept, since printStandardOutput only appends and text left from
    // an earlier run would be searched again for a name.
    m_strOutput.clear();
    m_strDeviceName.clear();
    // With merged channels the program's error text arrives as standard output too, so
    // deviceNameIn sees both.
    m_pProcess->setProcessChannelMode(QProcess::MergedChannels);
    m_pProcess->start(program, arguments, QIODevice::ReadWrite);
    // Waiting blocks the calling thread for up to 30 seconds; a program still running then is left
    // running and reports through sigFinished later.
    if (wait)
        m_pProcess->waitForFinished(30000);
}

QString DaoDiskInfo::deviceNameIn(const QString& output)
{
    QString name;
    for (const QString& raw : output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.size() < 5)
            continue;
        // The search starts at index 4, so "1,0,0 DRIVE" has its blank at 5 and gives "1,0,0"; a
        // line with no blank from there on leaves the name found so far.
        const int blank = line.indexOf(QLatin1Char(' '), 4);
        if (blank >= 4)
            name = line.left(blank);
    }
    return name;
}

void DaoDiskInfo::printStandardOutput()
{
    const QByteArray bytes = m_pProcess->readAllStandardOutput();
    // A zero byte ends the text of this chunk only; later chunks are still appended.
    const int zero = bytes.indexOf('\0');
    m_strOutput += QString::fromLocal8Bit(zero >= 0 ? bytes.left(zero) : bytes);
}

void DaoDiskInfo::printStandardError()
{
    qDebug() << "Error:" << m_pProcess->readAllStandardError();
}

void DaoDiskInfo::onProcessFinished(int code)
{
    Q_UNUSED(code)
    m_strDeviceName = deviceNameIn(m_strOutput);
    qDebug() << "m_device_name=" << m_strDeviceName;
    emit sigFinished(m_strDeviceName);
}
