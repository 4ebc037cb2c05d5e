// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rip/ui/ripdialog.h"

#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class CDiskInfo;
class CddbLookupThread;
class CheckCDGProc;
class CheckDiskInside;
class DaoDiskInfo;
class OpticalDevice;

// The rip window's watch on the drive: the disc sources, the disc in the drive, its kind and
// its tracks. The disc helpers are children of the owner given at construction, which hears
// what they report; the watch keeps what they found.
class RipDiscWatch
{
public:
    explicit RipDiscWatch(QObject* owner);
    RipDiscWatch(const RipDiscWatch&) = delete;
    RipDiscWatch& operator=(const RipDiscWatch&) = delete;

    DaoDiskInfo* daoDiskInfo() const { return m_daoDiskInfo; }
    CheckDiskInside* checker() const { return m_checkDiskInside; }

    // The disc sources, listed anew (drives come and go: USB drives, a disc image chosen as
    // source), and the one to choose at once when there is only one (-1 otherwise).
    QStringList listSources();
    int soleSource() const;

    RipDialog::DiskKind kind() const { return m_kind; }
    void setKind(RipDialog::DiskKind kind) { m_kind = kind; }
    QString volumePath() const { return m_volumePath; }
    void setVolumePath(const QString& path) { m_volumePath = path; }
    // The volume of the disc the reader found; empty when there is no reader.
    static QString readerVolume();

    // Polls the drive device for a disc.
    void startWatching(const QString& device);
    void stopWatching();
    // Reads the kind of the disc in the drive (an audio CD until the CD+G check says more).
    RipDialog::DiskKind readKind();
    // The CD+G check, made on first use (made tells), started on the watched device. The disc is
    // asked about in CDDB once: the check decides on the answer of the lookup under way or taken
    // for this disc, and asks the server itself only when the window asks nothing.
    CheckCDGProc* cdgCheck(bool* made);
    void startCdgCheck();
    // The check's answer for an audio disc; false when the disc went away while it was checked.
    bool settleCdg(bool isCdg);
    // The kind the window's label names ("CD audio", "CD+G", "VCD"); others leave it.
    void takeLabel(const QString& label);

    // The rows of the disc's tracks, named from the last CDDB answer for this disc, from CD-Text
    // or from baseName (before any answer, CD-Text or the track number stand in).
    QList<QObject*> audioRows(bool useCddb, bool useCdText, const QString& baseName);
    // A lookup of the disc on a thread of its own, in place of one under way (abandoned): the
    // owner connects its finished(), starts it and takes the answer with takeAnswer.
    CddbLookupThread* startLookup();
    // Takes the finished lookup's answer when it is the one asked for the disc shown, and gives
    // it to the CD+G check waiting on it; false (and the thread goes) when it was abandoned
    // meanwhile.
    bool takeAnswer(CddbLookupThread* lookup);
    // Forgets the disc's answer and ends a lookup and a CD+G check under way (the disc changed or
    // the window closed): their answers, should they still come, are dropped.
    void abandonLookup();
    // A lookup of this disc is under way or has answered.
    bool lookupAsked() const { return m_lookup || m_answer; }
    // The last answer: whether the server failed, and why.
    bool cddbFailed() const;
    QString cddbFailure() const;
    QList<QObject*> videoCdRows(bool useLookup, const QString& baseName) const;
    // The track files of the disc read as kind (1 audio, 3 video CD) and the folder they lie in.
    void mediaFiles(QList<QFileInfo>* files, int kind) const;
    QString mediaPath() const;
    // Opens the drive's door; true when it opened (the disc's volume is then forgotten).
    bool eject();

private:
    void dropLookup();
    void answerCdgCheck();

    OpticalDevice* m_opticalDevice;
    DaoDiskInfo* m_daoDiskInfo;
    CheckDiskInside* m_checkDiskInside;
    CDiskInfo* m_diskInfo;
    CheckCDGProc* m_checkCdg = nullptr; // made on the first audio disc
    QObject* m_owner;
    QString m_deviceName;
    RipDialog::DiskKind m_kind = RipDialog::DiskUnknown;
    QString m_volumePath;
    QPointer<CddbLookupThread> m_lookup; // under way, child of the owner
    QPointer<CddbLookupThread> m_answer; // the last one answered for this disc, child of the owner
};
