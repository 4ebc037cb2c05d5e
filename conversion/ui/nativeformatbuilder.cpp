// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/ui/nativeformatbuilder.h"

#include "base/cglobals.h"
#include "base/settingskeys.h"
#include "app/ui/builtdialog.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "conversion/base/mediaopenproblem.h"
#include "conversion/base/inputkinds.h"
#include "conversion/ui/crecentfilesmenu.h"
#include "conversion/ui/openmediadialog.h"
#include "conversion/ui/songplayer.h"
#include "conversion/ui/startupconversion.h"
#include "conversion/nativeformatbuilderworker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

QObject* mainRoot()
{
    return mainViewRoot();
}

// What the conversion of the file does, as the worker goes about it for the file's kind.
QString openingStep(const QString& path)
{
    const QFileInfo info(path);
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
    const bool hasCdg
        = QFileInfo::exists(base + QStringLiteral(".cdg")) || QFileInfo::exists(base + QStringLiteral(".CDG"));
    return InputKinds::progressText(info.suffix().toLower(), hasCdg);
}

// Removes a working pair that no one will open.
void removePair(const QString& audio, const QString& video)
{
    QFile::remove(audio);
    if (!video.isEmpty()) {
        QFile::remove(video);
        QFile::remove(video.left(video.size() - 4) + QStringLiteral(".idx"));
    }
}

// Conversion threads asked to stop that may still be running (GUI thread only).
QList<QPointer<QThread>>& abandonedThreads()
{
    static QList<QPointer<QThread>> threads;
    return threads;
}

// How long the end of the program waits for stopped conversions to reach a cancel point.
constexpr int kExitWaitMs = 3000;

void waitAtExit()
{
    NativeFormatBuilder::waitForAbandonedConversions(kExitWaitMs);
}

} // namespace

NativeFormatBuilder::NativeFormatBuilder(QObject* parent)
    : QObject(parent)
{
    // The start-up argument is known once the event loop runs: its conversion begins then, and
    // the start-up work half a second after construction shows it as it opens the file.
    QTimer::singleShot(0, this, &NativeFormatBuilder::startEarlyConversion);
    QTimer::singleShot(500, this, &NativeFormatBuilder::onInitializeDragAndDrop);
}

NativeFormatBuilder::~NativeFormatBuilder()
{
    qDebug() << "NativeFormatBuilder destructor";
    dropEarlyConversion();
    // A conversion still running is asked to stop; it removes its files at its next cancel
    // point. Closing the window does not wait for it: the end of the program does, briefly
    // (waitForAbandonedConversions).
    endConversionThread();
}

bool NativeFormatBuilder::waitForAbandonedConversions(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    bool allEnded = true;
    for (const QPointer<QThread>& thread : abandonedThreads()) {
        if (thread && !thread->wait(deadline))
            allEnded = false;
    }
    abandonedThreads().removeAll(QPointer<QThread>());
    if (!allEnded)
        qWarning() << "A media conversion did not stop in time; it is left to end with the program";
    return allEnded;
}

QString NativeFormatBuilder::localPathOf(const QString& text)
{
    QString path;
    if (text.startsWith(QLatin1String("file:///"))) {
        // "#" would start a URL fragment: keep the text after "file://" as it stands.
        path = text.contains(QLatin1Char('#')) ? text.mid(7) : QUrl(text, QUrl::TolerantMode).toLocalFile();
    } else if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        path = QUrl(text, QUrl::TolerantMode).toLocalFile();
    } else {
        // A plain path stays as it is: "?", "#" and "%" are ordinary characters of file names.
        path = text.isEmpty() ? text : QFileInfo(text).absoluteFilePath();
    }
    while (path.startsWith(QLatin1String("//")))
        path.remove(0, 1);
    return path;
}

