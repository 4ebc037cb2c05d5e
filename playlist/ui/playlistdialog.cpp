// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/ui/playlistdialog.h"

#include "base/cglobals.h"
#include "base/filenames.h"
#include "base/settingskeys.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "conversion/base/mediaopenproblem.h"
#include "playlist/externalplaylistmanager.h"
#include "playlist/playlistfilejob.h"
#include "playlist/ui/playlistmodel.h"
#include "playlist/splfile.h"
#include "ui_playlistdialog.h"

#include <QDebug>
#include <QDir>
#include <QCloseEvent>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QMessageBox>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QSettings>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

const int kMaxTempPlayLists = 1000; // temp0.spl ... temp999.spl
// An import, or a playlist read or written, that takes longer than this shows its progress.
const int kImportProgressDelayMs = 300;
// How long a save may still take once the application quits: a million entries take about 1 s.
const int kQuitSaveWaitMs = 60000;

QString settingText(const char* key)
{
    QSettings* settings = CGlobals::getInstance().settings;
    return settings ? settings->value(QLatin1String(key)).toString() : QString();
}

QString splFilter()
{
    return PlayListDialog::tr("TL PlayList Files (*.spl)");
}

// Text before the last "." and lower-cased text after it; both empty without ".".
void splitExtension(const QString& path, QString& base, QString& extension)
{
    const int dot = path.lastIndexOf('.');
    base = dot < 0 ? QString() : path.left(dot);
    extension = dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

// The message of a playlist file that could not be written, with the system's reason; the
// file was left as it was.
QString saveFailedText(const QString& path, const QString& reason)
{
    QString sentence = reason;
    if (!sentence.isEmpty())
        sentence[0] = sentence.at(0).toUpper();
    return QStringLiteral("Cannot open file: %1 for writing").arg(QDir::toNativeSeparators(path))
        + QStringLiteral("\n\n%1. The file was left as it was.").arg(sentence);
}

// The question before a playlist file that exists is replaced; true for Yes.
bool confirmOverwrite(QWidget* parent)
{
    return QMessageBox::question(parent, QStringLiteral("Overwrite existing"),
               QStringLiteral("This file already exists. Do you want to overwrite?"),
               QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

// Every playlist window alive, so that an import can reach the one that holds unsaved changes
// of its target file.
QList<PlayListDialog*>& liveWindows()
{
    static QList<PlayListDialog*> windows;
    return windows;
}

// The progress of long work on playlists (an import, a playlist read or written), and Cancel. A
// window of its own, modal for the whole application while it shows, so nothing else changes
// the playlists meanwhile; closing it cancels too. Its children are named after it: <name>Text,
// <name>Bar, <name>Cancel.
class ProgressWindow : public QWidget
{
public:
    ProgressWindow(QWidget* parent, const QString& name, const QString& title, std::function<void()> onCancel)
        : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
        , m_onCancel(std::move(onCancel))
        , m_text(new QLabel(this))
        , m_bar(new QProgressBar(this))
    {
        setObjectName(name);
        setWindowTitle(title);
        setWindowModality(Qt::ApplicationModal);
        m_text->setObjectName(name + QStringLiteral("Text"));
        m_bar->setObjectName(name + QStringLiteral("Bar"));
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(name + QStringLiteral("Cancel"));
        connect(cancel, &QPushButton::clicked, this, [this]() { m_onCancel(); });
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_text);
        layout->addWidget(m_bar);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(cancel);
        layout->addLayout(buttons);
        setMinimumWidth(360);
    }

    // text over a bar that is done of total, or busy when total is 0 or less.
    void show(const QString& text, int done, int total)
    {
        m_text->setText(text);
        if (total <= 0) {
            m_bar->setRange(0, 0); // busy
            return;
        }
        m_bar->setRange(0, total);
        m_bar->setValue(std::min(done, total));
    }

    // The import's count: entries resolved of those the sources name (0 while they are read).
    void setImportCount(int done, int total)
    {
        if (total <= 0)
            show(QStringLiteral("Reading the playlists..."), 0, 0);
        else
            show(QStringLiteral("Importing: %1 of %2 entries").arg(done).arg(total), done, total);
    }

    // Shows this over the window it belongs to (a window of this kind is not placed by its parent).
    void showOver(QWidget* over)
    {
        adjustSize();
        if (over)
            move(over->frameGeometry().center() - rect().center());
        QWidget::show();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore(); // the import decides when this window goes
        m_onCancel();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            m_onCancel();
        else
            QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_onCancel;
    QLabel* m_text;
    QProgressBar* m_bar;
};

// Waits on a local event loop for a job that runs on a worker (Job: cancel() and a finished()
// signal). User input waits until the job ends or kImportProgressDelayMs pass (timers, paints and
// queued calls go on); a job still running then shows its progress and the loop turns on until the
// job ends or is cancelled. The flags, not the loop's exit code, tell why the wait ended (two of
// them can come in one pass of the loop); none is set when the application is quitting.
class JobWait
{
public:
    template <class Job>
    explicit JobWait(Job& job)
        : m_cancelJob([&job]() { return job.cancel(); })
    {
        QObject::connect(
            &job, &Job::finished, &m_loop,
            [this]() {
                done = true;
                m_loop.quit();
            },
            Qt::QueuedConnection);
    }

    // Cancels the job (Cancel, the progress window closed); the wait ends once that is sure.
    void cancel()
    {
        if (m_cancelJob()) {
            cancelled = true;
            m_loop.quit();
        }
    }
    // Ends the wait at once, whatever the job does.
    void stop()
    {
        stopped = true;
        m_loop.quit();
    }
    // A window closed while the job runs cancels it.
    void cancelWhenClosed(QDialog* window)
    {
        QObject::connect(window, &QDialog::finished, &m_loop, [this]() { cancel(); });
    }

    // Starts the job and waits; showProgress shows the progress window once the moment has passed.
    void run(const std::function<void()>& start, const std::function<void()>& showProgress)
    {
        bool moment = false;
        QTimer momentTimer;
        momentTimer.setSingleShot(true);
        QObject::connect(&momentTimer, &QTimer::timeout, &m_loop, [this, &moment]() {
            moment = true;
            m_loop.quit();
        });
        start();
        momentTimer.start(kImportProgressDelayMs);
        m_loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (moment && !done && !cancelled && !stopped) {
            showProgress();
            m_loop.exec(); // returns at once when the application is quitting
        }
    }

    bool done = false;
    bool cancelled = false;
    bool stopped = false;

private:
    QEventLoop m_loop;
    std::function<bool()> m_cancelJob;
};

// The generator of random play. Seeded with a constant, so the order is the same every run.
QRandomGenerator& randomPlayGenerator()
{
    static QRandomGenerator generator(1);
    return generator;
}

} // namespace

PlayListDialog::PlayListDialog(QWidget* parent, QObject* player)
    : QDialog(parent)
    , ui(new Ui_PlayListDialog)
    , m_player(player)
    , m_model(new PlayListModel(this))
{
    ui->setupUi(this);
    ui->m_listView->setModel(m_model);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    connect(ui->m_pushButtonAdd, &QPushButton::clicked, this, &PlayListDialog::onAddBtnClicked);
    connect(ui->m_pushButtonDelete, &QPushButton::clicked, this, &PlayListDialog::onDeleteBtnClicked);
    connect(ui->m_pushButtonSave, &QPushButton::clicked, this, &PlayListDialog::onSaveBtnclicked);
    connect(ui->m_pushButtonSaveAs, &QPushButton::clicked, this, &PlayListDialog::onSaveAsButtonClicked);
    connect(ui->m_pushButtonContinuous, &QPushButton::clicked, this, &PlayListDialog::onContinuousBtnClicked);
    connect(ui->m_pushButtonRandom, &QPushButton::clicked, this, &PlayListDialog::onRandomBtnClicked);
    connect(ui->m_listView, &QAbstractItemView::doubleClicked, this, &PlayListDialog::onItemDoubleClicked);
    connect(ui->m_listView, &PlayListView::sigDroppedFile, this, &PlayListDialog::onDroppedFile);
    connect(ui->m_listView, &PlayListView::sigItemMoved, this, &PlayListDialog::onItemMoved);
    connect(this, &QDialog::rejected, this, &PlayListDialog::onDialogRejected);
    // A drag inside the list moves a model row; the entries follow by row, so entries with
    // equal names keep their own paths.
    connect(m_model, &QAbstractItemModel::rowsMoved, this, &PlayListDialog::onModelRowsMoved);
    liveWindows().append(this);
}

PlayListDialog::~PlayListDialog()
{
    liveWindows().removeAll(this);
    delete ui;
}

QString PlayListDialog::openPlayList(QWidget* parent)
{
    return QFileDialog::getOpenFileName(
        parent, tr("Open Play List"), settingText(SettingsKey::playlistFolder.latin1()), splFilter());
}

QString PlayListDialog::getPlayListPath(QWidget* parent)
{
    return openPlayList(parent);
}

bool PlayListDialog::createNewPlayList(QString& path)
{
    // The program asks its own overwrite question below, so the file dialog does not.
    path = SplFile::withExtension(QFileDialog::getSaveFileName(nullptr, tr("Create Play List"),
        settingText(SettingsKey::playlistFolder.latin1()), splFilter(), nullptr, QFileDialog::DontConfirmOverwrite));
    if (path.isEmpty())
        return true;
    QFile file(path);
    if (file.exists() && !confirmOverwrite(nullptr))
        return false;
    const bool created = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.close();
    return created;
}

QString PlayListDialog::nameFromPath(const QString& path)
{
    return playlistimport::nameFromPath(path);
}

void PlayListDialog::parseSpl(const QString& filePath, QList<PlayListItem>& items)
{
    for (const QString& path : SplFile::read(filePath))
        items.append(PlayListItem(nameFromPath(path), path));
}

QStringList PlayListDialog::readPlayListFromITL(const QString& filePath)
{
    return playlistimport::readITunesTextList(filePath);
}

void PlayListDialog::selectPlayList(const QString& path)
{
    // The path already open, or already being read: that read shows it.
    if (path == m_playListPath || (!path.isEmpty() && path == m_loadingPath))
        return;
    if (!m_playListPath.isEmpty() && m_modified)
        onDialogRejected();
    // A newer request supersedes a read still running; that one then changes nothing.
    if (m_supersedeLoad)
        m_supersedeLoad();
    if (path.isEmpty())
        return;

    const std::unique_ptr<PlayListFileJob> job = PlayListFileJob::load(path);
    m_loadingPath = path;
    const PlayListFileJob::Outcome outcome = runFileJob(*job, true);
    if (m_loadingPath == path)
        m_loadingPath.clear();
    if (outcome == PlayListFileJob::Outcome::Done) {
        showPlayList(path, job->takeEntries(), job->takeNames());
    } else if (outcome == PlayListFileJob::Outcome::Failed) {
        QMessageBox::critical(this, QStringLiteral("Error"),
            QStringLiteral("The playlist %1 cannot be read: %2.").arg(QDir::toNativeSeparators(path), job->errorText()),
            QMessageBox::Ok);
    }
    // Cancelled or superseded: the window shows what it showed.
}

PlayListFileJob::Outcome PlayListDialog::runFileJob(PlayListFileJob& job, bool load)
{
    // The wait is stopped when a newer read supersedes this one.
    JobWait wait(job);
    ProgressWindow progress(this, QStringLiteral("playListProgress"),
        load ? QStringLiteral("Open PlayList") : QStringLiteral("Save PlayList"), [&wait]() { wait.cancel(); });
    const auto describe = [load](int entries) {
        return (load ? QStringLiteral("Reading the playlist: %1 entries")
                     : QStringLiteral("Saving the playlist: %1 entries"))
            .arg(entries);
    };
    progress.show(describe(0), 0, 0);
    connect(
        &job, &PlayListFileJob::progress, &progress,
        [&progress, describe](
            int entries, int percent) { progress.show(describe(entries), percent, percent < 0 ? 0 : 100); },
        Qt::QueuedConnection);
    if (load) {
        // A window closed while it reads stops the read; so does a newer read (selectPlayList).
        wait.cancelWhenClosed(this);
        // Superseded even when the read has just ended: the newer one is shown, not this one.
        m_supersedeLoad = [&wait, &job, &progress]() {
            job.cancel();
            progress.hide();
            wait.stop();
        };
    }
    wait.run([&job]() { job.start(); },
        [this, &progress]() {
            progress.showOver(isVisible() ? this : parentWidget() ? parentWidget()->window() : nullptr);
        });
    progress.hide();
    if (load)
        m_supersedeLoad = nullptr;
    if (wait.stopped)
        return PlayListFileJob::Outcome::Cancelled;
    if (!wait.done) {
        // Cancelled, or the application quits. A read is dropped at once, even one that has
        // ended meanwhile (the window keeps what it shows), and its worker ends on its own. A save
        // the user asked for is let end even then (the program is ending; the entries would be
        // lost), as is a write being committed.
        if (wait.cancelled)
            return PlayListFileJob::Outcome::Cancelled;
        if (load) {
            job.cancel();
            return PlayListFileJob::Outcome::Cancelled;
        }
        if (!job.waitForEnd(kQuitSaveWaitMs)) {
            job.cancel();
            return PlayListFileJob::Outcome::Cancelled;
        }
    }
    return job.outcome();
}

void PlayListDialog::showPlayList(const QString& path, QList<PlayListItem>&& entries, QStringList&& names)
{
    m_playListPath = path;
    setListItems(std::move(entries), std::move(names));
    m_modified = false;
    setWindowTitle(QStringLiteral("PlayList: ") + nameFromPath(path));
    CGlobals::getInstance().setPlayListPath(path);
    updatePlayListButton(true);
}

QString PlayListDialog::importPlayList(QWidget* parent)
{
    QString folder = settingText(SettingsKey::playlistFolder.latin1());
    const QStringList chosenSources
        = QFileDialog::getOpenFileNames(parent, QStringLiteral("Select Source File..."), folder + QLatin1Char('/'),
            QStringLiteral("All Openable Files (*.xml *.wpl *.spl);;iTunes PlayList Files (*.xml);;"
                           "WMP Playlist Files (*.wpl);;TL Playlist Files (*.spl)"),
            nullptr, QFileDialog::DontUseNativeDialog);
    // A file the import does not read (a name typed into the dialog) is named, as the open
    // dialog names a file it does not open; the others are imported.
    QStringList sources;
    QStringList unread;
    for (const QString& chosen : chosenSources)
        (PlayListImportCollector::readsSource(chosen) ? sources : unread).append(chosen);
    if (!unread.isEmpty()) {
        QMessageBox::critical(
            parent, QStringLiteral("Error"), PlayListImportCollector::unreadSourcesText(unread), QMessageBox::Ok);
    }
    if (sources.isEmpty())
        return QString();

    const QString target = CGlobals::getInstance().playListPath();
    if (!target.isEmpty()) {
        saveOtherWindowsChanges(target);
        QFile file(target);
        if (!file.open(QIODevice::ReadOnly)) {
            QMessageBox::critical(this, QStringLiteral("Error"),
                QStringLiteral("The playlist %1 cannot be read: %2.")
                    .arg(QDir::toNativeSeparators(target), file.errorString()),
                QMessageBox::Ok);
            return QString();
        }
        file.close();
        return runImport(parent, sources, target) == ImportResult::Cancelled ? QString() : target;
    }

    // No folder configured: the default playlist folder, never the file-system root.
    if (folder.isEmpty()) {
        const QString documents = CGlobals::getInstance().getDocumentsPath();
        if (!documents.isEmpty()) {
            folder = documents + QStringLiteral("/playlist");
            QDir().mkpath(folder);
        }
    }
    QString created;
    for (int i = 0; i < kMaxTempPlayLists && created.isEmpty() && !folder.isEmpty(); ++i) {
        const QString candidate = folder + QDir::separator() + QStringLiteral("temp%1.spl").arg(i);
        if (QFileInfo::exists(candidate))
            continue;
        QFile file(candidate);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            QMessageBox::critical(parent, QStringLiteral("Error"),
                QStringLiteral("The imported playlist could not be created as %1: %2.")
                    .arg(QDir::toNativeSeparators(candidate), file.errorString()),
                QMessageBox::Ok);
            return QString();
        }
        file.close();
        created = candidate;
    }
    if (created.isEmpty()) {
        QMessageBox::critical(parent, QStringLiteral("Error"),
            folder.isEmpty()
                ? QStringLiteral("The imported playlist could not be created: there is no playlist folder.")
                : QStringLiteral("The imported playlist could not be created: the playlist folder %1 "
                                 "already holds temp0.spl to temp%2.spl.")
                      .arg(QDir::toNativeSeparators(folder))
                      .arg(kMaxTempPlayLists - 1),
            QMessageBox::Ok);
        return QString();
    }
    if (runImport(parent, sources, created) == ImportResult::Cancelled) {
        // The empty file made for the import goes with it.
        QFile::remove(created);
        return QString();
    }
    return created;
}

PlayListDialog::ImportResult PlayListDialog::runImport(
    QWidget* parent, const QStringList& sources, const QString& target)
{
    PlayListImportJob job(sources, target);
    JobWait wait(job);
    ProgressWindow progress(
        parent, QStringLiteral("importProgress"), QStringLiteral("Import PlayList"), [&wait]() { wait.cancel(); });
    connect(
        &job, &PlayListImportJob::progress, &progress,
        [&progress](int count, int total) { progress.setImportCount(count, total); }, Qt::QueuedConnection);
    progress.setImportCount(0, 0);
    // A window closed while it imports stops the import.
    wait.cancelWhenClosed(this);
    wait.run([&job]() { job.start(); },
        [this, parent, &progress]() { progress.showOver(parent ? parent->window() : (isVisible() ? this : nullptr)); });
    progress.hide();
    if (!wait.done) {
        // Cancelled, or the application quits: the job is dropped at once and its worker ends
        // on its own without touching the target. A write already being committed is let end.
        if (wait.cancelled || job.cancel())
            return ImportResult::Cancelled;
        job.waitForEnd(10000);
    }
    switch (job.outcome()) {
    case PlayListImportJob::Outcome::Written: {
        takeImportedPlayList(target, job.entries());
        // Entries whose names cannot be decoded were left out: the user is told which.
        const QStringList undecoded = job.undecodedEntries();
        if (!undecoded.isEmpty()) {
            QString text = undecodedPathText(undecoded.constFirst());
            if (undecoded.size() > 1)
                text += QStringLiteral("\n\n%1 more entries were left out of the import for the same reason.")
                            .arg(undecoded.size() - 1);
            QMessageBox::warning(this, QStringLiteral("Import PlayList"), text, QMessageBox::Ok);
        }
        return ImportResult::Written;
    }
    case PlayListImportJob::Outcome::Failed:
        if (const QString refused = job.refusedSource(); !refused.isEmpty()) {
            QMessageBox::critical(this, QStringLiteral("Error"),
                QStringLiteral("The playlist %1 cannot be imported: %2.\n\nNothing was imported; %3 was left as it was.")
                    .arg(QDir::toNativeSeparators(refused), job.errorText(), QDir::toNativeSeparators(target)),
                QMessageBox::Ok);
        } else {
            QMessageBox::critical(
                this, QStringLiteral("Error"), saveFailedText(target, job.errorText()), QMessageBox::Ok);
        }
        selectPlayList(target);
        return ImportResult::Failed;
    default:
        return ImportResult::Cancelled;
    }
}

void PlayListDialog::takeImportedPlayList(const QString& target, QList<PlayListItem> entries)
{
    showPlayList(target, std::move(entries));
}

void PlayListDialog::clearPlayListPath()
{
    m_playListPath.clear();
}

bool PlayListDialog::isMediaSelected() const
{
    const QModelIndex current = ui->m_listView->currentIndex();
    if (!current.isValid() || current.row() >= m_playListItems.size())
        return false;
    return m_playListItems.at(current.row()).path == CGlobals::getInstance().sourceFilePath();
}

namespace {

// The player's playlist button in the main view, which this dialog names and checks.
const QmlBinding kPanelBinding[] = {{"m_palyListPanel", "qmlPlayListChecked(int)", "onPlayListBtnChecked(int)"}};

} // namespace

QObject* PlayListDialog::playListPanel() const
{
    QObject* root = mainViewRoot();
    return root ? lookupQml(root, kPanelBinding[0].object, "PlayListDialog") : nullptr;
}

void PlayListDialog::updatePlayListButton(bool checked)
{
    QObject* panel = playListPanel();
    if (!panel)
        return;
    const QString path = CGlobals::getInstance().playListPath();
    if (path.isEmpty())
        return;
    QMetaObject::invokeMethod(
        panel, "changeText", Q_ARG(QVariant, QVariant(QStringLiteral("PlayList: ") + nameFromPath(path))));
    panel->setProperty("visible", true);
    // The connection is taken away around setChecked, so this check never reaches the player,
    // and exactly one connection exists afterwards.
    QObject::disconnect(panel, SIGNAL(qmlPlayListChecked(int)), nullptr, nullptr);
    QMetaObject::invokeMethod(panel, "setChecked", Q_ARG(QVariant, QVariant(checked)));
    if (m_player)
        bindQml(mainViewRoot(), kPanelBinding, m_player.data(), "PlayListDialog");
}

void PlayListDialog::analysisITunesPlaylist(const QString& filePath)
{
    m_importItems.addITunes(filePath);
}

void PlayListDialog::analysisWMPPlaylist(QString filePath)
{
    m_importItems.addWpl(filePath);
}

void PlayListDialog::analysisTLPlaylist(QString filePath)
{
    m_importItems.addSpl(filePath);
}

void PlayListDialog::addFile(const QString& path)
{
    m_importItems.addFile(path);
}

void PlayListDialog::saveOtherWindowsChanges(const QString& targetPath)
{
    for (PlayListDialog* window : liveWindows()) {
        if (window == this || !window->m_modified || window->m_playListPath != targetPath)
            continue;
        const auto answer = QMessageBox::question(window, QStringLiteral("Save PlayList"),
            QStringLiteral("Do you want to save changes to: %1?").arg(nameFromPath(targetPath)),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes)
            window->save();
    }
}

void PlayListDialog::onPlayFileFinished()
{
    const int count = m_playListItems.size();
    if (ui->m_pushButtonContinuous->isChecked()) {
        ++m_currentItem;
        if (m_currentItem >= count)
            m_currentItem = 0;
        if (count == 0)
            return;
    } else if (ui->m_pushButtonRandom->isChecked()) {
        if (count == 0)
            return;
        if (count == 1) {
            m_currentItem = 0;
        } else {
            const int previous = m_currentItem;
            do {
                m_currentItem = int(randomPlayGenerator().generate() % quint32(count));
            } while (m_currentItem == previous);
        }
    } else {
        return;
    }
    ui->m_listView->setCurrentIndex(m_model->index(m_currentItem, 0));
    openEntry(m_playListItems.at(m_currentItem).path);
}

bool PlayListDialog::openEntry(const QString& entry)
{
    // A relative entry (a list written by hand or by another program) is beside the playlist,
    // not in whatever folder the program was started from.
    const QString path = QDir::isRelativePath(entry) && !entry.isEmpty() && !m_playListPath.isEmpty()
        ? QDir::cleanPath(QFileInfo(m_playListPath).absolutePath() + QLatin1Char('/') + entry)
        : entry;
    const QString problem = mediaOpenProblem(path);
    if (!problem.isEmpty()) {
        QMessageBox::critical(this, mediaOpenProblemTitle(), problem, QMessageBox::Ok);
        return false;
    }
    emit sigOpenMediafile(path);
    return true;
}

QStringList PlayListDialog::notPaired(const QStringList& paths) const
{
    // One pass over the entries for all paths: a list of a million entries is looked through
    // once, comparing only entries whose path or base name has the length of a path's.
    struct Candidate
    {
        QString path;
        QString base;
        bool cdg = false;
        bool refused = false;
    };
    QVector<Candidate> candidates;
    int longest = 0;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        Candidate one;
        one.path = path;
        QString extension;
        splitExtension(path, one.base, extension);
        one.cdg = extension == QLatin1String("cdg");
        longest = std::max(longest, int(path.size()));
        candidates.append(one);
    }
    if (candidates.isEmpty())
        return {};
    QVector<bool> pathLength(longest + 1, false);
    QVector<bool> baseLength(longest + 1, false);
    QMultiHash<uint, int> byPath;
    QMultiHash<uint, int> byBase;
    for (int i = 0; i < candidates.size(); ++i) {
        pathLength[candidates.at(i).path.size()] = true;
        baseLength[candidates.at(i).base.size()] = true;
        byPath.insert(qHash(candidates.at(i).path), i);
        byBase.insert(qHash(candidates.at(i).base), i);
    }
    for (const PlayListItem& item : m_playListItems) {
        const QString& listed = item.path;
        if (listed.size() <= longest && pathLength.at(listed.size())) {
            for (auto it = byPath.constFind(qHash(listed)); it != byPath.cend() && it.key() == qHash(listed); ++it) {
                if (candidates.at(it.value()).path == listed)
                    candidates[it.value()].refused = true;
            }
        }
        const int dot = listed.lastIndexOf(QLatin1Char('.'));
        const int baseSize = dot < 0 ? 0 : dot;
        if (baseSize > longest || !baseLength.at(baseSize))
            continue;
        const QStringRef base = dot < 0 ? QStringRef() : listed.leftRef(dot);
        const bool listedCdg
            = dot >= 0 && listed.midRef(dot + 1).compare(QLatin1String("cdg"), Qt::CaseInsensitive) == 0;
        const uint key = qHash(base);
        for (auto it = byBase.constFind(key); it != byBase.cend() && it.key() == key; ++it) {
            Candidate& one = candidates[it.value()];
            if ((one.cdg || listedCdg) && one.base == base)
                one.refused = true;
        }
    }
    // The paths taken also count for the ones after them.
    QStringList taken;
    QSet<QString> takenPaths;
    QHash<QString, bool> takenBases; // base -> a ".cdg" file has it
    for (const Candidate& one : qAsConst(candidates)) {
        if (one.refused || takenPaths.contains(one.path))
            continue;
        const auto base = takenBases.constFind(one.base);
        if (base != takenBases.cend() && (one.cdg || base.value()))
            continue;
        taken.append(one.path);
        takenPaths.insert(one.path);
        takenBases[one.base] = takenBases.value(one.base) || one.cdg;
    }
    return taken;
}

