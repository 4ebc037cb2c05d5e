// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/ripcdaimport.h"

#include "base/cglobals.h"
#include "base/settingskeys.h"
#include "conversion/decodemp3cdg.h"
#include "rip/cdiskinfo.h"
#include "rip/cdparanoia.h"
#include "rip/checkcdgproc.h"
#include "rip/checkdiskinside.h"
#include "rip/datatrackobject.h"
#include "rip/opticaldevice.h"
#include "rip/ripaudiocd.h"
#include "conversion/base/ripcda.h"
#include "rip/ripcdgtrack.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>

// Imports one CD track for a RipCda target: it finds the track's index on the disc, then hands it
// either to the audio ripper or to the CD+G reader followed by the MPEG-1 conversion. install()
// registers run(), which builds an import on the stack and gives it to the target as its job while
// ripTrack() works. Results and error texts go into the target's fields, not into this object. The
// work stays on the caller's thread, but cancel() may come from another, so the flag is atomic and
// the ripper pointer changes under m_ripperMutex.
RipCdaImport::RipCdaImport(RipCda* target)
    : m_target(target)
{ }

RipCdaImport::~RipCdaImport()
{
    // Disconnected and freed here, while this object is whole: the ripper must not reach a slot
    // of a half-destroyed import.
    dropAudioRipper();
}

void RipCdaImport::install()
{
    RipCda::setImporter(&RipCdaImport::run);
}

bool RipCdaImport::run(RipCda* target, const QString& trackPath, bool withGraphics)
{
    RipCdaImport import(target);
    target->setJob(&import);
    const bool ok = import.ripTrack(trackPath, withGraphics);
    // The import lives in this stack frame, so the target's job pointer is cleared before the
    // return; otherwise it would dangle.
    target->setJob(nullptr);
    return ok;
}

void RipCdaImport::dropAudioRipper()
{
    if (!m_pRipAudioCd)
        return;
    // The ripper of an import runs on this thread and has ended by now: nothing to cancel.
    disconnect(m_pRipAudioCd.get(), nullptr, m_target, nullptr);
    // The target holds a plain pointer to the same ripper, so it is cleared before the ripper is
    // freed. The lock keeps cancel() on another thread from calling a ripper while it is being
    // deleted.
    m_target->m_pRipAudioCd = nullptr;
    std::lock_guard<std::mutex> lock(m_ripperMutex);
    m_pRipAudioCd.reset();
}

QString RipCdaImport::audioRipperFile() const
{
    return m_pRipAudioCd ? m_pRipAudioCd->m_strCurrentFile : QString();
}

void RipCdaImport::cancel()
{
    // Any thread: the import runs on the caller's thread and checks the flag at its steps; the
    // abort request ends a drive read under way.
    m_bCancel = true;
    if (CdParanoia::m_pThisInstance)
        CdParanoia::m_pThisInstance->requestAbort();
    // The flag is already set when the lock is taken. A ripper stored before this point gets
    // cancelJob(); one stored later is caught by the cancelled() check in audioImport().
    std::lock_guard<std::mutex> lock(m_ripperMutex);
    if (m_pRipAudioCd)
        m_pRipAudioCd->cancelJob();
}

bool RipCdaImport::cancelled() const
{
    return m_bCancel.load() || QThread::currentThread()->isInterruptionRequested();
}

bool RipCdaImport::ripTrack(const QString& path, bool withCdg)
{
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    if (!reader) {
        m_target->m_strError = tr("No CD reader is available.");
        return false;
    }
    // The volume: a drive-list entry the path starts with, else the disc's mount point.
    QString volumePath;
    OpticalDevice drives;
    for (const QString& d : drives.m_devices) {
        if (!d.isEmpty() && path.startsWith(d, Qt::CaseInsensitive)) {
            volumePath = d;
            break;
        }
    }
    if (volumePath.isEmpty())
        volumePath = reader->getVolumePath();

    QList<QObject*> rows;
    CheckDiskInside lister;
    lister.UpdateTrackList(&rows, true, false, QStringLiteral("Track"), &volumePath);
    CDiskInfo disc;
    CDiskInfo::esDiskType kind = 0;
    disc.getDiskType(volumePath, kind);
    m_mediaPath = disc.getFullMediaPath();
    disc.getMedilFiles(&m_files, 1);
    dropAudioRipper();

    // Names stay by track index (an empty name falls back to "Track N" where a name is used).
    m_names.clear();
    // The cast is unchecked: UpdateTrackList() must fill the list with DataTrackObject rows. The
    // names are copied out before the rows, which this method owns, are deleted.
    for (QObject* row : rows)
        m_names << static_cast<DataTrackObject*>(row)->name();
    qDeleteAll(rows);
    int trackIdx = -1;
    // The path must equal a listed file's absolute path exactly, including case, unlike the drive
    // prefix above. The index found here also picks the name in m_names, so both lists must keep
    // the same order.
    for (int i = 0; i < m_files.size(); ++i) {
        if (m_files.at(i).absoluteFilePath() == path)
            trackIdx = i;
    }
    if (trackIdx < 0) {
        m_target->m_strError = m_files.isEmpty()
            ? tr("The CD track %1 cannot be imported: there is no audio CD in the drive.").arg(path)
            : tr("The CD track %1 cannot be imported: the disc in the drive has no such track.").arg(path);
        return false;
    }
    // The ripper takes a selection text of zero-based indexes, each closed by a semicolon: the
    // third track gives "2;".
    const QString selection = QString::number(trackIdx) + QLatin1Char(';');

    QSettings* settings = CGlobals::getInstance().settings;
    const QString ripFolder = settings ? settings->value(SettingsKey::ripFolder).toString() : QString();
    if (ripFolder.isEmpty()) {
        m_target->m_strError = tr("The CD track %1 cannot be imported: no folder for ripped tracks is set "
                                   "(Options, default file locations).")
                                    .arg(path);
        return false;
    }
    // mkdir() makes just the last folder of the path, so its parent must already exist.
    if (!QDir(ripFolder).exists() && !QDir().mkdir(ripFolder)) {
        m_target->m_strError = QStringLiteral("Cannot create directory:") + ripFolder;
        return false;
    }
    if (cancelled())
        return cancelledImport();
    CheckCDGProc check;
    const bool isCdg = check.startProcSyncron();
    if (cancelled())
        return cancelledImport();
    // The graphics path needs both a CD+G disc and the caller's wish for graphics; a CD+G disc
    // without that wish is ripped as plain audio into the rip folder.
    const bool ok = isCdg && withCdg ? cdgImport(path, trackIdx, m_names) : audioImport(selection, ripFolder);
    // Checked before the result is judged, so a cancel during the rip ends with the cancel text
    // and removed files, even if the rip itself succeeded.
    if (cancelled())
        return cancelledImport();
    if (!ok || m_target->m_strAudioFile.isEmpty()) {
        // A text already set, such as the ripper's own reason from audioImport(), is more exact
        // and is kept.
        if (m_target->m_strError.isEmpty())
            m_target->m_strError = isCdg && withCdg
                ? tr("The CD+G track %1 could not be read from the disc.").arg(path)
                : tr("The audio track %1 could not be read from the disc.").arg(path);
        return false;
    }
    emit m_target->sigDetailsReady(m_target->m_strDetails);
    return true;
}

