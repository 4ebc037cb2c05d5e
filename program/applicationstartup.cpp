// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/applicationstartup.h"

#include "base/settingskeys.h"
#include "app/ui/cdefaultfilelocationsdlg.h"
#include "base/cglobals.h"
#include "base/configfile.h"
#include "base/loghandler.h"
#include "app/ui/quickwidget.h"
#include "app/ui/scenegraphchoice.h"
#include "conversion/base/mediaopenproblem.h"
#include "conversion/ui/nativeformatbuilder.h"
#include "conversion/ui/openmediadialog.h"
#include "conversion/ui/startupconversion.h"
#include "equalizer/base/eqpresetstore.h"
#include "base/leftoversjournal.h"
#include "export/exportleftovers.h"
#include "export/ui/exportformatbuilder.h"
#include "export/ui/exportmediadialog.h"
#include "export/ui/filesavedialog.h"
#include "player/bassaudiooutput.h"
#include "player/ui/playcontroller.h"
#include "player/ui/videoframeprovider.h"
#include "player/ui/waveformrectangle.h"
#include "rip/ripworker.h"
#include "rip/ui/ripdialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QMessageBox>
#include <QPointer>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The interface's resources live in the static core library: register them explicitly.
// (Q_INIT_RESOURCE must be used outside any namespace.)
static void initQmlResources()
{
    Q_INIT_RESOURCE(qml);
}

namespace {

const char kProductName[] = "Tunelance";
const char kVersionText[] = TL_VERSION_TEXT;

// The self-pipe of the termination signals: the handler only writes the signal's number.
int g_signalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    // Nothing else is safe in a handler; a full pipe already holds a quit request.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// The native settings store, as the messages about it name it.
const char kSettingsWhat[] = "The settings file";

// Work after the first frame (addWorkAfterFirstFrame), and the thread that does it.
std::vector<std::function<void()>>& workAfterFirstFrame()
{
    static std::vector<std::function<void()>> work;
    return work;
}

// Work for a start-up file (addWorkForStartupFile).
std::vector<std::function<void()>>& workForStartupFile()
{
    static std::vector<std::function<void()>> work;
    return work;
}

// Runs work on a thread of its own from now on; joins that thread when it goes.
class WorkThread
{
public:
    explicit WorkThread(std::vector<std::function<void()>> work)
    {
        if (!work.empty())
            m_thread = std::thread([work] {
                for (const std::function<void()>& w : work)
                    w();
            });
    }
    ~WorkThread()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;

private:
    std::thread m_thread;
};

// Starts the work after the first frame on a thread of its own once the window has painted;
// joins that thread when it goes.
class FirstFrameWork : public QObject
{
public:
    explicit FirstFrameWork(QWidget* window)
    {
        if (!workAfterFirstFrame().empty())
            window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued: the paint this is the first of finishes (and reaches the screen) first.
            QTimer::singleShot(0, this, [this] {
                std::vector<std::function<void()>> work;
                work.swap(workAfterFirstFrame());
                m_thread = std::make_unique<WorkThread>(std::move(work));
            });
        }
        return false;
    }

private:
    std::unique_ptr<WorkThread> m_thread;
};

const char kLockPrefix[] = ".instance-";
const char kLockSuffix[] = ".lock";

} // namespace

void ApplicationStartup::quitOnTerminationSignals()
{
    if (g_signalPipe[0] >= 0 || !QCoreApplication::instance())
        return;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "Tunelance: cannot watch for termination signals: %s\n", std::strerror(errno));
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) { }
        qInfo("Tunelance: ending on a termination signal");
        QCoreApplication::quit();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

ApplicationStartup::InstanceClaim::InstanceClaim(int fd, const QString& path)
    : m_fd(fd)
    , m_path(path)
{ }

ApplicationStartup::InstanceClaim::~InstanceClaim()
{
    QFile::remove(m_path);
    ::close(m_fd);
}

bool ApplicationStartup::isWorkingFileName(const QString& fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{32}_(v\\.mpg|v\\.idx|a\\.wav|av\\.mpg|z|tv\\.mpg|tv\\.idx|ta\\.wav)$"));
    return pattern.match(fileName).hasMatch();
}

