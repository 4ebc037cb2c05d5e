// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/ui/ripdialog.h"

#include "base/cglobals.h"
#include "base/settingskeys.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "conversion/corvalinbasicplayer.h"
#include "rip/cddba.h"
#include "rip/cdgrip.h"
#include "rip/cdiskinfo.h"
#include "rip/cdparanoia.h"
#include "rip/checkcdgproc.h"
#include "rip/checkdiskinside.h"
#include "rip/daodiskinfo.h"
#include "rip/daoproc.h"
#include "rip/datatrackobject.h"
#include "rip/opticaldevice.h"
#include "rip/ripaudiocd.h"
#include "rip/ripcdaimport.h"
#include "rip/ripvcd.h"
#include "rip/trackpreview.h"
#include "rip/ui/ripdiscwatch.h"
#include "rip/ui/ripjobrunner.h"
#include "rip/ui/rippreview.h"

#include <QDebug>
#include <QDir>
#include <QMessageBox>
#include <QQmlContext>
#include <QQuickItem>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace {

// What the dialog takes from its window (below the built window), in the order it connects.
const char kController[] = "RipDialog";
// The disk signal has a table of its own because resetAll() must cut this one connection before
// the others. bindWindow() takes it as the first connection made and keeps it in
// m_diskChangedConnection.
const QmlBinding kDiskBinding[] = {{"", "qmlDiskChanged(QString)", "onDiskChanged(QString)"}};
const QmlBinding kCloseBindings[] = {
    {"", "rejected()", "onDialogRejected()"},
    {"", "qmlDialogClosed()", "onDialogRejected()"},
};
// Signals and slots are given as text, so the compiler does not check them: a slot renamed in this
// class, or a control renamed in the QML, has to be renamed here too.
const QmlBinding kControlBindings[] = {
    {"", "qmlOnRipClicked()", "onRipBtnClicked()"},
    {"", "qmlOnOpenDestDirClicked()", "onOpenDestDirClicked()"},
    {"m_listViewTracks", "qmlItemChanged()", "onListSelectionChanged()"},
    {"m_useLookup", "clicked()", "onLookupClicked()"},
    {"m_buttonEject", "clicked()", "onEjectCd()"},
    {"m_playSelectedFiles", "clicked()", "onAutoPlayChecked()"},
    {"m_applyBaseName", "clicked()", "onBaseNameEditFinished()"},
};

} // namespace

// Both lambdas are evaluated when they are called, not here. The check box and the main view do
// not exist yet at this point, and isChecked() takes a control that is still null as unchecked.
RipDialog::RipDialog(QObject* parent)
    : QObject(parent)
    , m_disc(std::make_unique<RipDiscWatch>(this))
    , m_jobs(std::make_unique<RipJobRunner>(this))
    , m_preview(new RipPreview([this] { return isChecked(m_playSelectedFiles); }, this))
    , m_tracks([this] { return rootContext(); })
{
    // The CD-track import of media conversion goes through the same reader as this dialog.
    RipCdaImport::install();
    // These two connections last as long as the dialog, unlike those to the window, which are made
    // anew at each opening. They carry the flow: a disc id starts the watching, and the checker's
    // reports drive onDiskInside().
    connect(m_disc->daoDiskInfo(), &DaoDiskInfo::sigFinished, this, &RipDialog::onDaoDiskInfo);
    connect(m_disc->checker(), &CheckDiskInside::sigGotInfo, this, &RipDialog::onDiskInside);
}

RipDialog::~RipDialog()
{
    m_disc->abandonLookup(); // a lookup under way ends at once; its thread goes with this object
    // The jobs were handed the address of m_files, a member, so they have to be over before the
    // members are destroyed.
    m_jobs->cancelAndWaitAll();
    m_preview->player()->Stop();
    qDebug() << "Destroy RipDialog";
}

void RipDialog::setMainView(QObject* root, QQmlContext* context)
{
    m_viewRoot = root;
    m_viewContext = context;
}

RipDialog::DiskKind RipDialog::diskKind() const
{
    return m_disc->kind();
}

QString RipDialog::volumePath() const
{
    return m_disc->volumePath();
}

RipDialog::JobState RipDialog::jobState() const
{
    return m_jobs->state();
}

TrackPreview* RipDialog::trackPreview() const
{
    return m_preview->trackPreview();
}

