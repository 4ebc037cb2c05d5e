// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/cdgrip.h"

#include "conversion/base/fileplacement.h"

#include "rip/cdparanoia.h"
#include "rip/cencodeaudio.h"
#include "base/leftoversjournal.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <algorithm>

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

CDGRip::TocInfo CDGRip::parseTocFile(const QString& tocPath, const QList<int>& selected)
{
    TocInfo info;
    QFile f(tocPath);
    // A description is a few kilobytes of text; anything far larger is not one.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text) || f.size() > (1 << 20)) {
        info.error = QStringLiteral("Cannot open TOC file: ") + tocPath;
        qDebug().noquote() << info.error;
        return info;
    }
    const QString text = QString::fromLocal8Bit(f.readAll());
    info.ok = true;
    const int data = text.indexOf(QLatin1String("DATAFILE"));
    const int open = data < 0 ? -1 : text.indexOf(QLatin1Char('"'), data);
    const int close = open < 0 ? -1 : text.indexOf(QLatin1Char('"'), open + 1);
    if (close > open + 1)
        info.imageFile = text.mid(open + 1, close - open - 1);
    else
        qDebug() << "cdgdao: Error finding binfile name in TOC";
    info.rawSubchannel = text.contains(QLatin1String("RW_RAW"));
    const QLatin1String key("length in bytes: ");
    qint64 offset = 0;
    for (int at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + key.size())) {
        const int from = at + key.size();
        const int end = text.indexOf(QLatin1Char('\n'), from);
        bool ok = false;
        const qint64 length = text.mid(from, end < 0 ? -1 : end - from).trimmed().toLongLong(&ok);
        if (!ok || length < 0)
            continue;
        const int track = info.lengths.size();
        info.lengths << length;
        if (selected.isEmpty() || selected.contains(track)) {
            info.offsets << offset;
            offset += length;
        }
    }
    return info;
}

QByteArray CDGRip::bin2pcm(const QString& path, qint64 offset, qint64 length)
{
    constexpr int kAudio = 2352, kRaw = 2448;
    QByteArray out;
    QFile image(path);
    if (offset < 0 || length <= 0 || !image.open(QIODevice::ReadOnly) || !image.seek(offset))
        return out;
    const qint64 sectors = std::min(length, image.size() - offset) / kRaw;
    // A whole disc (80 minutes) is the most one range can hold.
    if (sectors <= 0 || sectors > qint64(80) * 60 * 75)
        return out;
    out.reserve(static_cast<int>(sectors * kAudio));
    for (qint64 s = 0; s < sectors; ++s) {
        const QByteArray sector = image.read(kRaw);
        if (sector.size() != kRaw)
            break;
        out.append(sector.constData(), kAudio);
    }
    return out;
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
    QStringList reasons;
    const int n = reader->getAudioTracks().size();
    for (int i = 0; i < n && !m_bCancel; ++i) {
        if (!m_selectedTracks.contains(i))
            continue;
        QByteArray audio;
        QByteArray sub;
        QString why;
        const QString name = trackName(m_trackNames, i);
        // The packs of a track's last two sectors lie partly in the two sectors after it.
        if (!reader->getTrackData(i, audio, &sub, &why, &m_bCancel, 2) || audio.isEmpty()) {
            if (m_bCancel)
                break;
            failed << name;
            reasons << why;
            continue;
        }
        ++m_crtTrack;
        if (!writeTrack(audio, sub, name, &why)) {
            if (m_bCancel)
                break;
            failed << name;
            reasons << why;
        }
    }
    disconnect(reader, &CdParanoia::processingTrack, this, &CDGRip::onProcessingTrack);
    if (m_bCancel)
        return;
    // Tracks the disc no longer has (it changed, or its image lost them) were not ripped either.
    for (int i : m_selectedTracks) {
        if (i >= n) {
            failed << trackName(m_trackNames, i);
            reasons << tr("The disc has no audio track %1.").arg(i + 1);
        }
    }
    if (!failed.isEmpty()) {
        reasons.removeAll(QString());
        reasons.removeDuplicates();
        QString text = tr("Could not rip: %1").arg(failed.join(QStringLiteral(", ")));
        if (!reasons.isEmpty())
            text += QStringLiteral(" (") + reasons.join(QStringLiteral("; ")) + QLatin1Char(')');
        emit sigError(text);
    } else {
        emit sigFinished(m_destFolder);
    }
}