std::unique_ptr<ApplicationStartup::InstanceClaim> ApplicationStartup::claimTempFolder(const QString& folder)
{
    if (folder.isEmpty())
        return nullptr;
    // The claim is a lock on a file of our own; the system releases it however the process ends,
    // so a claim whose lock can be taken belongs to no running instance.
    const QString own = folder + QLatin1Char('/') + QLatin1String(kLockPrefix)
        + QString::number(QCoreApplication::applicationPid()) + QLatin1String(kLockSuffix);
    const int fd = ::open(QFile::encodeName(own).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(
            stderr, "Tunelance: cannot claim the temporary folder %s: %s\n", qPrintable(folder), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    std::unique_ptr<InstanceClaim> claim(new InstanceClaim(fd, own));
    // Rips list the files they are writing beside this claim, for the next start after a kill.
    RipWorker::leftovers().setJournalFolder(folder);

    const QDir dir(folder);
    bool othersRun = false;
    const QStringList locks = dir.entryList(
        {QLatin1String(kLockPrefix) + QLatin1Char('*') + QLatin1String(kLockSuffix)}, QDir::Files | QDir::Hidden);
    for (const QString& name : locks) {
        const QString path = dir.filePath(name);
        if (path == own)
            continue;
        const int other = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (other < 0)
            continue; // gone meanwhile
        if (::flock(other, LOCK_EX | LOCK_NB) == 0)
            QFile::remove(path); // its instance has ended
        else
            othersRun = true;
        ::close(other);
    }
    // Working files carry no owner: while another instance runs, any of them may be its own.
    if (othersRun)
        return claim;
    ExportLeftovers::removeStale(folder); // hidden files of exports that a killed run left
    RipWorker::leftovers().removeStale(folder); // unfinished track files of a killed rip
    for (const QString& name : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!isWorkingFileName(name))
            continue;
        // A karaoke zip is extracted into a folder of its conversion's own.
        const QString path = dir.filePath(name);
        const bool removed = QFileInfo(path).isDir() && !QFileInfo(path).isSymLink() ? QDir(path).removeRecursively()
                                                                                      : QFile::remove(path);
        if (!removed)
            std::fprintf(stderr, "Tunelance: cannot remove the old working file %s\n", qPrintable(dir.filePath(name)));
    }
    return claim;
}

QString ApplicationStartup::startupFileProblem(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return QString();
    // A name whose bytes the system's encoding cannot decode gets its own message there.
    return mediaOpenProblem(NativeFormatBuilder::localPathOf(arguments.first()));
}

QStringList ApplicationStartup::argumentsOf(int argc, char** argv)
{
    // Qt has removed its own options from argv.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    return arguments;
}

QString ApplicationStartup::setAsideUnreadableSettingsStore()
{
    const QString path = QSettings(QStringLiteral("Veltrane"), QStringLiteral("Tunelance")).fileName();
    const QString problem = settingsFileProblem(path);
    if (problem.isEmpty())
        return QString();
    return setAsideUnreadable(path, QLatin1String(kSettingsWhat), problem);
}

namespace {

// A box that does not hold up the start: shown over the main window once the event loop runs.
void showBoxLater(QMessageBox::Icon icon, const QString& objectName, const QString& title, const QString& text)
{
    QMetaObject::invokeMethod(
        qApp,
        [=] {
            auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, CGlobals::getInstance().mainWindow);
            box->setObjectName(objectName);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        },
        Qt::QueuedConnection);
}

} // namespace

void ApplicationStartup::showNoticesInWindow()
{
    setUserNoticeReceiver([](const QString& text) {
        showBoxLater(QMessageBox::Warning, QStringLiteral("userNoticeBox"), QLatin1String(kProductName), text);
    });
}

bool ApplicationStartup::isClearSettingsArgument(const QStringList& arguments)
{
    return !arguments.isEmpty() && arguments.first() == QLatin1String("-u");
}

int ApplicationStartup::clearSettings()
{
    QSettings* s = CGlobals::getInstance().settings;
    s->clear();
    s->sync();
    if (s->status() != QSettings::NoError) {
        std::fprintf(stderr, "Tunelance: cannot clear the settings in %s\n", qPrintable(s->fileName()));
        return 1;
    }
    return 0;
}

void ApplicationStartup::registerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    initQmlResources();
    // The subsystems know each other only from below: the conversion hands its pairs to the
    // player as a SongPlayer, and the options dialog lists the player's audio devices.
    SongPlayer::setInstanceFunction([]() -> SongPlayer* { return PlayController::getInstance(); });
    static const BassAudioDeviceList audioLayerDevices;
    CDefaultFileLocationsDlg::setAudioLayerDeviceList(&audioLayerDevices);
    qmlRegisterType<RipDialog>("Dialogs", 1, 0, "RipDialog");
    qmlRegisterType<OpenMediaDialog>("Dialogs", 1, 0, "OpenMediaDialog");
    qmlRegisterType<NativeFormatBuilder>("Dialogs", 1, 0, "NativeFormatBuilder");
    qmlRegisterType<ExportMediaDialog>("Dialogs", 1, 0, "ExportMediaDialog");
    qmlRegisterType<ExportFormatBuilder>("Dialogs", 1, 0, "ExportFormatBuilder");
    qmlRegisterType<WaveFormRectangle>("WFRectangle", 1, 0, "WaveFormRectangle");
    qmlRegisterType<FileSaveDialog>("Dialogs", 1, 0, "FileSaveDialog");
    qmlRegisterType<VideoFrameProvider>("VideoGL", 1, 0, "VideoFrameProvider");
}

