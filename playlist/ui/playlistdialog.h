// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playlist/playlistfilejob.h"
#include "playlist/playlistimport.h"
#include "playlist/playlistitem.h"

#include <QDialog>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class PlayListModel;
class Ui_PlayListDialog;

// The playlist window: shows the entries of one SPL playlist, lets the user add, delete,
// reorder and save them, starts an entry on a double click and, in continuous or random
// mode, hands the next entry to the player when a song has ended. It also carries the import
// of foreign playlists (run on a temporary window that is never shown). GUI thread only.
class PlayListDialog : public QDialog
{
    Q_OBJECT

public:
    // player receives the playlist panel's button as its slot onPlayListBtnChecked(int); null
    // names the process-wide player.
    explicit PlayListDialog(QWidget* parent = nullptr, QObject* player = nullptr);
    ~PlayListDialog() override;

    // The open dialog of the playlist commands, starting in the playlist folder: the chosen
    // SPL path, empty when cancelled. getPlayListPath is the same dialog (used to pick a
    // playlist to delete).
    static QString openPlayList(QWidget* parent);
    static QString getPlayListPath(QWidget* parent);
    // Asks for a new playlist file and creates it empty. path receives the answer, with ".spl"
    // added when the name has no extension (empty when cancelled, which returns true). False
    // when the file cannot be created or the user keeps an existing file.
    static bool createNewPlayList(QString& path);

    // The display name of an entry: the file name of an existing file or folder, else the text
    // after the last "/", else after the last backslash, else empty.
    static QString nameFromPath(const QString& path);
    // Appends the entries of an SPL file to items (names from nameFromPath).
    static void parseSpl(const QString& filePath, QList<PlayListItem>& items);
    // The parts of an iTunes text list (tab separated, one track per line) that name an
    // existing file or folder, in order.
    static QStringList readPlayListFromITL(const QString& filePath);
    // The filter of the file dialog of the "Add" button.
    static QString addFilter();

    // Loads a playlist; nothing happens for the path already open or being read. Unsaved changes
    // of the open playlist are offered for saving first. The file is read on a worker while the
    // event loop runs here with user input held back; a read that takes longer than a moment
    // shows a progress window whose Cancel leaves the window showing what it showed. A newer
    // call (while one still reads) supersedes the running read, which then changes nothing.
    void selectPlayList(const QString& path);
    // The playlist shown; empty when none is.
    QString currentPlayListPath() const { return m_playListPath; }
    // Asks for foreign playlists and appends their entries to the open playlist's file, or to
    // a new "temp<n>.spl" in the playlist folder when none is open. The path that received
    // them; empty when cancelled or when no playlist could be created.
    // The sources are read, resolved and written on a worker thread while the event loop runs
    // here with user input held back; work that takes longer than a moment shows a progress
    // window (application-modal) whose Cancel leaves the target exactly as it was. Cancel, or
    // the application quitting, returns at once without waiting for the worker.
    QString importPlayList(QWidget* parent);
    // Forgets the open playlist without the save question, so that the next selectPlayList
    // loads the file again (after an import has written to it).
    void clearPlayListPath();
    // True when the list's current entry is the song that was opened last.
    bool isMediaSelected() const;
    // Shows the main view's playlist panel with the open playlist's name and sets its button
    // to checked; the program's own check never reaches the player.
    void updatePlayListButton(bool checked);

    void analysisITunesPlaylist(const QString& filePath);
    // Appends path to the import's entries unless it is already there or names nothing. A set
    // of the paths taken keeps this constant-time, so large imports stay fast.
    void addFile(const QString& path);
    // The entries gathered so far by the calls above, in order (the same rules the import's
    // worker applies).
    const QList<PlayListItem>& importItems() const { return m_importItems.items(); }
    // The entries shown, in display order.
    const QList<PlayListItem>& playListItems() const { return m_playListItems; }
    // Pair rule of Add: false when the path is listed, or when it and a listed entry share a
    // base name while either of them is a ".cdg" file.
    bool isNotaPair(const QString& path) const;

signals:
    // The media file of an entry to play.
    void sigOpenMediafile(QString path);

public slots:
    // A song has ended: opens the next entry (continuous) or another one (random).
    void onPlayFileFinished();

