// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rip/ui/ripdialog.h"

#include <QList>
#include <QPointer>
#include <QString>

class CDGRip;
class RipAudioCd;
class RipVcd;
class RipWorker;

// The rip window's jobs: one at a time on the one CD reader, each on a worker thread of its
// own. The workers delete themselves when their thread ends, so they are only watched here; a
// cancelled one may still be ending, and the end of the program waits for it.
class RipJobRunner
{
public:
    // receiver is the object the workers report to; a cancelled job is cut off from it.
    explicit RipJobRunner(QObject* receiver);
    RipJobRunner(const RipJobRunner&) = delete;
    RipJobRunner& operator=(const RipJobRunner&) = delete;

    RipDialog::JobState state() const { return m_state; }
    void setState(RipDialog::JobState state) { m_state = state; }

    // A new ripper, its job under way from now on. What the audio ripper says failed is kept
    // as error() (empty while it has said nothing).
    RipAudioCd* newAudioJob();
    RipVcd* newVcdJob();
    // The CD+G ripper, made on first use for destFolder.
    CDGRip* cdgJob(const QString& tocFile, const QString& destFolder, bool* made);
    RipAudioCd* audioJob() const { return m_audio; }
    RipVcd* vcdJob() const { return m_vcd; }
    CDGRip* cdgJob() const { return m_cdg; }
    QString error() const { return m_error; }
    // Lets the CD+G ripper's thread end and forgets the ripper; no job is under way.
    void endCdgJob();

    // Cancels the job under way, cut off from the receiver; it ends on its own thread.
    void cancel();
    // At the end of the program: cancels every job, the cancelled ones too, and waits for them
    // (the reader must not be reading when it goes).
    void cancelAndWaitAll();

private:
    void cutOff(RipWorker* job);

    QObject* m_receiver;
    RipDialog::JobState m_state = RipDialog::JobNone;
    QPointer<CDGRip> m_cdg;
    QPointer<RipAudioCd> m_audio;
    QPointer<RipVcd> m_vcd;
    QList<QPointer<RipWorker>> m_cancelled; // cancelled by a closing, perhaps still ending
    QString m_error;                        // why the audio job under way failed, when it did
};