std::unique_ptr<QuickWidget> ApplicationStartup::start(const QStringList& arguments, const QUrl& source)
{
    CGlobals& g = CGlobals::getInstance();
    QSettings* s = g.settings;
    if (s->contains(SettingsKey::logs) && s->value(SettingsKey::logs).toBool())
        enableLoginHandler(true);
    watchSettingsWrites(*s, QLatin1String(kSettingsWhat));
    initConfig(EQPresetStore::unreadableKeys);
    registerQmlTypes();
    g.setApplicationName(QCoreApplication::applicationName());
    g.setApplicationPath(QCoreApplication::applicationDirPath());
    // The conversion of the start-up file begins before the window is built, which it does not
    // need; the conversion controller takes it over once the window has made it.
    if (!arguments.isEmpty()) {
        const QString early = NativeFormatBuilder::earlyConversionPath(arguments.first());
        if (!early.isEmpty())
            StartupConversion::begin(early);
    }

    std::unique_ptr<QuickWidget> window(new QuickWidget());
    window->setWindowTitle(QStringLiteral("%1 %2").arg(QLatin1String(kProductName), QLatin1String(kVersionText)));
    window->setResizeMode(QQuickWidget::SizeRootObjectToView);
    window->setSource(source);
    if (window->status() == QQuickWidget::Error || !window->rootObject()) {
        // Every part of the program reaches the interface through the root object: without it
        // there is nothing to run.
        for (const QQmlError& e : window->errors())
            qCritical("%s", qPrintable(e.toString()));
        std::fprintf(stderr, "Tunelance: the main view (%s) could not be loaded\n", qPrintable(source.toString()));
        if (StartupConversion* begun = StartupConversion::take()) {
            QPointer<QThread> thread = begun->thread();
            begun->stop();
            if (thread)
                thread->wait();
        }
        return nullptr;
    }
    // The window takes its stored size, GUI scale and menu layout before it is shown: shown
    // first, it would draw its first picture at the view's own size and then all of it again at
    // the stored one (every picture of the scene is a full render).
    window->connectObjects();
    QObject::connect(window->engine(), SIGNAL(quit()), qApp, SLOT(quit()));

    g.mainWindow = window.get();
    if (!s->contains(SettingsKey::exportFolder))
        CDefaultFileLocationsDlg::initializeSettings();
    CDefaultFileLocationsDlg::restoreUiScaleFactor();
    CDefaultFileLocationsDlg::restoreFixMenu();
    window->show();
    showNoticesInWindow();
    if (!arguments.isEmpty()) {
        // A file that cannot be opened is not handed on: it gets the message every other way
        // of opening it gives.
        const QString problem = startupFileProblem(arguments);
        if (problem.isEmpty())
            g.setSourceFilePath(arguments.first());
        else
            showBoxLater(QMessageBox::Critical, QStringLiteral("openMediaErrorBox"), mediaOpenProblemTitle(), problem);
    }
    return window;
}

void ApplicationStartup::addWorkAfterFirstFrame(std::function<void()> work)
{
    if (work)
        workAfterFirstFrame().push_back(std::move(work));
}

void ApplicationStartup::addWorkForStartupFile(std::function<void()> work)
{
    if (work)
        workForStartupFile().push_back(std::move(work));
}

void ApplicationStartup::shutdown()
{
    CGlobals& g = CGlobals::getInstance();
    setUserNoticeReceiver(nullptr);
    g.mainWindow = nullptr;
    syncSettings(*g.settings, QLatin1String(kSettingsWhat));
    syncConfig();
    enableLoginHandler(false);
}

int ApplicationStartup::run(int& argc, char** argv)
{
    // Without a graphics device the X11 platform leaves OpenGL out: the software renderer draws.
    SceneGraphChoice::prepareBeforeApplication();
    QApplication app(argc, argv);
    const QStringList arguments = argumentsOf(argc, argv);
    if (isClearSettingsArgument(arguments)) {
        CGlobals::getInstance();
        return clearSettings();
    }
    // A file to open: what its conversion needs first is made ready while the window is built.
    std::vector<std::function<void()>> startupFileWork;
    if (!arguments.isEmpty())
        startupFileWork.swap(workForStartupFile());
    const WorkThread startupFileThread(std::move(startupFileWork));
    // Before the first Qt Quick window: OpenGL, or the software renderer where OpenGL only runs
    // on the processor.
    SceneGraphChoice::applyBeforeFirstWindow();
    // Before the store is first opened: a damaged one is kept aside and the run starts on defaults.
    setAsideUnreadableSettingsStore();
    CGlobals& g = CGlobals::getInstance();
    g.setApplicationName(QCoreApplication::applicationName());
    // Before anything of this run is written there: the start-up file's conversion begins early.
    const std::unique_ptr<InstanceClaim> claim = claimTempFolder(g.getTempAppPath());
    // A signal while the window is built ends the run as soon as the event loop runs, in order:
    // the start-up file's working files are already being written.
    quitOnTerminationSignals();

    std::unique_ptr<QuickWidget> window = start(arguments);
    SceneGraphChoice::afterFirstWindow();
    if (!window)
        return 1;
    const FirstFrameWork firstFrameWork(window.get());
    const int rc = app.exec();
    shutdown();
    return rc;
}