bool NativeFormatBuilder::openMedia(QString path)
{
    m_openRequested = true;
    m_rootObject = mainRoot();
    m_dialog = m_rootObject ? lookupQml(m_rootObject, "nativeFormatBuilderDlg", "NativeFormatBuilder") : nullptr;
    if (m_dialog) {
        // An entry of the open dialog's disc place, dropped or picked, stands for its track.
        const QString filePath = OpenMediaDialog::trackPathOf(localPathOf(path));
        // The recent-files menu, a drop and every other road here get the open dialog's message
        // for a file that cannot be opened, and the song playing goes on.
        QString problem = mediaOpenProblem(filePath);
        if (problem.isEmpty() && !NativeFormatBuilderWorker::opensKind(filePath))
            problem = NativeFormatBuilderWorker::unknownKindText(filePath);
        // The start-up argument's conversion may have begun before the start-up work: it is
        // this open's, with whatever it has reported so far.
        const bool adopt = problem.isEmpty() && m_early.running && m_thread && filePath == m_filePath;
        if (!adopt)
            dropEarlyConversion();
        m_early.running = false; // its reports go on as any conversion's
        if (!problem.isEmpty()) {
            m_details.clear();
            m_filePath = filePath;
            showCritical(mediaOpenProblemTitle(), problem);
        } else {
            if (!adopt) {
                m_details.clear();
                m_filePath = filePath;
                startConversion();
            }
            // The recent-files list takes the file once it has opened (onSongOpened).
            m_fileName = QFileInfo(m_filePath).fileName();
            if (QObject* built = builtDialog(m_dialog))
                m_dialog = built;
            m_progressBar = lookupQml(m_dialog, "m_progressBar1", "NativeFormatBuilder");
            if (m_progressBar)
                m_progressBar->setProperty("value", adopt ? double(m_early.percent) : 0.0);
            if (QObject* message = lookupQml(m_dialog, "m_text_message", "NativeFormatBuilder"))
                message->setProperty("text", tr("Opening %1").arg(m_fileName));
            m_dialog->setProperty("stepName", openingStep(m_filePath));
            m_dialog->setProperty("visible", true);
            QMetaObject::invokeMethod(m_dialog, "open");
            static const QmlBinding kCancelBinding[] = {{"", "qmlDialogCanceled()", "onDialogRejected()"}};
            bindQml(m_dialog, kCancelBinding, this, "NativeFormatBuilder", Qt::UniqueConnection);
        }
    } else {
        dropEarlyConversion();
        m_details.clear();
    }
    m_player = SongPlayer::instance();
    if (m_dialog)
        replayEarlyReport();
    return false;
}

void NativeFormatBuilder::startConversion()
{
    endConversionThread();
    const quint64 conversion = ++m_conversion;
    m_songFields = SongFields();
    m_worker = new NativeFormatBuilderWorker(m_filePath);
    m_thread = conversionThreadFor(m_worker);
    connectReports(m_worker, conversion);
    m_early.percent = 0;
    m_thread->start(QThread::InheritPriority);
}

template<class Reports> void NativeFormatBuilder::connectReports(Reports* reports, quint64 conversion)
{
    // The reports arrive queued, in the order sent. A conversion superseded by a later
    // openMedia may still have reports on their way: they are dropped, and its pair,
    // which no one will play, is removed. Those of a conversion begun before the start-up work
    // opens its file are held until then.
    connect(reports, &Reports::sigPercentDone, this, [this, conversion](float f) {
        if (conversion != m_conversion)
            return;
        m_early.percent = f;
        onPercentDone(f);
    });
    connect(reports, &Reports::sigDetailsReady, this, [this, conversion](QString d) {
        if (conversion == m_conversion)
            onDetailsReady(d);
    });
    connect(reports, &Reports::sigSongFieldsSet, this,
        [this, conversion](QString name, QString extension, bool hasCdg) {
            if (conversion == m_conversion)
                m_songFields = SongFields {true, name, extension, hasCdg};
        });
    connect(reports, &Reports::sigTempFilesReady, this, [this, conversion](QString audio, QString video) {
        if (conversion != m_conversion) {
            removePair(audio, video);
        } else if (m_early.running) {
            m_early.held = EarlyConversion::Pair;
            m_early.audio = audio;
            m_early.video = video;
        } else {
            onTempFilesReady(audio, video);
        }
    });
    connect(reports, &Reports::sigErrorOpeningFile, this, [this, conversion](int code, QString text) {
        if (conversion != m_conversion || code == NativeFormatBuilderWorker::kErrCancelled)
            return;
        if (m_early.running) {
            m_early.held = EarlyConversion::Error;
            m_early.code = code;
            m_early.text = text;
        } else {
            onOpenMediaError(code, text);
        }
    });
}

QString NativeFormatBuilder::earlyConversionPath(const QString& source)
{
    if (source.isEmpty() || source.endsWith(QLatin1String(".spl"), Qt::CaseInsensitive))
        return QString();
    const QString path = localPathOf(source);
    const InputKinds::Kind* kind = InputKinds::find(InputKinds::extensionOf(path));
    if (!kind || kind->converter == InputKinds::Converter::CdTrack || !QFileInfo(path).isFile()
        || !mediaOpenProblem(path).isEmpty() || !NativeFormatBuilderWorker::opensKind(path))
        return QString();
    return path;
}