CorvalinBasicPlayer* RipDialog::previewPlayer() const
{
    return m_preview->player();
}

VideoCdPreview* RipDialog::videoCdPreview() const
{
    return m_preview->videoCdPreview();
}

// A view set with setMainView() takes precedence over the main window. rootContext() decides by
// the same test, so the root and the context belong to the same view; a root set with a null
// context gives a null context, not the main window's.
QObject* RipDialog::rootObject() const
{
    if (m_viewRoot)
        return m_viewRoot;
    return mainViewRoot();
}

QQmlContext* RipDialog::rootContext() const
{
    if (m_viewRoot)
        return m_viewContext;
    QuickWidget* window = mainWindow();
    return window ? window->rootContext() : nullptr;
}

void RipDialog::printMessage(QString txt)
{
    qDebug() << "Message from QML :" << txt;
}

// The setters and isChecked() accept a null control, so callers need no test for a control the
// window lacks or that is not looked up yet. The write is then dropped, and the box counts as
// unchecked.
void RipDialog::setText(QObject* control, const QString& text)
{
    if (control)
        control->setProperty("text", text);
}

void RipDialog::setEnabled(QObject* control, bool enabled)
{
    if (control)
        control->setProperty("enabled", enabled);
}

bool RipDialog::isChecked(QObject* control) const
{
    return control && control->property("checked").toBool();
}

void RipDialog::openDialog()
{
    m_root = rootObject();
    if (!m_root)
        return;
    // Looked up at each opening, since bindWindow() replaces m_dlgObj with the built window and
    // the shell has to be found again.
    m_dlgObj = m_root->findChild<QObject*>(QStringLiteral("dlgobj"));
    if (!m_dlgObj)
        return;
    // bindWindow() reads this property back from the shell to learn whether the user closed it
    // while the window was still being built.
    m_dlgObj->setProperty("visible", true);
    qDebug() << "Open the dialog....m_dlgObj";
    QMetaObject::invokeMethod(m_dlgObj, "open");
    // The main view builds the window on its first opening, in the background, inside a shell
    // that carries the name: the signals, functions and controls are the built window's, taken
    // once it is built.
    disconnect(m_windowBuilt);
    // Three cases: no "item" property means the object found is the window itself, and it is bound
    // now; an "item" that is set means the window is built already, and it is bound now too; an
    // "item" that is null means it is still being built, and binding waits for itemChanged().
    const QVariant item = m_dlgObj->property("item");
    if (item.isValid() && !item.value<QObject*>()) {
        m_windowBuilt = connect(m_dlgObj, SIGNAL(itemChanged()), this, SLOT(onWindowBuilt()));
        return;
    }
    bindWindow();
}

void RipDialog::onWindowBuilt()
{
    // itemChanged() can also announce an item that is null. The connection is kept then, and the
    // wait goes on until a window is there.
    if (!m_dlgObj || !m_dlgObj->property("item").value<QObject*>())
        return;
    disconnect(m_windowBuilt);
    bindWindow();
}