namespace {
void (*s_placementHook)() = nullptr;
void (*s_putBackHook)() = nullptr;
} // namespace

void CDGRip::setPlacementHook(void (*hook)())
{
    s_placementHook = hook;
}

void CDGRip::setPutBackHook(void (*hook)())
{
    s_putBackHook = hook;
}

bool CDGRip::writeTrack(const QByteArray& audio, const QByteArray& sub, const QString& name, QString* why)
{
    QString mp3Path;
    QString cdgPath;
    getOutputFilePath(m_destFolder, name, mp3Path, cdgPath);
    // Both files are written beside their targets under temporary names and take the final names
    // only when both are complete; a failed or cancelled track leaves existing files as they were.
    const QString mp3Part = makePart(mp3Path, why);
    const QString cdgPart = mp3Part.isEmpty() ? QString() : makePart(cdgPath, why);
    bool ok = !cdgPart.isEmpty();
    if (ok) {
        CEncodeAudio encoder;
        ok = encoder.openMp3Encoder(mp3Part, 192000, 44100, 2);
        if (ok) {
            ok = encoder.encodePcmData(audio);
            encoder.closeEncoder();
        }
        if (!ok)
            *why = tr("Cannot write %1").arg(mp3Part);
    }
    qDebug() << "-> Deinterleaving raw CD+G data";
    if (ok && !cdgWriteToFile(cdgPart, Deinterleave(sub))) {
        ok = false;
        *why = tr("Cannot write %1").arg(cdgPart);
    }
    if (ok && m_bCancel) {
        ok = false;
        *why = tr("Reading the disc was cancelled.");
    }
    if (ok)
        ok = commitPair(cdgPart, cdgPath, mp3Part, mp3Path, why);
    if (!mp3Part.isEmpty())
        QFile::remove(mp3Part);
    if (!cdgPart.isEmpty())
        QFile::remove(cdgPart);
    return ok;
}

bool CDGRip::commitPair(
    const QString& cdgPart, const QString& cdgPath, const QString& mp3Part, const QString& mp3Path, QString* why)
{
    // The .cdg goes first, so a .cdg of an earlier rip that it replaces keeps a second name until
    // the .mp3 is in place too: when the .mp3 cannot follow, it comes back.
    QString kept;
    if (QFileInfo(cdgPath).isFile()) {
        kept = makePart(cdgPath, why);
        if (kept.isEmpty())
            return false;
        QFile::remove(kept);
        if (::link(QFile::encodeName(cdgPath).constData(), QFile::encodeName(kept).constData()) != 0
            && !QFile::copy(cdgPath, kept)) {
            *why = tr("Cannot keep %1 while it is replaced").arg(cdgPath);
            return false;
        }
    }
    // A program killed from here on finishes the pair at its next start: once the new .cdg has
    // its name (its temporary one is gone), the .mp3 takes its own too, or, when it cannot, the
    // earlier .cdg takes its own back. Should the .cdg not take its name, the .mp3's temporary
    // file goes before the .cdg's, so a start after a kill never finds the one without the other.
    leftovers().recordFinish(mp3Part, mp3Path, cdgPart, kept, cdgPath);
    if (!commitPart(cdgPart, cdgPath, why, mp3Part)) {
        if (!kept.isEmpty())
            QFile::remove(kept);
        return false;
    }
    if (s_placementHook)
        s_placementHook();
    if (FilePlacement::replace(mp3Part, mp3Path)) {
        if (!kept.isEmpty())
            QFile::remove(kept);
        return true;
    }
    *why = moveFailure(mp3Part, mp3Path, errno);
    if (s_putBackHook)
        s_putBackHook();
    // The pair stays as it was: the earlier .cdg back in its place, or no new one beside no .mp3.
    // The earlier .cdg goes back while the .mp3's temporary file is still there, so a start after
    // a kill in between puts it back itself; a start after it finds the kept copy gone and leaves
    // the .mp3 out.
    if (kept.isEmpty()) {
        QFile::remove(mp3Part);
        if (!QFile::remove(cdgPath))
            *why += QLatin1Char(' ') + tr("The new %1 could not be removed again.").arg(cdgPath);
    } else if (!FilePlacement::replace(kept, cdgPath)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        *why += QLatin1Char(' ')
            + tr("The earlier %1 could not be put back (%3): it is kept as %2.").arg(cdgPath, kept, reason);
    }
    return false;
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