void NativeFormatBuilder::startEarlyConversion()
{
    StartupConversion* begun = StartupConversion::take();
    // Only the start-up argument, only before anything else was opened, and only a file that
    // the start-up work will open as it stands: anything else waits for the start-up work, which
    // says what is wrong with it.
    const QString path = m_openRequested || m_thread
        ? QString()
        : earlyConversionPath(CGlobals::getInstance().sourceFilePath());
    if (begun && begun->path() != path) {
        dropConversion(begun);
        begun = nullptr;
    }
    if (path.isEmpty())
        return;
    m_filePath = path;
    m_details.clear();
    m_early = EarlyConversion();
    m_early.running = true;
    if (begun)
        adoptConversion(begun);
    else
        startConversion();
}

void NativeFormatBuilder::adoptConversion(StartupConversion* begun)
{
    endConversionThread();
    const quint64 conversion = ++m_conversion;
    m_songFields = SongFields();
    m_worker = begun->worker();
    m_thread = begun->thread();
    m_early.percent = 0;
    connectReports(begun, conversion);
    begun->release();
}

void NativeFormatBuilder::dropConversion(StartupConversion* begun)
{
    begun->stop();
    // Stopped like any superseded conversion: the end of the program waits for it briefly.
    const QPointer<QThread> latest = m_thread;
    m_thread = begun->thread();
    endConversionThread();
    m_thread = latest;
}

void NativeFormatBuilder::dropEarlyConversion()
{
    if (m_early.running) {
        // Nothing opens it now: it stops, and what it still reports is dropped.
        endConversionThread();
        ++m_conversion;
    }
    if (m_early.held == EarlyConversion::Pair)
        removePair(m_early.audio, m_early.video);
    m_early = EarlyConversion();
}

void NativeFormatBuilder::replayEarlyReport()
{
    const EarlyConversion early = m_early;
    m_early.held = EarlyConversion::Nothing;
    if (early.held == EarlyConversion::Pair)
        onTempFilesReady(early.audio, early.video);
    else if (early.held == EarlyConversion::Error)
        onOpenMediaError(early.code, early.text);
}

void NativeFormatBuilder::endConversionThread()
{
    if (!m_thread)
        return;
    // The converters look at the stop request once per packet or picture; the thread's event
    // loop ends as soon as the conversion has returned.
    m_thread->requestInterruption();
    m_thread->quit();
    if (m_thread->isRunning()) {
        static bool registered = false;
        if (!registered && QCoreApplication::instance()) {
            qAddPostRoutine(waitAtExit);
            registered = true;
        }
        abandonedThreads().removeAll(QPointer<QThread>());
        abandonedThreads().append(m_thread);
    }
    m_thread = nullptr;
}

void NativeFormatBuilder::onDialogRejected()
{
    m_progressBar = nullptr;
}

void NativeFormatBuilder::onPercentDone(float f)
{
    if (m_progressBar)
        m_progressBar->setProperty("value", static_cast<double>(f));
}

void NativeFormatBuilder::onDetailsReady(QString strDetails)
{
    m_details = strDetails;
}

void NativeFormatBuilder::onTempFilesReady(QString audioFilePath, QString videoFilePath)
{
    if (!m_player)
        m_player = SongPlayer::instance();
    if (!m_player) {
        qWarning() << "No player to take the working pair" << audioFilePath;
        refusePair(audioFilePath, videoFilePath);
        return;
    }
    if (m_songFields.set) {
        // Written again here: a superseded conversion may have written its own meanwhile.
        CGlobals& g = CGlobals::getInstance();
        g.setSongName(m_songFields.name, m_songFields.extension);
        g.sourceHasCdg = m_songFields.hasCdg;
    }
    // The player reads the pair and makes its time-stretcher off this thread; the progress window
    // stays until it reports (onSongOpened).
    if (!m_songOpenedConnected) {
        connect(m_player, &SongPlayer::songOpened, this, &NativeFormatBuilder::onSongOpened);
        m_songOpenedConnected = true;
    }
    m_opening = OpeningPair {m_conversion, audioFilePath, videoFilePath, m_fileName, m_filePath, m_details};
    if (!m_player->beginOpenMediaFiles(audioFilePath, videoFilePath)) {
        m_opening = OpeningPair();
        refusePair(audioFilePath, videoFilePath);
    }
}