// Runs at each opening, once the window exists. It connects the window's signals, looks up its
// controls, and then puts the fields into their starting state. The controls are looked up before
// any of them is filled.
void RipDialog::bindWindow()
{
    // Has to be read before m_dlgObj moves on to the built window: the visible flag set by
    // openDialog() is the shell's.
    const bool shown = m_dlgObj->property("visible").toBool();
    if (auto* built = m_dlgObj->property("item").value<QObject*>())
        m_dlgObj = built;

    // The connections of an earlier opening go first; otherwise a window that is opened twice
    // would be connected twice, and one click on the rip button would call its slot two times.
    releaseConnections();
    QVector<QMetaObject::Connection> made;
    bindQml(m_dlgObj, kDiskBinding, this, kController, Qt::AutoConnection, &made);
    // value(0) gives an empty connection when none was made, and disconnecting that later does
    // nothing.
    m_diskChangedConnection = made.value(0);
    made.clear();
    bindQml(m_dlgObj, kCloseBindings, this, kController, Qt::AutoConnection, &made);

    auto find = [this](const char* name) { return lookupQml(m_dlgObj, name, kController); };
    m_comboDisk = find("m_comboDisk");
    m_textMessage = find("m_text_message");
    m_buttonRip = find("m_buttonRip");
    m_progressBar = find("m_progressBar1");
    m_listViewTracks = find("m_listViewTracks");
    m_tracks.setListView(m_listViewTracks);
    m_freedb = find("m_freedb");
    m_basename = find("m_basename");
    m_wheretosave = find("m_wheretosave");
    m_textDiskType = find("m_textDiskType");
    m_playSelectedFiles = find("m_playSelectedFiles");
    m_useLookup = find("m_useLookup");
    m_buttonEject = find("m_buttonEject");

    bindQml(m_dlgObj, kControlBindings, this, kController, Qt::AutoConnection, &made);
    for (const QMetaObject::Connection& c : qAsConst(made))
        m_connections << c;
    if (!shown) {
        releaseConnections(); // closed before it was built: this opening is over
        return;
    }

    // Cleared here so that sayCddbFailure() may speak once in this opening too.
    m_bCddbFailureShown = false;
    if (m_comboDisk) {
        // Drives come and go (USB drives, a disc image chosen as source): list them anew.
        m_comboDisk->setProperty("model", m_disc->listSources());
        m_comboDisk->setProperty("enabled", true);
    }
    QSettings* settings = CGlobals::getInstance().settings;
    setText(m_wheretosave, settings ? settings->value(SettingsKey::ripFolder).toString() : QString());
    setText(m_textDiskType, QString());
    setText(m_textMessage, QString());
    if (m_progressBar)
        m_progressBar->setProperty("value", 0.0);
    // With one disc source there is nothing to choose: it is chosen, and its disc read, at once.
    if (m_comboDisk) {
        // A negative answer means there is no single source to take, and the choice is left to the
        // user.
        const int source = m_disc->soleSource();
        if (source >= 0)
            m_comboDisk->setProperty("currentIndex", source);
    }
}

// May be called at any time and repeatedly: disconnecting a connection that is already gone has no
// effect, and the list is emptied afterwards. resetAll() relies on this, as it cuts the disk
// connection earlier by itself.
void RipDialog::releaseConnections()
{
    disconnect(m_diskChangedConnection);
    for (const QMetaObject::Connection& c : qAsConst(m_connections))
        disconnect(c);
    m_connections.clear();
}

// The text only tells whether a source was chosen. A text that is not empty starts the analysis
// over, and the path stored first is then replaced by the volume the reader reports.
void RipDialog::onDiskChanged(QString text)
{
    qDebug() << "onDiskChanged(" << text;
    m_disc->setVolumePath(text);
    setText(m_textDiskType, QString());
    if (!text.isEmpty()) {
        m_disc->abandonLookup();
        // onDiskInside() analyses a disc only while the kind is unknown, so without this the newly
        // chosen source would be passed over as already known.
        m_disc->setKind(DiskUnknown);
        qDebug() << "Disk changed to:" << text;
        m_disc->setVolumePath(RipDiscWatch::readerVolume());
        // Called directly, as if DaoDiskInfo had answered, so the watching starts without waiting
        // for its signal.
        onDaoDiskInfo(QStringLiteral("DVD"));
    } else if (m_dlgObj) {
        setText(m_textMessage, QString());
        setEnabled(m_buttonRip, false);
    }
}

void RipDialog::onDaoDiskInfo(QString diskId)
{
    qDebug() << "onDaoDiskInfo(" << diskId << ")";
    m_disc->startWatching(diskId);
}