bool PlayListDialog::isNotaPair(const QString& path) const
{
    return !notPaired({path}).isEmpty();
}

void PlayListDialog::appendEntry(const QString& path)
{
    const PlayListItem entry(nameFromPath(path), path);
    m_playListItems.append(entry);
    const int row = m_model->rowCount();
    m_model->insertRows(row, 1);
    m_model->setData(m_model->index(row, 0), entry.name);
    m_modified = true;
}

void PlayListDialog::setListItems(QList<PlayListItem>&& entries, QStringList&& names)
{
    if (names.size() != entries.size()) {
        names.clear();
        names.reserve(entries.size());
        for (const PlayListItem& entry : qAsConst(entries))
            names.append(entry.name);
    }
    // The lists let go of are freed on a worker: a large list takes a while.
    QList<PlayListItem> previous = std::exchange(m_playListItems, std::move(entries));
    QStringList previousNames = m_model->stringList();
    m_model->setStringList(names);
    PlayListFileJob::dropLater(std::move(previous), std::move(previousNames));
}

void PlayListDialog::moveListItem(int from, int to)
{
    if (from < 0 || from >= m_playListItems.size() || to < 0 || to > m_playListItems.size())
        return;
    m_playListItems.move(from, to > from ? to - 1 : to);
    m_modified = true;
}

