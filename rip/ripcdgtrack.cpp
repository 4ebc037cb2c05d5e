// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/ripcdgtrack.h"

#include "base/cglobals.h"
#include "conversion/base/wavfilewriter.h"
#include "rip/cdparanoia.h"
#include "rip/checkcdgproc.h"
#include "rip/parsecdgdata.h"

#include <QDebug>
#include <QFile>

// Reads a CD+G track's audio and subchannel data in one pass and turns them into a WAV file and a
// graphics file. ripTrack() works with fixed "mycd" names in the application-data folder, so two
// runs at once would overwrite each other's files. After it succeeds, wavFilePath() can give the
// WAV file its final name. Progress from the shared CD reader is passed on under this object's
// track index.
RipCdgTrack::RipCdgTrack(QObject* parent)
    : QObject(parent)
{ }

RipCdgTrack::~RipCdgTrack() = default;

bool RipCdgTrack::ripTrack(int trackIdx)
{
    m_selection = QString::number(trackIdx) + QLatin1Char(';');
    m_trackIdx = trackIdx;
    m_cdgFile.clear();
    CheckCDGProc check;
    if (!check.startProcSyncron())
        return false;
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    if (!reader)
        return false;
    const QString dataDir = CGlobals::getInstance().getAppDataPath();
    const QString tocPath = dataDir + QStringLiteral("/mycd.toc");
    const QString cdgPath = dataDir + QStringLiteral("/mycd.cdg");
    QFile::remove(tocPath);
    QFile::remove(cdgPath);
    m_fProgress = 0.f;
    // A direct connection runs the slot inside the reader's emit, so progress arrives while
    // getTrackData() blocks. The reader is shared, so the connection is cut right after the read.
    connect(reader, &CdParanoia::processingTrack, this, &RipCdgTrack::onProcessingTrack, Qt::DirectConnection);
    QByteArray audio;
    QByteArray sub;
    const bool read = reader->getTrackData(trackIdx, audio, &sub);
    disconnect(reader, &CdParanoia::processingTrack, this, &RipCdgTrack::onProcessingTrack);
    if (!read || audio.isEmpty())
        return false;
    {
        QFile toc(tocPath);
        if (toc.open(QIODevice::WriteOnly | QIODevice::Truncate))
            toc.write(audio);
    }
    if (!ParseCDGData::cdgWriteToFile(cdgPath, sub))
        return false;
    ParseCDGData parser;
    const bool converted = parser.parseCDGData(cdgPath);
    m_cdgFile = parser.m_cdgFile;

    m_wavFile = dataDir + QStringLiteral("/mycd.wav");
    WavFileWriter wav;
    // Stereo, 16 bits, 44100 samples a second: 44100 x 2 channels x 2 bytes gives the 176400 bytes
    // per second.
    if (!wav.createFile(m_wavFile, 2, 16, 44100, 176400)) {
        qDebug() << "Cannot open " << m_wavFile << "for writing";
        return false;
    }
    bool written = true;
    // Written in blocks of 4096 bytes, the last one shorter: 10000 bytes go out as 4096, 4096 and
    // 1808. A failed write ends the loop.
    for (int at = 0; at < audio.size() && written; at += 4096)
        written = wav.pushData(audio.constData() + at, qMin(4096, audio.size() - at));
    wav.closeFile();
    // The raw audio has served its purpose; a whole track is tens of megabytes.
    QFile::remove(tocPath);
    return converted && written;
}

QString RipCdgTrack::wavFilePath(const QString& name)
{
    if (name.isEmpty())
        return m_wavFile;
    QString clean = name;
    clean.remove(QLatin1Char('/'));
    const QString target = CGlobals::getInstance().getAppDataPath() + QLatin1Char('/') + clean + QStringLiteral(".wav");
    // QFile::rename() does not overwrite, so an older file of that name goes first. m_wavFile
    // changes only after the move succeeds and so keeps naming the real file.
    QFile::remove(target);
    if (!QFile::rename(m_wavFile, target))
        return QString();
    m_wavFile = target;
    return target;
}

void RipCdgTrack::onProcessingTrack(float fPerc, int)
{
    emit filePercentProcessed(m_trackIdx, fPerc);
}

void RipCdgTrack::printStandardOutput()
{
    m_fProgress += 0.01f;
    // The step count is unknown here, so the value grows by 0.01 per call and starts again at 0
    // after passing 1.
    if (m_fProgress > 1.f)
        m_fProgress = 0.f;
    emit filePercentProcessed(m_trackIdx, m_fProgress);
}