// Receives the checker's reports. Code -1 means there is no disc and sets the kind back to
// unknown, which lets the next disc be analysed. With another code, the disc is read only while
// its kind is unknown; later reports about the same disc return early and leave the list and the
// selection alone.
void RipDialog::onDiskInside(int code, QString)
{
    if (code == -1) {
        if (m_preview->isShowing())
            stopPreview(); // nothing left to read it from
        setText(m_textMessage, QStringLiteral("Please insert disk."));
        m_disc->setKind(DiskUnknown);
        m_disc->abandonLookup();
        return;
    }
    qDebug() << "onDiskInside";
    if (m_disc->kind() != DiskUnknown)
        return;
    m_disc->abandonLookup(); // a disc of its own: no answer for another one counts
    if (m_dlgObj)
        setText(m_textMessage, QStringLiteral("Analysing disk, please wait..."));
    const DiskKind kind = m_disc->readKind();
    if (kind == DiskAudioCd || kind == DiskCdg) {
        // The check object can be reused from one disc to the next. Its signals are connected only
        // when it has just been made, or each further disc would add another call of every slot.
        bool made = false;
        CheckCDGProc* check = m_disc->cdgCheck(&made);
        if (made) {
            connect(check, &CheckCDGProc::sigError, this, &RipDialog::onCheckCDGError);
            connect(check, &CheckCDGProc::sigFinished, this, &RipDialog::onCheckCDGFinished);
            connect(check, &CheckCDGProc::sigWorkingChar, this, &RipDialog::onWorkingChar);
        }
        // The tracks show while the check runs; their names follow the lookup's answer, which
        // the check waits for too (the server is asked once).
        updateTrackList();
        // Started after updateTrackList(), because that call starts the lookup whose answer the
        // check waits for.
        m_disc->startCdgCheck();
    } else if (kind == DiskVideoCd) {
        setText(m_textMessage, QStringLiteral("Found VCD disk"));
        setEnabled(m_buttonRip, true);
        // onRipBtnClicked() reads this label back and refuses to rip a video CD unless it is
        // exactly "VCD", so the two texts have to change together.
        setText(m_textDiskType, QStringLiteral("VCD"));
        UpdateVCDTrackList();
    }
}

void RipDialog::onCheckCDGFinished(bool bIsCDG)
{
    qDebug() << "RipDialog::onCheckCDGFinished(" << (bIsCDG ? "true" : "false") << ")";
    if (!m_disc->settleCdg(bIsCDG))
        return; // the disc went away while it was checked
    // sayCddbFailure() compares the message with these two texts to know that the status may be
    // extended. Changing one here without changing it there would silence the reason for missing
    // names.
    setText(m_textMessage, bIsCDG ? QStringLiteral("Found CD+G disk") : QStringLiteral("Found CD audio disk"));
    setText(m_textDiskType, bIsCDG ? QStringLiteral("CD+G") : QStringLiteral("CD audio"));
    setEnabled(m_buttonRip, true);
    // The rows are the disc's already, asked about as the disc was read.
    updateTrackList(!m_disc->lookupAsked());
    sayCddbFailure();
}

void RipDialog::onCheckCDGError(QString)
{ }

void RipDialog::onWorkingChar(QChar c)
{
    setText(m_textMessage, QStringLiteral("Analysing disk, please wait...") + c);
}

void RipDialog::publishRows(const QList<QObject*>& rows)
{
    m_tracks.publish(rows);
}

bool RipDialog::checkIfCDDB() const
{
    return m_freedb && m_freedb->property("enabled").toBool() && isChecked(m_freedb);
}

// An enabled box that is checked means names from the server, and one that is enabled but
// unchecked means CD-Text. With the box disabled or missing neither is used and no lookup starts.
// askCddb false rebuilds the list of the same disc without asking again.
void RipDialog::updateTrackList(bool askCddb)
{
    m_strBaseName = m_basename ? m_basename->property("text").toString() : QString();
    const bool enabled = m_freedb && m_freedb->property("enabled").toBool();
    const bool useCddb = enabled && isChecked(m_freedb);
    const bool useCdText = enabled && !isChecked(m_freedb);
    if (askCddb && (useCddb || useCdText)) {
        // The server may take its time: the rows show at once and are renamed when it answers.
        CddbLookupThread* lookup = m_disc->startLookup();
        // Connected before the thread starts, so a quick end cannot be missed. The slot gets a
        // guarded pointer, which is null if the thread object was deleted before the call arrives.
        connect(lookup, &QThread::finished, this,
            [this, lookup = QPointer<CddbLookupThread>(lookup)] { onCddbAnswered(lookup); });
        lookup->start();
    }
    QList<QObject*> rows = m_disc->audioRows(useCddb, useCdText, m_strBaseName);
    if (!askCddb) {
        // Rebuilt rows are new objects, so the user's selection is carried over by position before
        // they replace the shown ones. If the third of 12 tracks was deselected, the third new row
        // is deselected too. Should the lists differ in length, only the positions both have are
        // copied.
        const QList<QObject*>& shown = m_tracks.rows();
        for (int i = 0; i < rows.size() && i < shown.size(); ++i) {
            auto* now = qobject_cast<DataTrackObject*>(rows.at(i));
            auto* before = qobject_cast<DataTrackObject*>(shown.at(i));
            if (now && before)
                now->setSelected(before->selected());
        }
    }
    publishRows(rows);
}