QString PlayListDialog::addFilter()
{
    return tr("All Openable Files (*.mp3 *.aif *.wav *.m4a *.aac *.wma *.mp1 *.cda *.cdg *.avi *.mpg "
              "*.mp4 *.mov *.wmv *.dat *.zip)");
}

void PlayListDialog::onAddBtnClicked(bool /*checked*/)
{
    const QStringList paths
        = QFileDialog::getOpenFileNames(
            this, tr("Open Media File"), settingText(SettingsKey::mediaFolder.latin1()), addFilter());
    for (const QString& path : notPaired(paths))
        appendEntry(path);
}

void PlayListDialog::onDeleteBtnClicked(bool /*checked*/)
{
    const QModelIndex current = ui->m_listView->currentIndex();
    if (!current.isValid() || current.row() >= m_playListItems.size())
        return;
    m_playListItems.removeAt(current.row());
    m_model->removeRows(current.row(), 1);
    m_modified = true;
}

bool PlayListDialog::save()
{
    const std::unique_ptr<PlayListFileJob> job = PlayListFileJob::save(m_playListPath, m_playListItems);
    const PlayListFileJob::Outcome outcome = runFileJob(*job, false);
    if (outcome == PlayListFileJob::Outcome::Failed) {
        QMessageBox::critical(
            this, QStringLiteral("Error"), saveFailedText(m_playListPath, job->errorText()), QMessageBox::Ok);
        return false;
    }
    if (outcome != PlayListFileJob::Outcome::Done)
        return false; // cancelled: the file as it was, the entries unsaved
    m_modified = false;
    return true;
}