// Success is judged by whether the target has an audio file path after the run, so both
// connections must be in place before processSyncron() starts.
bool RipCdaImport::audioImport(const QString& selection, const QString& ripFolder)
{
    dropAudioRipper();
    auto ripper = std::make_unique<RipAudioCd>();
    connect(ripper.get(), &RipAudioCd::filePercentProcessed, m_target, &RipCda::onCDTrackProcessed);
    connect(ripper.get(), &RipAudioCd::sigFinished, m_target, &RipCda::onRipAudioCdFinished);
    // The plain pointer is taken before ownership moves into m_pRipAudioCd, which leaves the local
    // unique_ptr null.
    RipAudioCd* run = ripper.get();
    {
        std::lock_guard<std::mutex> lock(m_ripperMutex);
        m_pRipAudioCd = std::move(ripper);
    }
    m_target->m_pRipAudioCd = run;
    // A cancel from here on reaches the ripper's own flag (cancelRip), one before it this check.
    if (cancelled())
        return false;
    run->processSyncron(selection, &m_files, m_mediaPath, ripFolder, m_names, false);
    if (m_target->m_strAudioFile.isEmpty() && !run->m_strError.isEmpty())
        m_target->m_strError = tr("The audio track could not be ripped: %1").arg(run->m_strError);
    return !m_target->m_strAudioFile.isEmpty();
}

// Returns false so that ripTrack() can return its result directly, and overwrites an error text
// set earlier in the import.
bool RipCdaImport::cancelledImport()
{
    // Nothing of a cancelled import stays: its files go, and the song is not opened.
    if (!m_target->m_strAudioFile.isEmpty())
        QFile::remove(m_target->m_strAudioFile);
    if (!m_target->m_strVideoFile.isEmpty())
        QFile::remove(m_target->m_strVideoFile);
    m_target->m_strAudioFile.clear();
    m_target->m_strVideoFile.clear();
    m_target->m_strError = tr("The import of the CD track was cancelled.");
    return false;
}

bool RipCdaImport::cdgImport(const QString& path, int trackIdx, const QStringList& names)
{
    RipCdgTrack track;
    connect(&track, &RipCdgTrack::filePercentProcessed, m_target, &RipCda::onCDTrackProcessed);
    if (!track.ripTrack(trackIdx))
        return false;
    if (!track.m_cdgFile.isEmpty()) {
        // For an ".aiff" path the name is the path without those five characters, and
        // wavFilePath() takes out the slashes; otherwise the name comes from the track list.
        const QString name = path.endsWith(QLatin1String(".aiff")) ? path.left(path.size() - 5)
                                                                   : RipAudioCd::trackName(names, trackIdx);
        m_target->m_strAudioFile = track.wavFilePath(name);
    }
    // Reached without a path when no graphics file was made or the WAV file could not be renamed.
    // Both working files are removed, so the failure leaves neither behind.
    if (m_target->m_strAudioFile.isEmpty()) {
        QFile::remove(track.m_wavFile);
        QFile::remove(track.m_cdgFile);
        return false;
    }
    DecodeMp3Cdg decoder(this);
    connect(&decoder, &DecodeMp3Cdg::sigPercentDone, m_target, &RipCda::onCdgPercentDone);
    connect(&decoder, &DecodeMp3Cdg::sigDetailsReady, m_target, &RipCda::onCdgDetailsReady);
    const QString audio = m_target->m_strAudioFile;
    const int dot = audio.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        // The video sits beside the audio under the same base name: "Song.wav" gives "Song.mpg". A
        // failed conversion leaves m_strVideoFile unset but does not fail the import, because the
        // audio is still usable.
        const QString video = audio.left(dot) + QStringLiteral(".mpg");
        if (decoder.cdgtompeg1(track.m_cdgFile, video))
            m_target->m_strVideoFile = video;
    }
    QFile::remove(track.m_cdgFile);
    return true;
}