void RipDialog::onCddbAnswered(CddbLookupThread* lookup)
{
    if (!lookup || !m_disc->takeAnswer(lookup))
        return; // asked for a disc, or a list, no longer shown
    const DiskKind kind = m_disc->kind();
    if (kind != DiskAudioCd && kind != DiskCdg)
        return;
    // Has to be false: asking again here would start another lookup, whose answer would end up
    // here and ask once more.
    updateTrackList(false);
    sayCddbFailure();
}

// Called both when the lookup answers and when the CD+G check ends, as either may come last. If
// the lookup fails while the disc is still being analysed, the status does not match yet, so
// nothing is shown or marked as shown, and the call from onCheckCDGFinished() says it later.
void RipDialog::sayCddbFailure()
{
    if (!m_disc->cddbFailed() || m_bCddbFailureShown)
        return;
    // The disc's status stays; why tracks have no names is said beside it, once an opening, and
    // only when a track is left without a name (CD-Text may name them all).
    bool unnamed = false;
    for (const QString& name : getTrackNames())
        unnamed = unnamed || name.isEmpty();
    const QString status = m_textMessage ? m_textMessage->property("text").toString() : QString();
    if (!unnamed || (status != QLatin1String("Found CD audio disk") && status != QLatin1String("Found CD+G disk")))
        return;
    m_bCddbFailureShown = true;
    setText(m_textMessage, status + QLatin1Char('\n') + m_disc->cddbFailure());
}

void RipDialog::UpdateVCDTrackList()
{
    m_strBaseName = m_basename ? m_basename->property("text").toString() : QString();
    publishRows(m_disc->videoCdRows(checkIfCDDB(), m_strBaseName));
}

// Does nothing while no disc is known, so the lookup box and the base name can be changed before a
// disc is in.
void RipDialog::rebuildForKind()
{
    const DiskKind kind = m_disc->kind();
    if (kind == DiskAudioCd || kind == DiskCdg)
        updateTrackList();
    else if (kind == DiskVideoCd)
        UpdateVCDTrackList();
}

void RipDialog::onLookupClicked()
{
    // The box is read when the timer fires, 200 ms after the click, and not at the click itself.
    QTimer::singleShot(200, this, &RipDialog::onLookupClickedDelayed);
}

void RipDialog::onLookupClickedDelayed()
{
    rebuildForKind();
}

void RipDialog::onBaseNameEditFinished()
{
    rebuildForKind();
}

QString RipDialog::selectedTracks() const
{
    return m_tracks.selectedTracks();
}

void RipDialog::fillTracks(const DaoProc& tool)
{
    m_tracks.fillFrom(tool);
}

QString RipDialog::daoSelTracks() const
{
    return m_tracks.daoSelection();
}

void RipDialog::debugFillList()
{
    m_tracks.fillDebugRows();
}

QStringList RipDialog::getTrackNames() const
{
    return m_tracks.names();
}

void RipDialog::getDataList(QList<QObject*>& dataList)
{
    dataList = m_tracks.rows();
}

