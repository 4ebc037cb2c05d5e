// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/base/ripcda.h"

#include <atomic>

namespace {
// Shared by all RipCda objects; atomic, so it may be installed on one thread while ripTrack reads
// it on another.
std::atomic<RipCda::Importer> g_importer {nullptr};
}

RipCda::RipCda(QObject* parent)
    : QObject(parent)
{ }

// The import has ended when ripTrack returns, and its audio ripper with it: nothing to cancel.
RipCda::~RipCda() = default;

void RipCda::setImporter(Importer importer)
{
    g_importer = importer;
}

void RipCda::setJob(RipCdaJob* job)
{
    // Waits for a cancelRip in progress, so once setJob(nullptr) returns, no cancel is still using
    // the old job.
    std::lock_guard<std::mutex> lock(m_jobMutex);
    m_pJob = job;
}

void RipCda::cancelRip()
{
    std::lock_guard<std::mutex> lock(m_jobMutex);
    // cancel runs with the mutex held, which keeps the job registered meanwhile; it must not call
    // setJob or cancelRip, or it would deadlock.
    if (m_pJob)
        m_pJob->cancel();
}

bool RipCda::ripTrack(const QString& trackPath, bool withCdg)
{
    // Results of the previous track are cleared first, so a failure cannot show them.
    m_bWithCdg = withCdg;
    m_strError.clear();
    m_strDetails.clear();
    m_strAudioFile.clear();
    m_strVideoFile.clear();
    const Importer importer = g_importer.load();
    if (!importer) {
        m_strError
            = tr("The CD track %1 cannot be imported: this program was built without CD ripping.").arg(trackPath);
        return false;
    }
    return importer(this, trackPath, withCdg);
}

void RipCda::onCDTrackProcessed(int, float fPerc)
{
    emit sigPercentDone(fPerc * 0.5f);
}

void RipCda::onCdgPercentDone(float f)
{
    emit sigPercentDone(0.5f + 0.5f * f);
}

void RipCda::onCdgDetailsReady(QString videoDetails)
{
    // Appends, so it has to come after onRipAudioCdFinished, which assigns the whole text.
    m_strDetails += QStringLiteral("  ") + videoDetails;
}

void RipCda::onRipAudioCdFinished(bool bSucceded)
{
    RipCdaJob* job = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        job = m_pJob;
    }
    // A failed read leaves the audio file name empty, as ripTrack set it.
    if (!bSucceded || !job)
        return;
    m_strAudioFile = job->audioRipperFile();
    // CD audio: 44100 frames a second of two 16-bit samples, 1411.2 kbit/s.
    m_strDetails = QString::asprintf(" Audio %.1fKbps %dBits %dHz", 1411.2, 16, 44100) + QStringLiteral(" Stereo");
}
