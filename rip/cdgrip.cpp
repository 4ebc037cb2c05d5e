// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/cdgrip.h"

#include "rip/cdparanoia.h"
#include "rip/cencodeaudio.h"
#include "rip/parsecdgdata.h"

#include <QDebug>
#include <QFile>

CDGRip::CDGRip(const QString& tocFile, const QString& destFolder, QObject* parent)
    : RipWorker(parent)
    , m_tocFile(tocFile)
    , m_destFolder(destFolder)
{ }

CDGRip::~CDGRip() = default;

void CDGRip::process(const QString& selection, QList<QFileInfo>* files, const QString& mediaPath,
    const QStringList& names, bool overwrite)
{
    m_selection = selection;
    m_trackNames = names;
    m_bOverwrite = overwrite;
    m_files = files ? *files : QList<QFileInfo>();
    m_mediaPath = mediaPath;
    m_selectedTracks = parseSelection(selection);
    qDebug() << "m_selectedTracks=" << m_selectedTracks;
    startThread();
}

void CDGRip::setTocFile(const QString& tocFile)
{
    m_tocFile = tocFile;
}

void CDGRip::onStartThread()
{
    parseToc();
}

void CDGRip::parseToc(bool, bool, bool)
{
    qDebug() << "Starting to parse toc file: " << m_tocFile;
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    m_crtTrack = 0;
    m_totalTracks = m_selectedTracks.size();
    if (!reader) {
        emit sigError(tr("No CD reader is available."));
        return;
    }
    connect(reader, &CdParanoia::processingTrack, this, &CDGRip::onProcessingTrack, Qt::DirectConnection);
    QStringList failed;
    const int n = reader->getAudioTracks().size();
    for (int i = 0; i < n && !m_bCancel; ++i) {
        if (!m_selectedTracks.contains(i))
            continue;
        QByteArray audio;
        QByteArray sub;
        const QString name = trackName(m_trackNames, i);
        if (!reader->getTrackData(i, audio, &sub) || audio.isEmpty()) {
            failed << name;
            continue;
        }
        ++m_crtTrack;
        if (!writeTrack(audio, sub, name))
            failed << name;
    }
    disconnect(reader, &CdParanoia::processingTrack, this, &CDGRip::onProcessingTrack);
    if (m_bCancel)
        return;
    if (!failed.isEmpty())
        emit sigError(tr("Could not rip: %1").arg(failed.join(QStringLiteral(", "))));
    else
        emit sigFinished(m_destFolder);
}

bool CDGRip::writeTrack(const QByteArray& audio, const QByteArray& sub, const QString& name)
{
    QString mp3Path;
    QString cdgPath;
    getOutputFilePath(m_destFolder, name, mp3Path, cdgPath);
    const QString mp3Part = mp3Path + QStringLiteral(".part");
    const QString cdgPart = cdgPath + QStringLiteral(".part");
    bool ok = false;
    {
        CEncodeAudio encoder;
        if (encoder.openMp3Encoder(mp3Part, 192000, 44100, 2)) {
            ok = encoder.encodePcmData(audio);
            encoder.closeEncoder();
        }
    }
    qDebug() << "-> Deinterleaving raw CD+G data";
    ok = ParseCDGData::cdgWriteToFile(cdgPart, ParseCDGData::Deinterleave(sub)) && ok;
    if (ok) {
        QFile::remove(mp3Path);
        QFile::remove(cdgPath);
        ok = QFile::rename(mp3Part, mp3Path) && QFile::rename(cdgPart, cdgPath);
    }
    QFile::remove(mp3Part);
    QFile::remove(cdgPart);
    return ok;
}

void CDGRip::onProcessingTrack(float fPerc, int trackIdx)
{
    if (m_totalTracks <= 0)
        return;
    const float percent = (static_cast<float>(m_crtTrack) + fPerc) * 100.f / static_cast<float>(m_totalTracks);
    emit processingTrack(static_cast<int>(percent), trackIdx + 1);
}

void CDGRip::getOutputFilePath(const QString& dir, const QString& name, QString& mp3Path, QString& cdgPath) const
{
    mp3Path = dir + QLatin1Char('/') + name + QStringLiteral(".mp3");
    cdgPath = dir + QLatin1Char('/') + name + QStringLiteral(".cdg");
    if (m_bOverwrite)
        return;
    for (int k = 1; QFileInfo::exists(mp3Path) || QFileInfo::exists(cdgPath); ++k) {
        mp3Path = dir + QStringLiteral("/Copy%1 of %2.mp3").arg(k).arg(name);
        cdgPath = dir + QStringLiteral("/Copy%1 of %2.cdg").arg(k).arg(name);
    }
}