// Collects everything the job needs from the window into members, then starts the job for the
// disc's kind. Each check that fails leaves a message and returns before a job is made, so the job
// state stays JobNone and the button can be used again.
void RipDialog::onRipBtnClicked()
{
    if (m_jobs->state() != JobNone)
        return; // one job at a time on the one CD reader
    m_strSelection = selectedTracks();
    if (m_strSelection.isEmpty()) {
        setText(m_textMessage, QStringLiteral("Please select one or more tracks."));
        return;
    }
    setText(m_textMessage, QStringLiteral("Start rip CD"));
    if (m_dlgObj)
        QMetaObject::invokeMethod(m_dlgObj, "changeCancelButton", Q_ARG(QVariant, true));
    m_strBaseName = m_basename ? m_basename->property("text").toString() : QString();
    m_strDestFolder = m_wheretosave ? m_wheretosave->property("text").toString() : QString();
    if (m_strDestFolder.isEmpty()) {
        // An empty folder would mean the program's working folder: take the rip folder.
        QSettings* settings = CGlobals::getInstance().settings;
        m_strDestFolder = settings ? settings->value(SettingsKey::ripFolder).toString() : QString();
        if (m_strDestFolder.isEmpty()) {
            setText(m_textMessage, QStringLiteral("Please choose where to save the files."));
            return;
        }
    }
    // mkdir() makes only the last folder of the path. For /music/rips/new it works if /music/rips
    // exists; if that is missing too, the call fails and the user is told.
    if (!QDir(m_strDestFolder).exists() && !QDir().mkdir(m_strDestFolder)) {
        QMessageBox::information(mainWindow(), QStringLiteral("Error"),
            QStringLiteral("Cannot create directory:") + m_strDestFolder, QMessageBox::Ok);
        return;
    }
    const QString label = m_textDiskType ? m_textDiskType->property("text").toString() : QString();
    if (m_disc->kind() == DiskVideoCd && label != QLatin1String("VCD")) {
        setText(m_textMessage, QStringLiteral("Looks like you have a VCD disk..."));
        return;
    }
    m_disc->takeLabel(label);
    if (m_dlgObj) {
        // If the window has no such control, m_bOverwrite keeps the value it had.
        if (QObject* overwrite = lookupQml(m_dlgObj, "m_overwExistFiles", kController))
            m_bOverwrite = isChecked(overwrite);
    }
    const DiskKind kind = m_disc->kind();
    if (kind == DiskAudioCd)
        startAudioJob(m_strSelection);
    else if (kind == DiskVideoCd)
        startVcdJob(m_strSelection);
    else if (kind == DiskCdg)
        startCdgJob(m_strSelection);
}

void RipDialog::startAudioJob(const QString& selection)
{
    // Each rip gets a new job object, so its signals are connected every time, unlike those of the
    // CD+G job, which may be reused.
    RipAudioCd* job = m_jobs->newAudioJob();
    connect(job, &RipAudioCd::filePercentProcessed, this, &RipDialog::onCDTrackProcessed);
    connect(job, &RipAudioCd::sigFinished, this, &RipDialog::onRipAudioCdFinished);
    const QString mediaPath = m_disc->mediaPath();
    m_disc->mediaFiles(&m_files, 1);
    updateTrackList(false); // the names shown are the names the files get
    // The preview reads the same disc, so it is stopped before the job starts. This does not hold
    // up the GUI: a track read under way is told to stop and ends at its next sector.
    stopPreview();
    job->process(selection, &m_files, mediaPath, m_strDestFolder, getTrackNames(), m_bOverwrite);
}

void RipDialog::startVcdJob(const QString& selection)
{
    RipVcd* job = m_jobs->newVcdJob();
    connect(job, &RipVcd::filePercentProcessed, this, &RipDialog::onVcdTrackProcessed);
    connect(job, &RipVcd::sigFinished, this, &RipDialog::onRipVcdFinished);
    const QString mediaPath = m_disc->mediaPath();
    m_disc->mediaFiles(&m_files, 3);
    const bool useLookup = checkIfCDDB();
    // Rebuilds the rows and reads the base name again, which is why the job is started after it.
    // The selection was taken from the rows before, so the rebuild cannot change which tracks are
    // copied.
    UpdateVCDTrackList();
    job->process(selection, &m_files, mediaPath, m_strDestFolder, m_bOverwrite, useLookup, m_strBaseName);
}

void RipDialog::startCdgJob(const QString& selection)
{
    const QString dataDir = CGlobals::getInstance().getAppDataPath();
    // Leftovers of an earlier image are removed; a file that does not exist is no error here. No
    // image is made in this method: the next step is called directly with the path it would have,
    // and the job gets the disc's media path as well.
    QFile::remove(dataDir + QStringLiteral("/mycd.toc"));
    QFile::remove(dataDir + QStringLiteral("/mycd.bin"));
    stopPreview();
    m_disc->stopWatching();
    // Kept in a member because onCdrdaoImageFinished() receives only the file name.
    m_strSelection = selection;
    onCdrdaoImageFinished(dataDir + QStringLiteral("/mycd.toc"));
}

