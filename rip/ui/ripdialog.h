// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileInfo>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include "rip/ui/riptracklist.h"

#include <memory>

class CDGRip;
class CDiskInfo;
class CddbLookupThread;
class CheckCDGProc;
class CheckDiskInside;
class CorvalinBasicPlayer;
class DaoDiskInfo;
class DaoProc;
class OpticalDevice;
class QQmlContext;
class RipAudioCd;
class RipDiscWatch;
class RipJobRunner;
class RipPreview;
class RipVcd;
class RipWorker;
class TrackPreview;
class VideoCdPreview;

// Controller of the rip window "dlgobj", held by the main view as "m_dlg" (QML type Dialogs 1.0).
// It has no window of its own: at each opening it finds the window's controls by object name,
// watches the drive, names the tracks, runs one rip job at a time on a worker thread and plays
// the selected track. Everything here runs on the GUI thread.
class RipDialog : public QObject
{
    Q_OBJECT

public:
    explicit RipDialog(QObject* parent = nullptr);
    ~RipDialog() override;

    Q_INVOKABLE void openDialog();
    Q_INVOKABLE void printMessage(QString txt);

    // The view whose root holds "dlgobj" and whose context receives "myModel"; the main window's
    // view when none is set.
    void setMainView(QObject* root, QQmlContext* context);

    // The kind of the disc in the drive; the numbers are those the disc check reports.
    enum DiskKind { DiskUnknown = -1, DiskNone = 0, DiskAudioCd = 1, DiskCdg = 2, DiskVideoCd = 3 };
    Q_ENUM(DiskKind)
    // The rip job under way, by the kind of disc it rips.
    enum JobState { JobNone = 0, JobCdg = 2, JobVideoCd = 3, JobAudioCd = 4 };
    Q_ENUM(JobState)

    DiskKind diskKind() const;
    JobState jobState() const;
    QString volumePath() const;
    // The preview of audio and CD+G tracks, read from the disc ("Automatically play the
    // selected file"); video-CD tracks play through the preview player.
    TrackPreview* trackPreview() const;
    // The preview player, and the copier that gives it the start of a video-CD track read from
    // the disc itself (a disc that is not mounted).
    CorvalinBasicPlayer* previewPlayer() const;
    VideoCdPreview* videoCdPreview() const;

    // Zero-based indexes of the selected rows joined by ";".
    QString selectedTracks() const;
    // The name of every row by row index (empty names stay, so names line up with tracks).
    QStringList getTrackNames() const;

    // For the external disc-image tool, which nothing starts: the rows of its track table (at
    // most 100, cyan and white by turns) published as "myModel"; the selection as the tool takes
    // it ("0,2"); and four fixed rows for trying the list view out.
    void fillTracks(const DaoProc& tool);
    QString daoSelTracks() const;
    void debugFillList();

public slots:
    void onDiskChanged(QString text);
    void onDaoDiskInfo(QString diskId);
    void onDiskInside(int code, QString msg);
    void onRipBtnClicked();
    void onCdrdaoProcessTrack(int crtTrack, int totalTracks);
    void onCdrDaoError(QString errDescr);
    void onCdrdaoImageFinished(QString fileName);
    void onParseTrack(int percent, int trackNumber);
    void onParseError(QString text);
    void onParseFinished(QString tmpDir);
    void getDataList(QList<QObject*>& dataList);
    void onOpenDestDirClicked();
    void onDialogRejected();
    void onCDTrackProcessed(int trackIdx, float fPerc);
    void onRipAudioCdFinished(bool bSucceded);
    void onVcdTrackProcessed(int trackIdx, float fPerc);
    void onRipVcdFinished(bool bSucceded);
    void onCheckCDGError(QString strErr);
    void onCheckCDGFinished(bool bIsCDG);
    void onListSelectionChanged();
    void onLookupClicked();
    void onLookupClickedDelayed();
    void onWorkingChar(QChar c);
    void onEjectCd();
    void onAutoPlayChecked();
    void onDone();
    void onBaseNameEditFinished();

private slots:
    void onWindowBuilt();

private:
    // Takes the built window's signals and controls; then, when it is shown, fills it in and
    // reads the disc source.
    void bindWindow();
    QObject* rootObject() const;
    QQmlContext* rootContext() const;
    void setText(QObject* control, const QString& text);
    void setEnabled(QObject* control, bool enabled);
    bool isChecked(QObject* control) const;
    void publishRows(const QList<QObject*>& rows);
    // Rebuilds the audio rows; askCddb starts a lookup whose answer renames them when it comes,
    // otherwise the rows keep their selection and the answer at hand names them.
    void updateTrackList(bool askCddb = true);
    void onCddbAnswered(CddbLookupThread* lookup);
    void sayCddbFailure();
    void UpdateVCDTrackList();
    bool checkIfCDDB() const;
    void rebuildForKind();
    void prepareToCloseDialog();
    void resetAll();
    void releaseConnections();
    void playPreview();
    void stopPreview();
    void startAudioJob(const QString& selection);
    void startVcdJob(const QString& selection);
    void startCdgJob(const QString& selection);
    void finishJob();

    QPointer<QObject> m_viewRoot;
    QQmlContext* m_viewContext = nullptr;

    QPointer<QObject> m_root;
    QPointer<QObject> m_dlgObj;
    QPointer<QObject> m_comboDisk;
    QPointer<QObject> m_textMessage;
    QPointer<QObject> m_buttonRip;
    QPointer<QObject> m_progressBar;
    QPointer<QObject> m_listViewTracks;
    QPointer<QObject> m_freedb;
    QPointer<QObject> m_basename;
    QPointer<QObject> m_wheretosave;
    QPointer<QObject> m_textDiskType;
    QPointer<QObject> m_playSelectedFiles;
    QPointer<QObject> m_useLookup;
    QPointer<QObject> m_buttonEject;

    std::unique_ptr<RipDiscWatch> m_disc; // its disc helpers are children of this object
    QString m_strSelection;
    QString m_strBaseName;
    QString m_strDestFolder;
    std::unique_ptr<RipJobRunner> m_jobs;
    RipPreview* m_preview = nullptr; // child
    bool m_bOverwrite = false;
    bool m_bCddbFailureShown = false; // this opening has said that CDDB gave no names

    QMetaObject::Connection m_diskChangedConnection;
    QMetaObject::Connection m_windowBuilt; // the shell's window built, on its first opening
    QList<QMetaObject::Connection> m_connections;
    RipTrackList m_tracks; // the rows published as "myModel"
    QList<QFileInfo> m_files;
};