void NativeFormatBuilder::onSongOpened(QString audioFilePath, bool ok)
{
    if (m_opening.audio.isEmpty() || audioFilePath != m_opening.audio)
        return; // a pair someone else opened
    const OpeningPair pair = m_opening;
    m_opening = OpeningPair();
    const bool latest = pair.conversion == m_conversion;
    if (!ok) {
        // A later open already took over the window when this one was superseded: its pair
        // only goes.
        if (latest)
            refusePair(pair.audio, pair.video);
        else
            removePair(pair.audio, pair.video);
        return;
    }
    if (latest)
        closeDialog();
    if (m_recentFilesMenu)
        m_recentFilesMenu->setLastUpdate(pair.filePath);
    m_player->seek(0);
    // Stores the source path that checkToPlay compares with the playlist; the song opened is
    // named even when a later open (still converting) will replace it.
    setAppTitle(pair.fileName, pair.filePath, pair.details);
    m_player->checkToPlay();
}

void NativeFormatBuilder::refusePair(const QString& audioFilePath, const QString& videoFilePath)
{
    // The player refused the pair: nothing will play it, so it does not stay in the folder.
    removePair(audioFilePath, videoFilePath);
    closeDialog();
    showCritical(tr("Open media file"), tr("Cannot open media file"));
}

void NativeFormatBuilder::onOpenMediaError(int errCode, QString filePath)
{
    closeDialog();
    // A file of a kind the worker does not convert is reported with its path alone: the
    // message says what it is and what opens.
    showCritical(tr("Cannot open media file"),
        errCode == NativeFormatBuilderWorker::kErrUnknownKind ? NativeFormatBuilderWorker::unknownKindText(filePath)
                                                              : filePath);
}

void NativeFormatBuilder::closeDialog()
{
    if (!m_dialog)
        return;
    QMetaObject::invokeMethod(m_dialog, "close");
    m_dialog->setProperty("visible", false);
}

void NativeFormatBuilder::showCritical(const QString& title, const QString& text)
{
    // Not run modally here: a blocking box would hold up the reports of the next conversion.
    auto* box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, mainWindow());
    box->setObjectName(QStringLiteral("openMediaErrorBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

void NativeFormatBuilder::setAppTitle()
{
    setAppTitle(m_fileName, m_filePath, m_details);
}

void NativeFormatBuilder::setAppTitle(const QString& fileName, const QString& filePath, const QString& details)
{
    CGlobals& g = CGlobals::getInstance();
    if (mainWindow())
        mainWindow()->setWindowTitle(QStringLiteral("Tunelance 1.0 ") + fileName + QLatin1Char(' ') + details);
    g.setSourceFilePath(filePath);
}

void NativeFormatBuilder::onInitializeDragAndDrop()
{
    if (SongPlayer* player = SongPlayer::instance())
        connect(player, &SongPlayer::sigDroppedFile, this, &NativeFormatBuilder::onDropMediaFile);
    m_recentFilesMenu = new CRecentFilesMenu(this);
    initializeMenuLogOnOff();
    const QString source = CGlobals::getInstance().sourceFilePath();
    if (source.endsWith(QLatin1String(".spl"), Qt::CaseInsensitive)) {
        // A playlist of ours handed over at start (from a file manager): shown in the playlist
        // window, not opened as a song.
        CGlobals::getInstance().setSourceFilePath(QString());
        if (SongPlayer* player = SongPlayer::instance())
            player->openPlayList(source);
    } else if (!source.isEmpty() && !m_openRequested) {
        // Not when a song was opened in the meantime: the source path is then that song's.
        openMedia(source);
    }
}

void NativeFormatBuilder::onDropMediaFile(QString path)
{
    openMedia(path);
}

void NativeFormatBuilder::initializeMenuLogOnOff()
{
    QSettings* s = CGlobals::getInstance().settings;
    bool on = false;
    if (s->contains(SettingsKey::logs))
        on = s->value(SettingsKey::logs).toBool();
    else
        s->setValue(SettingsKey::logs, false);
    if (!m_rootObject)
        m_rootObject = mainRoot();
    if (!m_rootObject)
        return;
    if (QObject* menu = lookupQml(m_rootObject, "rowTopMenu", "NativeFormatBuilder"))
        QMetaObject::invokeMethod(menu, "setLogOnOffValue", Q_ARG(QVariant, QVariant(on)));
}

void NativeFormatBuilder::executeShortcut(QString name, int param)
{
    if (m_player)
        m_player->executeShortcut(name, param);
}
