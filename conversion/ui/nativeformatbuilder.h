// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class CRecentFilesMenu;
class NativeFormatBuilderWorker;
class StartupConversion;
class SongPlayer;
class QThread;

// The one door through which a song is opened (QML type Dialogs 1.0, held by the main view as
// "m_nativeFmtBuildDlg"): the open dialog, the recent-files menu, dropped files, playlist
// entries and the start-up argument all end in openMedia(). It converts the file on a worker
// thread behind the progress dialog "nativeFormatBuilderDlg" and hands the working pair to the
// player. Half a second after it is created it does its start-up work: it connects the
// player's dropped files, fills the recent-files menu, sets the logging item's check mark and
// opens the file named on the command line. GUI thread only.
class NativeFormatBuilder : public QObject
{
    Q_OBJECT

public:
    explicit NativeFormatBuilder(QObject* parent = nullptr);
    ~NativeFormatBuilder() override;

    // The local path of the start-up argument source when its conversion may begin before the
    // start-up work opens it: a file of a kind converted as it stands, and not a playlist, a CD
    // track or a file that cannot be opened (those wait for the start-up work, which says what
    // is wrong). Empty otherwise.
    static QString earlyConversionPath(const QString& source);

    // The local path named by text: a "file:" URL is decoded (keeping a "#" of the name);
    // any other text is taken as a path as it stands, so "?", "#" and "%" in file names stay.
    static QString localPathOf(const QString& text);

    // The local path of the file being opened.
    QString filePath() const { return m_filePath; }
    // The recent-files menu; null before the start-up work.
    CRecentFilesMenu* recentFilesMenu() const { return m_recentFilesMenu; }

    void setAppTitle();
    void setAppTitle(const QString& fileName, const QString& filePath, const QString& details);
    // Sets the logging item's check mark from "app_logs", storing false when it is absent.
    void initializeMenuLogOnOff();

public slots:
    void onDialogRejected();
    void onPercentDone(float f);
    void onTempFilesReady(QString audioFilePath, QString videoFilePath);
    void onOpenMediaError(int errCode, QString filePath);
    // The player's report on the pair onTempFilesReady handed it.
    void onSongOpened(QString audioFilePath, bool ok);
    void onDetailsReady(QString strDetails);
    void onInitializeDragAndDrop();
    void onDropMediaFile(QString path);

public:
    // Starts converting the file that path names (a plain path or a file: URL); a path that
    // cannot be opened (mediaOpenProblem), or a file of a kind that is not converted, gets that
    // message instead. The recent-files list takes the file once the song has opened. A CD track path
    // "<disc source>/<n> Audio Track.cda" of the disc in the drive (or of the disc image the CD
    // reader is set to) opens as a song like a file. A conversion still running is superseded without waiting for
    // it: its thread is asked to stop (it removes its working files at its next cancel point)
    // and whatever it still reports is dropped. Always returns false.
    Q_INVOKABLE bool openMedia(QString path);
    // Hands a shortcut ("space_play") to the player once the player is known.
    Q_INVOKABLE void executeShortcut(QString name, int param);

    // Waits at most timeoutMs for conversion threads that were superseded or abandoned to end;
    // true when none is left running. Run when the program ends, so that no conversion goes on
    // while the process tears down its state.
    static bool waitForAbandonedConversions(int timeoutMs);

private:
    // Starts converting m_filePath on a thread of its own, superseding the conversion running.
    void startConversion();
    // Connects the reports of conversion number conversion (a worker's, or those a
    // StartupConversion passes on) to this object.
    template<class Reports> void connectReports(Reports* reports, quint64 conversion);
    // Begins converting the start-up argument before the start-up work opens it, or takes over
    // its conversion begun before the main window was built (StartupConversion).
    void startEarlyConversion();
    // Takes over begun as the latest conversion, with what it has reported so far.
    void adoptConversion(StartupConversion* begun);
    // Stops begun, which nothing will open.
    void dropConversion(StartupConversion* begun);
    // Forgets the early conversion's held report, removing a pair it made.
    void dropEarlyConversion();
    // Hands on the early conversion's report that came before its file was opened.
    void replayEarlyReport();
    // Asks the running conversion's thread to stop and lets it end on its own.
    void endConversionThread();
    void closeDialog();
    // Deletes a pair the player cannot open and says so.
    void refusePair(const QString& audioFilePath, const QString& videoFilePath);
    void showCritical(const QString& title, const QString& text);

    QObject* m_rootObject = nullptr;
    QObject* m_dialog = nullptr;
    QObject* m_progressBar = nullptr;
    // Not owned: only a sign that a conversion was started. It frees itself (deleteLater) when
    // its thread finishes.
    NativeFormatBuilderWorker* m_worker = nullptr;
    // The latest conversion's thread. It frees itself (deleteLater) once it has finished;
    // endConversionThread only asks it to stop.
    QPointer<QThread> m_thread;
    SongPlayer* m_player = nullptr;
    QString m_fileName;
    QString m_details;
    QString m_filePath;
    CRecentFilesMenu* m_recentFilesMenu = nullptr; // a child of this object
    // openMedia was called: a song opened before the start-up work supersedes the start-up
    // argument, which is then not opened.
    bool m_openRequested = false;
    // Numbers the conversions; reports of any but the latest are dropped.
    quint64 m_conversion = 0;
    // The song fields the latest conversion reported, written again on this thread when its
    // pair is opened.
    struct SongFields
    {
        bool set = false;
        QString name;
        QString extension;
        bool hasCdg = false;
    } m_songFields;
    // The pair the player is opening: the conversion it came from, and the names its title shows.
    struct OpeningPair
    {
        quint64 conversion = 0;
        QString audio;
        QString video;
        QString fileName;
        QString filePath;
        QString details;
    } m_opening;
    bool m_songOpenedConnected = false;
    // The start-up argument's conversion, begun before the start-up work opens the file: its
    // final report waits until then.
    struct EarlyConversion
    {
        bool running = false; // begun, and its file not yet opened
        enum { Nothing, Pair, Error } held = Nothing;
        QString audio;
        QString video;
        int code = 0;
        QString text;
        float percent = 0; // the latest conversion's progress
    } m_early;
};