void PlayListDialog::onSaveBtnclicked(bool /*checked*/)
{
    save();
}

void PlayListDialog::onSaveAsButtonClicked(bool /*checked*/)
{
    const QString typed = QFileDialog::getSaveFileName(this, tr("Save PlayList as"), m_playListPath, splFilter());
    if (typed.isEmpty())
        return;
    // The file dialog asked about the name as typed; a name given ".spl" here is asked about now.
    const QString chosen = SplFile::withExtension(typed);
    if (chosen != typed && QFileInfo::exists(chosen) && !confirmOverwrite(this))
        return;
    // save() writes the file whole or not at all, and says why when it cannot.
    const QString previous = m_playListPath;
    m_playListPath = chosen;
    // A failed write keeps the window on its playlist with the entries unsaved; reloading the
    // chosen file would replace them.
    if (!save()) {
        m_playListPath = previous;
        return;
    }
    m_playListPath.clear();
    selectPlayList(chosen);
}

void PlayListDialog::onContinuousBtnClicked(bool checked)
{
    if (checked && ui->m_pushButtonRandom->isChecked())
        ui->m_pushButtonRandom->setChecked(false);
}

void PlayListDialog::onRandomBtnClicked(bool checked)
{
    if (checked && ui->m_pushButtonContinuous->isChecked())
        ui->m_pushButtonContinuous->setChecked(false);
}