void RipDialog::onCdrdaoImageFinished(QString fileName)
{
    bool made = false;
    CDGRip* job = m_jobs->cdgJob(fileName, m_strDestFolder, &made);
    if (made) {
        connect(job, &CDGRip::processingTrack, this, &RipDialog::onParseTrack);
        connect(job, &CDGRip::sigError, this, &RipDialog::onParseError);
        connect(job, &CDGRip::sigFinished, this, &RipDialog::onParseFinished);
    }
    setText(m_textMessage, QStringLiteral("Ripping CD+G tracks..."));
    if (m_progressBar)
        m_progressBar->setProperty("value", 0.0);
    // Set before the job starts, so that another click on the rip button is turned away while it
    // runs.
    m_jobs->setState(JobCdg);
    updateTrackList(false); // the names shown are the names the files get
    m_disc->mediaFiles(&m_files, 1);
    job->process(m_strSelection, &m_files, m_disc->mediaPath(), getTrackNames(), m_bOverwrite);
}

void RipDialog::onCDTrackProcessed(int trackIdx, float fPerc)
{
    // trackIdx counts from zero: index 0 is shown as track 1. The share done is used as it comes,
    // with 1.0 as the full bar.
    setText(m_textMessage, QStringLiteral("Ripping audio track %1").arg(trackIdx + 1));
    if (m_progressBar)
        m_progressBar->setProperty("value", fPerc);
}

void RipDialog::onVcdTrackProcessed(int trackIdx, float fPerc)
{
    setText(m_textMessage, QStringLiteral("Copy VCD track %1").arg(trackIdx + 1));
    if (m_progressBar)
        m_progressBar->setProperty("value", fPerc);
}

// Here the progress is in percent and the number is shown as it comes, unlike in the two slots
// above. Dividing by 100.0 keeps the fraction: 50 gives 0.5, where a whole-number division would
// give 0.
void RipDialog::onParseTrack(int percent, int trackNumber)
{
    setText(m_textMessage, QStringLiteral("Parse track %1").arg(trackNumber));
    if (m_progressBar)
        m_progressBar->setProperty("value", percent / 100.0);
}

void RipDialog::finishJob()
{
    // Disables both the rip button and the disc box, and the button is enabled again right after.
    // What remains is the disc box, which stays disabled until bindWindow() enables it at the next
    // opening.
    prepareToCloseDialog();
    setEnabled(m_buttonRip, true);
    m_jobs->setState(JobNone);
}

void RipDialog::onRipAudioCdFinished(bool bSucceded)
{
    if (bSucceded) {
        setText(m_textMessage, QStringLiteral("Successfully ripped CD"));
        if (m_progressBar)
            m_progressBar->setProperty("value", 1.0);
    } else if (!m_jobs->error().isEmpty()) {
        // Without an error text the last progress message stays in place.
        setText(m_textMessage, m_jobs->error());
    }
    finishJob();
    if (RipAudioCd* job = m_jobs->audioJob())
        job->stopThread(); // its thread has nothing more to do; it deletes the ripper
}

void RipDialog::onRipVcdFinished(bool bSucceded)
{
    if (bSucceded) {
        setText(m_textMessage, QStringLiteral("Successfully ripped CD"));
        if (m_progressBar)
            m_progressBar->setProperty("value", 1.0);
    }
    finishJob();
    if (RipVcd* job = m_jobs->vcdJob())
        job->stopThread();
}

void RipDialog::onParseFinished(QString tmpDir)
{
    if (QDir(tmpDir).exists())
        setText(m_textMessage, QStringLiteral("Successfully parsed CD+G disk"));
    m_jobs->endCdgJob();
    prepareToCloseDialog();
    setEnabled(m_buttonRip, true);
    // The result stays readable for two seconds before onDone() replaces it and switches the
    // cancel button back.
    QTimer::singleShot(2000, this, &RipDialog::onDone);
}

void RipDialog::onParseError(QString text)
{
    setText(m_textMessage, text);
    // The slot may be called when no job is left to end. The error text then stays, as no onDone()
    // is scheduled from here.
    if (m_jobs->cdgJob())
        m_jobs->endCdgJob();
    setEnabled(m_buttonRip, true);
}

void RipDialog::onDone()
{
    setText(m_textMessage, QStringLiteral("Done"));
    if (m_progressBar)
        m_progressBar->setProperty("value", 0.0);
    if (m_dlgObj)
        QMetaObject::invokeMethod(m_dlgObj, "changeCancelButton", Q_ARG(QVariant, false));
}

// Closes nothing itself; it only locks the two controls that could start something new.
void RipDialog::prepareToCloseDialog()
{
    setEnabled(m_buttonRip, false);
    setEnabled(m_comboDisk, false);
}

