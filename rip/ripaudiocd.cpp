#include "rip/ripaudiocd.h"

#include "platform/bass/bass.h"
#include "rip/cdparanoia.h"

#include <QDebug>
#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

QByteArray wavHeader(quint32 dataBytes)
{
    QByteArray h(44, '\0');
    char* p = h.data();
    auto put32 = [p](int at, quint32 v) { qToLittleEndian<quint32>(v, p + at); };
    auto put16 = [p](int at, quint16 v) { qToLittleEndian<quint16>(v, p + at); };
    std::memcpy(p, "RIFF", 4);
    put32(4, dataBytes ? dataBytes + 36 : 0);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, 44100);
    put32(28, 176400);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(p + 36, "data", 4);
    put32(40, dataBytes);
    return h;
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
    onStartThread();
}

void RipAudioCd::onStartThread()
{
    m_strCurrentFile.clear();
    m_bCancel = false;
    m_crtTrack = 0;
    m_totalTracks = m_selectedTracks.size();
    bool allSucceeded = true;
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    // The disc's audio tracks stand for the mounted volume's track files of other systems.
    const int onDisc = reader ? reader->audioTrackSectors().size() : 0;
    for (int i = 0; i < m_files.size(); ++i) {
        if (!m_selectedTracks.contains(i))
            continue;
        if (i >= onDisc)
            continue; // no such track on the disc: skipped
        const QString path = getOutputFilePath(m_destFolder, trackName(m_trackNames, i) + QStringLiteral(".wav"));
        if (ripTrack(QString(), i, path))
            ++m_crtTrack;
        else
            allSucceeded = false;
        if (m_bCancel)
            return;
    }
    if (!m_bCancel)
        emit sigFinished(allSucceeded);
}

bool RipAudioCd::ripTrack(const QString& unused, int trackIdx, const QString& filePath)
{
    Q_UNUSED(unused)
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    if (!reader)
        return false;
    const QString partPath = filePath + QStringLiteral(".part");
    QFile file(partPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(wavHeader(0));
    connect(reader, &CdParanoia::processingTrack, this, &RipAudioCd::onProcessingTrack, Qt::DirectConnection);
    QByteArray audio;
    const bool read = reader->getTrackData(trackIdx, audio, nullptr);
    disconnect(reader, &CdParanoia::processingTrack, this, &RipAudioCd::onProcessingTrack);
    bool ok = read && !audio.isEmpty();
    if (ok) {
        ok = file.write(audio) == audio.size() && file.seek(0)
            && file.write(wavHeader(static_cast<quint32>(audio.size()))) == 44 && file.flush();
    }
    file.close();
    if (ok) {
        QFile::remove(filePath);
        ok = QFile::rename(partPath, filePath);
    }
    if (!ok) {
        QFile::remove(partPath);
        return false;
    }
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