void PlayListDialog::onItemDoubleClicked(const QModelIndex& index)
{
    if (!index.isValid() || index.row() >= m_playListItems.size())
        return;
    m_currentItem = index.row();
    openEntry(m_playListItems.at(index.row()).path);
}

void PlayListDialog::onDroppedFile(QString path)
{
    if (!path.isEmpty())
        appendEntry(path);
}

void PlayListDialog::onModelRowsMoved(
    const QModelIndex& /*parent*/, int start, int end, const QModelIndex& /*destination*/, int row)
{
    // Rows start..end now stand before the old row `row`; the entries go with them.
    for (int i = 0; i <= end - start; ++i)
        row > start ? moveListItem(start, row) : moveListItem(start + i, row + i);
}

void PlayListDialog::onItemMoved()
{
    // The entries moved with their rows when the drop moved them (onModelRowsMoved).
}

void PlayListDialog::onDialogRejected()
{
    if (m_modified) {
        const auto answer = QMessageBox::question(this, QStringLiteral("Save PlayList"),
            QStringLiteral("Do you want to save changes to: %1?").arg(nameFromPath(m_playListPath)),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes)
            save();
    }
    m_modified = false;
    m_playListPath.clear();
    CGlobals::getInstance().setPlayListPath(QString());
    if (QObject* panel = playListPanel())
        panel->setProperty("visible", false);
}

void PlayListDialog::onOpenBtn(bool /*checked*/)
{
    m_playListPath.clear();
    const QString path = openPlayList(this);
    if (path.isEmpty())
        return;
    selectPlayList(path);
    m_modified = false;
}

void PlayListDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        updatePlayListButton(false);
        hide();
        return;
    }
    QWidget::changeEvent(event);
}