void RipDialog::onCdrdaoProcessTrack(int crtTrack, int totalTracks)
{
    setText(m_textMessage, QStringLiteral("Copy track %1").arg(crtTrack));
    // The test for a total above zero guards the division, and the casts keep the fraction: track
    // 3 of 12 gives 0.25.
    if (m_progressBar && totalTracks > 0)
        m_progressBar->setProperty("value", static_cast<float>(crtTrack) / static_cast<float>(totalTracks));
}

void RipDialog::onCdrDaoError(QString errDescr)
{
    setText(m_textMessage, errDescr);
    m_jobs->setState(JobNone);
}

void RipDialog::stopPreview()
{
    m_preview->stop();
}

// Previews the first selected track. With nothing selected it stops what plays, even when
// automatic playing is switched off, so that test comes first.
void RipDialog::playPreview()
{
    const int first = m_tracks.firstSelected();
    if (first < 0) {
        stopPreview();
        return;
    }
    if (!isChecked(m_playSelectedFiles))
        return;
    const DiskKind kind = m_disc->kind();
    if (kind == DiskAudioCd || kind == DiskCdg) {
        m_preview->playDiscTrack(first);
        return;
    }
    if (kind != DiskVideoCd)
        return;
    // A list of its own, not m_files: a running job was given the address of that member, and
    // previewing must not change it.
    QList<QFileInfo> files;
    m_disc->mediaFiles(&files, 3);
    m_preview->playVideoCdTrack(first, files, m_disc->mediaPath());
}

void RipDialog::onListSelectionChanged()
{
    if (!isChecked(m_playSelectedFiles))
        stopPreview();
    playPreview();
}

void RipDialog::onAutoPlayChecked()
{
    if (isChecked(m_playSelectedFiles))
        playPreview();
    else
        stopPreview();
}

void RipDialog::onOpenDestDirClicked()
{
    if (!m_dlgObj)
        return;
    QObject* chooser = lookupQml(m_dlgObj, "m_opensavedir", kController);
    if (!chooser)
        return;
    // It opens on the folder the rips go to, as the field shows it; on the documents folder
    // when that folder does not exist (yet).
    const QString current = m_wheretosave ? m_wheretosave->property("text").toString() : QString();
    // The path is made absolute because fromLocalFile() does not resolve a relative one, and the
    // field may hold such a path.
    const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? QFileInfo(current).absoluteFilePath()
                                                                          : CGlobals::getInstance().getDocumentsPath();
    chooser->setProperty("folder", QUrl::fromLocalFile(start));
    chooser->setProperty("visible", true);
    QMetaObject::invokeMethod(chooser, "open");
    // A chooser that is a widget file dialog is made by its first opening, on the program's
    // working folder: the folder given before it existed is given to it again.
    chooser->setProperty("folder", QUrl::fromLocalFile(start));
}

void RipDialog::onEjectCd()
{
    // The preview goes first, so that it does not go on reading a disc that is about to leave the
    // drive. If the door does not open, the rows and a lookup under way are kept.
    stopPreview();
    if (m_disc->eject()) {
        m_disc->abandonLookup();
        publishRows({});
    } else {
        qDebug() << "Cannot oped CD door";
        setText(m_textMessage, QStringLiteral("Cannot open the CD door."));
    }
}

void RipDialog::onDialogRejected()
{
    m_jobs->cancel();
    resetAll();
}

void RipDialog::resetAll()
{
    m_disc->abandonLookup();
    publishRows({});
    setEnabled(m_buttonRip, false);
    setText(m_textDiskType, QString());
    if (m_progressBar)
        m_progressBar->setProperty("value", 0.0);
    // Has to come before the disc box is changed below. The placeholder is a blank, which is not
    // an empty text, so onDiskChanged() would take it for a chosen source and start watching
    // again.
    disconnect(m_diskChangedConnection);
    if (m_comboDisk) {
        m_comboDisk->setProperty("model", QStringList {QStringLiteral(" ")});
        m_comboDisk->setProperty("currentIndex", 0);
    }
    m_disc->stopWatching();
    setText(m_textMessage, QString());
    stopPreview();
    // Done before the window is told to close, so that signals it sends while closing no longer
    // reach the slots released here.
    releaseConnections();
    if (m_dlgObj)
        QMetaObject::invokeMethod(m_dlgObj, "close");
}
