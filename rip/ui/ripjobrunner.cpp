// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/ui/ripjobrunner.h"

#include "rip/cdgrip.h"
#include "rip/ripaudiocd.h"
#include "rip/ripvcd.h"

#include <algorithm>

// Keeps hold of the rip job under way and of those cancelled but still ending. Making an audio or
// video-CD ripper sets the state at once, while cdgJob leaves that to setState. cancel picks the
// job to stop by this state, so state and running job must agree.
RipJobRunner::RipJobRunner(QObject* receiver)
    : m_receiver(receiver)
{ }

RipAudioCd* RipJobRunner::newAudioJob()
{
    m_state = RipDialog::JobAudioCd;
    m_audio = new RipAudioCd;
    m_error.clear();
    // With the receiver as context the lambda runs on the receiver's thread, and the disconnect in
    // cutOff removes this connection too.
    QObject::connect(m_audio, &RipAudioCd::sigError, m_receiver, [this](const QString& text) { m_error = text; });
    return m_audio;
}

RipVcd* RipJobRunner::newVcdJob()
{
    m_state = RipDialog::JobVideoCd;
    m_vcd = new RipVcd;
    return m_vcd;
}

CDGRip* RipJobRunner::cdgJob(const QString& tocFile, const QString& destFolder, bool* made)
{
    *made = !m_cdg;
    // A ripper at hand gets the new TOC file but not destFolder, which counts again once endCdgJob
    // or cancel has forgotten that ripper.
    if (m_cdg)
        m_cdg->setTocFile(tocFile);
    else
        m_cdg = new CDGRip(tocFile, destFolder);
    return m_cdg;
}

void RipJobRunner::endCdgJob()
{
    if (m_cdg)
        m_cdg->stopThread();
    m_cdg = nullptr;
    m_state = RipDialog::JobNone;
}

void RipJobRunner::cutOff(RipWorker* job)
{
    // Disconnected first, so that signals the job emits while being cancelled no longer go to the
    // receiver.
    QObject::disconnect(job, nullptr, m_receiver, nullptr);
    job->cancelJob();
}

void RipJobRunner::cancel()
{
    RipWorker* job = nullptr;
    if (m_state == RipDialog::JobCdg)
        job = m_cdg;
    else if (m_state == RipDialog::JobVideoCd)
        job = m_vcd;
    else if (m_state == RipDialog::JobAudioCd)
        job = m_audio;
    if (job) {
        cutOff(job);
        // It ends on its own thread; the end of the program waits for it (the reader must not
        // be reading when it goes).
        m_cancelled.erase(std::remove_if(m_cancelled.begin(), m_cancelled.end(),
                              [](const QPointer<RipWorker>& w) { return !w; }),
            m_cancelled.end());
        m_cancelled << job;
    }
    m_cdg = nullptr;
    m_vcd = nullptr;
    m_audio = nullptr;
    m_state = RipDialog::JobNone;
}

void RipJobRunner::cancelAndWaitAll()
{
    // cancel moves its job out of the three members, so no job stands twice in this list.
    QList<QPointer<RipWorker>> jobs = m_cancelled;
    jobs << QPointer<RipWorker>(m_cdg.data()) << QPointer<RipWorker>(m_audio.data())
         << QPointer<RipWorker>(m_vcd.data());
    for (const QPointer<RipWorker>& w : qAsConst(jobs)) {
        if (w) {
            cutOff(w);
            // Only at the end of the program. The abort ends a read within one drive read.
            w->waitForEnd(10000);
        }
    }
}
