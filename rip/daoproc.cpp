// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/daoproc.h"

#include <QDebug>
#include <QProcess>

DaoProc::DaoProc(QObject* parent)
    : QObject(parent)
    , m_pProcess(new QProcess(this))
{
    connect(m_pProcess, &QProcess::readyReadStandardOutput, this, &DaoProc::printStandardOutput);
    connect(m_pProcess, &QProcess::readyReadStandardError, this, &DaoProc::printStandardError);
    connect(m_pProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this](int code, QProcess::ExitStatus) { onProcessFinished(code); });
}

DaoProc::~DaoProc() = default;

void DaoProc::startProc(const QString& program, const QStringList& arguments)
{
    // The parser's state spans chunks, so all of it is reset before the start; a stale
    // m_bTableRead would keep the new track table from being read.
    m_bTableRead = false;
    m_bLineOpen = false;
    m_nTracks = 0;
    m_nCurrentTrack = 0;
    m_tracks.clear();
    m_strCollected.clear();
    m_strLine.clear();
    // value() gives an empty string when there are fewer than 13 arguments, where at() would be
    // out of range.
    m_strOutputFile = arguments.value(12);
    m_pProcess->setProcessChannelMode(QProcess::MergedChannels);
    m_pProcess->start(program, arguments, QIODevice::ReadWrite);
}

void DaoProc::killProc()
{
    // A killed process still emits finished, so onProcessFinished runs and one of the two closing
    // signals follows.
    if (m_pProcess->state() != QProcess::NotRunning)
        m_pProcess->kill();
}

bool DaoProc::getTrackInfo(int index, QString& name, QString& duration) const
{
    // On a bad index name and duration keep what the caller had in them.
    if (index < 0 || index >= m_tracks.size())
        return false;
    name = m_tracks.at(index).fields[0];
    const QString& length = m_tracks.at(index).fields[4];
    // The length field carries a count in brackets after the time: "04:12:33( 18933)" gives
    // "04:12:33".
    const int paren = length.indexOf(QLatin1Char('('));
    duration = (paren >= 0 ? length.left(paren) : length).trimmed();
    return true;
}

void DaoProc::parseTrackTable(const QString& text)
{
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // A row starts with a digit and has a blank as its third character once trimmed, so "1
        // AUDIO" and "12  AUDIO" pass while headings and rulers do not.
        if (line.size() < 3 || !line.at(0).isDigit() || line.at(2) != QLatin1Char(' '))
            continue;
        TrackItem item;
        item.fields[0] = line.left(2).trimmed();
        if (line.endsWith(QLatin1Char(')'))) {
            // The length field: from the blank before the last minutes:seconds:frames group.
            const int colon2 = line.lastIndexOf(QLatin1Char(':'));
            // Searching backwards picks the last time in the row. In "1   AUDIO   0   00:00:00( 0)
            // 04:12:33( 18933)" the last two colons belong to 04:12:33, and the blank before them
            // starts the field, giving "04:12:33( 18933)".
            const int colon1 = colon2 > 0 ? line.lastIndexOf(QLatin1Char(':'), colon2 - 1) : -1;
            const int blank = colon1 > 0 ? line.lastIndexOf(QLatin1Char(' '), colon1) : -1;
            if (blank >= 0)
                item.fields[4] = line.mid(blank + 1);
        }
        // A row without a length is kept with that field empty, so it still counts in the total.
        m_tracks.append(item);
    }
    // From here on consumeOutput collects no more table text, so the rows are not appended twice
    // in one run.
    m_bTableRead = true;
    m_nTracks = m_tracks.size();
    // Track 0 tells receivers the total before a progress line has named a track.
    emit processingTrack(0, m_nTracks);
}

void DaoProc::takeProgressLine(const QString& line)
{
    const int end = line.indexOf(QStringLiteral("...\n"));
    if (end <= 0)
        return;
    // The number is read backwards from the dots and has at most two digits. In "<->Track 12...\n"
    // the dots are at index 11, so start moves from 10 to 9 and the text "12" gives 12.
    int start = end - 1;
    if (!line.at(start).isDigit())
        return;
    if (start > 0 && line.at(start - 1).isDigit())
        --start;
    const int track = line.mid(start, end - start).toInt();
    qDebug() << "processingTrack" << track;
    emit processingTrack(track, m_nTracks);
    // A value above 0 also makes onProcessFinished report success.
    m_nCurrentTrack = track;
}

void DaoProc::consumeOutput(const QString& chunk)
{
    if (!m_bTableRead) {
        // Output comes in pieces of any size, so the table is gathered until the marker and parsed
        // in one go.
        m_strCollected += chunk;
        if (chunk.contains(QLatin1String("PQ sub-channel reading")))
            parseTrackTable(m_strCollected);
    }
    // A progress line may be split between chunks: "<->Track 1" opens it, "2...\n" completes it,
    // and only the joined text gives track 12.
    if (m_bLineOpen) {
        m_strLine += chunk;
        if (m_strLine.contains(QLatin1String("...\n"))) {
            takeProgressLine(m_strLine);
            m_strLine.clear();
            m_bLineOpen = false;
        }
    } else if (chunk.contains(QLatin1String("<->Track "))) {
        m_strLine = chunk;
        if (m_strLine.contains(QLatin1String("...\n"))) {
            takeProgressLine(m_strLine);
            m_strLine.clear();
        } else {
            m_bLineOpen = true;
        }
    }
    qDebug() << "output=" << chunk;
}

void DaoProc::printStandardOutput()
{
    const QByteArray bytes = m_pProcess->readAllStandardOutput();
    const int zero = bytes.indexOf('\0');
    consumeOutput(QString::fromLocal8Bit(zero >= 0 ? bytes.left(zero) : bytes));
}

void DaoProc::printStandardError()
{
    qDebug() << "Error:" << m_pProcess->readAllStandardError();
}

void DaoProc::onProcessFinished(int code)
{
    qDebug() << "process finished :" << code;
    // The exit code is only logged; the outcome depends on whether a progress line named a track
    // above 0 in this run.
    if (m_nCurrentTrack > 0)
        emit sigFinished(m_strOutputFile);
    else
        emit sigError(QStringLiteral("Error while creating bin/toc file"));
}