    void onAddBtnClicked(bool checked);
    void onDeleteBtnClicked(bool checked);
    void onSaveBtnclicked(bool checked);
    // Saves the entries under a name the user chooses (".spl" added when it has no extension)
    // and continues on that file.
    void onSaveAsButtonClicked(bool checked);
    void onContinuousBtnClicked(bool checked);
    void onRandomBtnClicked(bool checked);
    void onItemDoubleClicked(const QModelIndex& index);
    void onDroppedFile(QString path);
    void onItemMoved();
    void onDialogRejected();
    void onOpenBtn(bool checked);

    void analysisWMPPlaylist(QString filePath);
    void analysisTLPlaylist(QString filePath);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Pair rule of Add (isNotaPair) for the paths chosen at once, each also against the ones
    // before it: the paths that may be added, in order.
    QStringList notPaired(const QStringList& paths) const;
    // Moves the entry at row from to stand before the entry now at row to, as the model moved
    // its row: the entries follow the rows, so entries of equal names keep their own paths.
    void moveListItem(int from, int to);
    // Shows entries as the list's rows; names are their names in order (made here when not).
    void setListItems(QList<PlayListItem>&& entries, QStringList&& names);
    void appendEntry(const QString& path);
    // Writes the entries to the open path on a worker (as a load is read, see selectPlayList);
    // an error box (naming the file and the reason) and false when that fails, false when it was
    // cancelled, the file staying as it was in both cases.
    bool save();
    // Runs job (a load when load is true, else a save) with the event loop turning here and a
    // progress window after a moment; its outcome, Cancelled when cancelled or superseded.
    PlayListFileJob::Outcome runFileJob(PlayListFileJob& job, bool load);
    // Shows path as the open playlist with entries, all saved.
    void showPlayList(const QString& path, QList<PlayListItem>&& entries, QStringList&& names = QStringList());
    // Asks the player to open the entry's file (sigOpenMediafile), or shows why it cannot be
    // opened (mediaOpenProblem) in a modal box. False when it cannot. A relative entry names a
    // file beside the open playlist.
    bool openEntry(const QString& entry);
    // Runs the import of sources into target on a worker; see importPlayList. Written: the
    // window holds the target with its new entries. Failed: the reason was shown, the target
    // is as it was. Cancelled (by the user, by closing this window or by the application
    // quitting): the target is as it was and will stay so.
    enum class ImportResult { Written, Failed, Cancelled };
    ImportResult runImport(QWidget* parent, const QStringList& sources, const QString& target);
    // Shows target as the open playlist with entries, all saved.
    void takeImportedPlayList(const QString& target, QList<PlayListItem> entries);
    // Offers the unsaved changes of every other window that holds targetPath for saving, so
    // that an import into that file does not drop them.
    void saveOtherWindowsChanges(const QString& targetPath);
    void onModelRowsMoved(const QModelIndex& parent, int start, int end, const QModelIndex& destination, int row);
    QObject* playListPanel() const;

    Ui_PlayListDialog* ui = nullptr;
    QPointer<QObject> m_player;
    QString m_playListPath;
    // The path a read runs for, and how a newer read stops it; empty while none runs.
    QString m_loadingPath;
    std::function<void()> m_supersedeLoad;
    // The entries of the open playlist in display order; row i of m_model shows entry i's name.
    QList<PlayListItem> m_playListItems;
    // The entries an import gathers.
    PlayListImportCollector m_importItems;
    PlayListModel* m_model = nullptr;
    int m_currentItem = 0;
    bool m_modified = false;
};
