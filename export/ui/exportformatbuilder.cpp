// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/ui/exportformatbuilder.h"

#include "base/cglobals.h"
#include "app/ui/builtdialog.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "export/exportformatbuilderworker.h"
#include "export/exportkinds.h"
#include "export/exportplayerlink.h"
#include "export/ui/playerexportlink.h"

#include <QDebug>
#include <QFileInfo>
#include <QThread>
#include <QVariant>

namespace {

// Shared by all builders and not owned: whoever sets it must keep the object alive while exports
// can run.
ExportPlayerLink* g_playerLink = nullptr;

} // namespace

ExportFormatBuilder::ExportFormatBuilder(QObject* parent)
    : QObject(parent)
{ }

ExportFormatBuilder::~ExportFormatBuilder()
{
    qDebug() << "ExportFormatBuilder destructor";
    // Cancelled first, because quit only takes effect once the worker's running slot returns and
    // wait would otherwise last for the rest of the export. The wait is needed since a QThread
    // must not be destroyed while it runs.
    if (m_thread) {
        if (m_worker)
            m_worker->setCancel();
        m_thread->quit();
        m_thread->wait();
    }
}

void ExportFormatBuilder::setPlayerLink(ExportPlayerLink* link)
{
    g_playerLink = link;
}

ExportPlayerLink* ExportFormatBuilder::playerLink()
{
    return g_playerLink;
}

QString ExportFormatBuilder::checkExtension(const QString& path, int type)
{
    // Only the file name counts: a dot in a folder name is no extension.
    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot with nothing after it does not count as an extension, while "song.v2" does and is
    // returned unchanged.
    if (dot >= 0 && dot + 1 < fileName.size())
        return path;
    const ExportKind* kind = ExportKinds::ofType(type);
    if (!kind)
        return path;
    return path + QLatin1Char('.') + QLatin1String(kind->extension);
}

// Lets an .mpg output through without graphics in the source. It shows the refusal itself, so the
// caller only has to return.
bool ExportFormatBuilder::checkIfSourceIsCgd(const QString& outputPath)
{
    if (QFileInfo(outputPath).suffix().toLower() == QLatin1String("mpg") || CGlobals::getInstance().sourceHasCdg)
        return true;
    showMessage(QMessageBox::Information, tr("Export"),
        tr("Is possible to export into CDG format ONLY if source is also in CDG format"));
    return false;
}

QObject* ExportFormatBuilder::rootItem() const
{
    return mainViewRoot();
}

void ExportFormatBuilder::showMessage(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    // exec blocks until the user answers, while queued signals are still delivered. The slots that
    // end a run therefore release the player and close the dialog before they call this.
    QMessageBox box(icon, title, text, QMessageBox::Ok, mainWindow());
    box.exec();
}

