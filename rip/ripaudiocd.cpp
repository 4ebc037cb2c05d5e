// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/ripaudiocd.h"

#include "platform/bass/bass.h"
#include "platform/wav/wavheader.h"
#include "rip/cdparanoia.h"

#include <QDebug>
#include <QFile>

namespace {

// A track as read from the disc: 16-bit stereo at 44100 Hz.
bool writeWavHeader(QFile& file, tlwav::Sizes sizes)
{
    const tlwav::Header h = tlwav::makeHeader(tlwav::Format {2, 44100, 16, tlwav::SampleFormat::Pcm}, sizes);
    return file.write(reinterpret_cast<const char*>(h.data()), qint64(h.size())) == qint64(h.size());
}

} // namespace

RipAudioCd::RipAudioCd(QObject* parent)
    : RipWorker(parent)
{
    // The default output device at CD rate; a device already set up by the player, or none at
    // all, only leaves a note: the rip itself needs no sound.
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr))
        qDebug() << "Can't initialize device";
}

RipAudioCd::~RipAudioCd() = default;

void RipAudioCd::store(const QString& selection, QList<QFileInfo>* files, const QString& volumePath,
    const QString& destFolder, const QStringList& names, bool overwrite)
{
    m_volumePath = volumePath;
    m_files = files ? *files : QList<QFileInfo>();
    m_destFolder = destFolder;
    m_trackNames = names;
    m_bOverwrite = overwrite;
    m_selectedTracks = parseSelection(selection);
}

void RipAudioCd::process(const QString& selection, QList<QFileInfo>* files, const QString& volumePath,
    const QString& destFolder, const QStringList& names, bool overwrite)
{
    store(selection, files, volumePath, destFolder, names, overwrite);
    startThread();
}

void RipAudioCd::processSyncron(const QString& selection, QList<QFileInfo>* files, const QString& volumePath,
    const QString& destFolder, const QStringList& names, bool overwrite)
{
    store(selection, files, volumePath, destFolder, names, overwrite);
    const Running running;
    onStartThread();
}

void RipAudioCd::onStartThread()
{
    m_strCurrentFile.clear();
    m_crtTrack = 0;
    m_totalTracks = m_selectedTracks.size();
    bool allSucceeded = true;
    QString firstError;
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    // The disc's audio tracks stand for the mounted volume's track files of other systems.
    const int onDisc = reader ? reader->audioTrackSectors().size() : 0;
    for (int i = 0; i < m_files.size(); ++i) {
        if (!m_selectedTracks.contains(i))
            continue;
        if (i >= onDisc) {
            // The disc changed, or its image lost its tracks: nothing of this track was ripped.
            if (allSucceeded) {
                allSucceeded = false;
                firstError = tr("The disc has no audio track %1.").arg(i + 1);
            }
            continue;
        }
        const QString path = getOutputFilePath(m_destFolder, trackName(m_trackNames, i) + QStringLiteral(".wav"));
        if (m_bCancel)
            return;
        if (ripTrack(QString(), i, path))
            ++m_crtTrack;
        else if (allSucceeded) {
            allSucceeded = false;
            firstError = m_strError;
        }
        if (m_bCancel)
            return;
    }
    // A failed job tells why its first failed track failed.
    if (!allSucceeded)
        m_strError = firstError;
    if (m_bCancel)
        return;
    if (!allSucceeded)
        emit sigError(m_strError);
    emit sigFinished(allSucceeded);
}

bool RipAudioCd::ripTrack(const QString& unused, int trackIdx, const QString& filePath)
{
    Q_UNUSED(unused)
    m_strError.clear();
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    if (!reader) {
        m_strError = tr("No CD reader is available.");
        return false;
    }
    // Written beside the target under a temporary name; the target is touched only by the final
    // rename, so a failed or cancelled track leaves an existing file as it was.
    const QString partPath = makePart(filePath, &m_strError);
    if (partPath.isEmpty()) {
        qWarning().noquote() << m_strError;
        return false;
    }
    QFile file(partPath);
    const auto fail = [&](const QString& why) {
        m_strError = why;
        qWarning().noquote() << why;
        file.close();
        QFile::remove(partPath);
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(tr("Cannot write %1: %2").arg(partPath, file.errorString()));
    // Both sizes stay 0 until the track is complete.
    if (!writeWavHeader(file, tlwav::Sizes {}))
        return fail(tr("Cannot write %1: %2").arg(partPath, file.errorString()));
    connect(reader, &CdParanoia::processingTrack, this, &RipAudioCd::onProcessingTrack, Qt::DirectConnection);
    QByteArray audio;
    QString readError;
    const bool read = reader->getTrackData(trackIdx, audio, nullptr, &readError, &m_bCancel);
    disconnect(reader, &CdParanoia::processingTrack, this, &RipAudioCd::onProcessingTrack);
    if (!read || audio.isEmpty())
        return fail(readError.isEmpty() ? tr("Track %1 holds no audio.").arg(trackIdx + 1) : readError);
    if (file.write(audio) != audio.size() || !file.seek(0)
        || !writeWavHeader(file, tlwav::sizesForData(quint64(audio.size()))) || !file.flush())
        return fail(tr("Cannot write %1: %2").arg(partPath, file.errorString()));
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail(tr("Cannot write %1: %2").arg(partPath, file.errorString()));
    if (m_bCancel)
        return fail(tr("Reading the disc was cancelled."));
    QString moveError;
    if (!commitPart(partPath, filePath, &moveError))
        return fail(moveError);
    m_strCurrentFile = filePath;
    return true;
}

void RipAudioCd::onProcessingTrack(float fPerc, int trackIdx)
{
    if (m_totalTracks <= 0)
        return;
    const float d = (static_cast<float>(m_crtTrack) + fPerc) / static_cast<float>(m_totalTracks);
    qDebug() << "percent=" << d << trackIdx;
    emit filePercentProcessed(trackIdx, d);
}

QString RipAudioCd::getOutputFilePath(const QString& dir, const QString& name) const
{
    return uniqueOutputPath(dir, name, m_bOverwrite);
}