// Everything that can refuse the export is checked before onStartExport, so the early returns have
// nothing to undo. After that the worker is filled, the thread started and the dialog opened.
void ExportFormatBuilder::exportTo(const QString& path, int type, const ExportParamaters& bitRates)
{
    const QString completed = checkExtension(path, type);
    m_root = rootItem();
    // A kind nothing here can write is refused before anything starts, with the reason.
    const QString refusal = ExportKinds::refusalOf(completed);
    if (!refusal.isEmpty()) {
        showMessage(QMessageBox::Critical, tr("Export media file"), tr("Cannot export media file: %1").arg(refusal));
        return;
    }
    if (ExportKinds::needsGraphics(type) && !checkIfSourceIsCgd(completed))
        return;
    QObject* dialog = m_root ? lookupQml(m_root, "exportFormatBuilderDlg", "ExportFormatBuilder") : nullptr;
    if (!dialog)
        return;
    // The path is a local file path as the save dialog gave it; it is never read as a URL, so
    // "#", "?" and "%20" in a name stay as typed.
    const QString output = QFileInfo(completed).absoluteFilePath();
    m_outputFileName = QFileInfo(output).fileName();

    // In the running program the player is there once the main window is; it becomes the
    // export's player unless another one was set.
    if (!g_playerLink && mainWindow()) {
        // Static, so the shared pointer to it stays valid until the program ends.
        static PlayerExportLink player;
        g_playerLink = &player;
    }
    ExportPlayerLink* link = g_playerLink;
    if (!link || !link->mediaSource()) {
        showMessage(QMessageBox::Critical, tr("Export media file"),
            tr("Cannot export media file: %1").arg(tr("no song is open")));
        return;
    }
    // The thread of the previous export still runs its event loop. It is stopped first, and its
    // end deletes the old worker, so that pointer is dropped too.
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        m_thread.reset();
        m_worker = nullptr;
    }
    // Comes before the play context and the equalizer are read. m_exporting records that one
    // onEndExport call is now owed.
    link->onStartExport();
    m_exporting = true;

    // Made without a parent, because an object with a parent cannot be moved to another thread.
    m_worker = new ExportFormatBuilderWorker(output, type);
    m_worker->setBitRates(bitRates.audioBitRate, bitRates.videoBitRate);
    ExportFormatBuilderWorker::RenderInput input;
    input.source = link->mediaSource();
    link->getPlayContext(input.end, input.timeFactor, input.fps);
    input.equalizer = link->exportEqualizer();
    input.sourceFilePath = CGlobals::getInstance().sourceFilePath();
    input.tempFolder = CGlobals::getInstance().getTempAppPath();
    // All input is collected on the GUI thread and handed over before the worker's thread starts.
    m_worker->setRenderInput(input);

    m_thread = std::make_unique<QThread>();
    m_worker->moveToThread(m_thread.get());
    // The worker has no parent, so this is what deletes it.
    connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_thread.get(), &QThread::started, m_worker, &ExportFormatBuilderWorker::onStartThread);
    // The worker lives in another thread, so its signals are queued and these slots run on the GUI
    // thread. None of them can run before this method returns to the event loop, which is why the
    // thread may start before m_dialog is set.
    connect(m_worker, &ExportFormatBuilderWorker::sigPercentDone, this, &ExportFormatBuilder::onPercentDone);
    connect(m_worker, &ExportFormatBuilderWorker::sigExportFilesReady, this, &ExportFormatBuilder::onExportFilesReady);
    connect(m_worker, &ExportFormatBuilderWorker::sigErrorOpeningFile, this, &ExportFormatBuilder::onOpenMediaError);
    connect(m_worker, &ExportFormatBuilderWorker::sigFinished, this, &ExportFormatBuilder::onWorkerFinished);
    m_thread->start(QThread::InheritPriority);

    // From here on the built dialog, when there is one, replaces the item looked up before.
    if (QObject* built = builtDialog(dialog))
        dialog = built;
    m_dialog = dialog;
    m_progressBar = lookupQml(dialog, "m_progressBar1", "ExportFormatBuilder");
    // Clears the value the bar kept from an earlier export.
    if (m_progressBar)
        m_progressBar->setProperty("value", 0.0);
    const QString song = QFileInfo(input.sourceFilePath).fileName();
    if (QObject* message = lookupQml(dialog, "m_text_message", "ExportFormatBuilder"))
        message->setProperty("text",
            song.isEmpty() ? tr("Exporting to %1").arg(m_outputFileName)
                           : tr("Exporting %1 to %2").arg(song, m_outputFileName));
    // The worker renders the song (the first four fifths of the bar), then writes the file.
    dialog->setProperty("stepName", tr("Rendering the song with its tempo, key and equalizer"));
    dialog->setProperty("visible", true);
    // No return argument: the QML Dialog's open and close are void C++ methods, which a call
    // asking for a QVariant result would never reach.
    QMetaObject::invokeMethod(dialog, "open");
    static const QmlBinding kCancelBinding[] = {{"", "qmlDialogCanceled()", "onDialogRejected()"}};
    // The same dialog can serve several exports; without the unique connection each further one
    // would make a cancel arrive once more.
    bindQml(dialog, kCancelBinding, this, "ExportFormatBuilder", Qt::UniqueConnection);
}

// Pairs with onStartExport. The ready and error slots call it and onWorkerFinished may follow, so
// the flag makes only the first call of a run reach the player.
void ExportFormatBuilder::endExport()
{
    if (!m_exporting)
        return;
    m_exporting = false;
    if (g_playerLink)
        g_playerLink->onEndExport();
}

void ExportFormatBuilder::closeDialog()
{
    if (!m_dialog)
        return;
    QMetaObject::invokeMethod(m_dialog, "close");
    m_dialog->setProperty("visible", false);
}

void ExportFormatBuilder::onPercentDone(float f)
{
    // Null after a cancel or an error, so reports still in the queue are dropped.
    if (!m_progressBar)
        return;
    m_progressBar->setProperty("value", double(f));
    // The render loop reports at most 99 percent of its share, 0.792, so a value of 0.8 or more
    // means that the file is being written.
    if (m_dialog && f >= 0.8f)
        m_dialog->setProperty("stepName", tr("Writing %1").arg(m_outputFileName));
}

void ExportFormatBuilder::onExportFilesReady(QString audioFilePath, QString videoFilePath)
{
    Q_UNUSED(videoFilePath)
    endExport();
    // Closed before the message, which would otherwise block with the progress dialog still open.
    closeDialog();
    showMessage(QMessageBox::Information, tr("Export"), tr("Succesfully exported file to:\n %1").arg(audioFilePath));
}

void ExportFormatBuilder::onOpenMediaError(int errCode, QString filePath)
{
    Q_UNUSED(errCode)
    endExport();
    // The dialog would otherwise stay open with its progress frozen.
    m_progressBar = nullptr;
    closeDialog();
    showMessage(QMessageBox::Critical, tr("Export media file"), tr("Cannot export media file: %1").arg(filePath));
}

void ExportFormatBuilder::onWorkerFinished()
{
    // Ends a run that neither slot above has ended, such as a cancelled one; after them it does
    // nothing.
    endExport();
}

void ExportFormatBuilder::onDialogRejected()
{
    m_progressBar = nullptr;
    // Called directly, since a queued call would wait until the worker's running slot is over. The
    // player is not released here because the worker may still be reading the media source;
    // onWorkerFinished does that.
    if (m_worker && m_exporting)
        m_worker->setCancel();
    closeDialog();
}
