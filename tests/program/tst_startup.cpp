// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/applicationstartup.h"
#include "app/ui/cdefaultfilelocationsdlg.h"
#include "base/cglobals.h"
#include "app/ui/quickwidget.h"
#include "conversion/base/mediaopenproblem.h"
#include "conversion/ui/openmediadialog.h"
#include "player/ui/playcontroller.h"
#include "playlist/splfile.h"
#include "playlist/ui/playlistdialog.h"

#include "../player/playerfixtures.h"
#include "dialoganswerer.h"
#include "mediamaker.h"
#include "../app/privatedesktop.h"
#include "testenv.h"
#include "waits.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QScopeGuard>
#include <QTextCodec>

#include <cstdio>

// Start-up: "-u", the first start's settings, folders and configuration file, the window
// title, later starts that keep the stored settings, and the start-up file argument.
class TestStartup : public QObject
{
    Q_OBJECT

private:
    static QSettings& store() { return *CGlobals::getInstance().settings; }
    static QString documents() { return QDir::homePath() + QStringLiteral("/Documents/Tunelance"); }
    static QString iniPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Tunelance.ini");
    }
    static QStringList appKeys()
    {
        QStringList keys;
        for (const QString& k : store().allKeys())
            if (k.startsWith(QLatin1String("app_")))
                keys << k;
        keys.sort();
        return keys;
    }
    // The scale a start uses when the wanted one is stored: the largest the screen's room holds
    // (worked out case by case in tst_mainview), and the window that scale gives, kept within the
    // screen. On a screen that holds the full window these are the wanted scale and its window.
    static float usedScale(float wanted, const QWidget& window)
    {
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize frame = (window.frameGeometry().size() - window.geometry().size()).expandedTo(QSize(0, 0));
        return CDefaultFileLocationsDlg::fittingScaleFactor(wanted, avail.size() - frame);
    }
    static QSize windowAt(float scale)
    {
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        return QSize(int(1200 * scale), int(940 * scale)).boundedTo(avail.size());
    }
    static void resetHome()
    {
        QDir(QDir::homePath() + QStringLiteral("/Documents")).removeRecursively();
        QFile::remove(iniPath());
        store().clear();
        store().sync();
    }

    // The visible top-level widget named name, or null.
    static QWidget* findTopLevel(const QString& name)
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == name && w->isVisible())
                return w;
        }
        return nullptr;
    }

    // Runs the real program with the private environment of this test.
    static int runProgram(
        const QStringList& args, int timeoutMs, QByteArray* errors = nullptr, const QString& configHome = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!configHome.isEmpty())
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TL_TUNELANCE_EXE), args);
        if (!p.waitForFinished(timeoutMs)) {
            qWarning("the program did not end within %d s", timeoutMs / 1000);
            p.terminate();
            p.waitForFinished(10000);
            if (errors)
                *errors = p.readAllStandardError();
            return -1;
        }
        if (errors)
            *errors = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    // Starts the program on the offscreen platform with song as its argument; what it writes to
    // its standard error output is added to errors as it comes.
    void startWithSong(QProcess& program, const QString& song, QByteArray* errors)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        program.setProcessEnvironment(env);
        connect(&program, &QProcess::readyReadStandardError, this,
            [&program, errors] { *errors += program.readAllStandardError(); });
        program.start(QStringLiteral(TL_TUNELANCE_EXE), {song});
    }

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Tunelance")); }

    void clearArgument_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("clears");
        QTest::newRow("-u") << QStringList {"-u"} << true;
        QTest::newRow("-u and a path") << QStringList {"-u", "/music/a.mp3"} << true;
        QTest::newRow("none") << QStringList {} << false;
        QTest::newRow("path containing -u") << QStringList {"/home/x/my-uploads/a.mp3"} << false;
        QTest::newRow("upper case") << QStringList {"-U"} << false;
        QTest::newRow("-u not first") << QStringList {"/a.mp3", "-u"} << false;
        QTest::newRow("-u with blank") << QStringList {"-u "} << false;
    }
    void clearArgument()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, clears);
        QCOMPARE(ApplicationStartup::isClearSettingsArgument(args), clears);
    }

    // "-u" empties the store and ends at once: no window, configuration file or log file.
    void clearOptionOfTheProgram()
    {
        resetHome();
        store().setValue(QStringLiteral("app_logs"), true);
        store().setValue(QStringLiteral("app_export_folder"), QStringLiteral("/nowhere"));
        store().sync();
        QCOMPARE(runProgram({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-u")},
                     tltest::kLongWaitMs),
            0);
        store().sync();
        QVERIFY2(appKeys().isEmpty(), qPrintable(appKeys().join(',')));
        QVERIFY(!QFile::exists(iniPath()));
        QVERIFY(!QDir(documents()).exists());
    }

    // A store that cannot be written is a failure, not a success.
    void clearOptionReportsAFailedClear()
    {
        // The store's file is a folder: it can be neither read nor rewritten.
        const QString configHome = tltest::freshDir(QStringLiteral("config-blocked"));
        QVERIFY(QDir().mkpath(configHome + QStringLiteral("/Veltrane/Tunelance.conf")));
        QByteArray errors;
        QCOMPARE(runProgram({QStringLiteral("-u")}, tltest::kLongWaitMs, &errors, configHome), 1);
        QVERIFY2(errors.contains("cannot clear the settings"), errors.constData());
    }

    // A main view that cannot be loaded ends start-up with a clear message and no window,
    // before anything reaches for the missing root object.
    void brokenMainViewGivesNoWindow()
    {
        const QString dir = tltest::freshDir(QStringLiteral("broken-view"));
        QFile qml(dir + QStringLiteral("/main.qml"));
        QVERIFY(qml.open(QIODevice::WriteOnly));
        qml.write("import QtQuick 2.4\nItem { property int x: \n");
        qml.close();
        setMainWindow(nullptr);
        std::unique_ptr<QuickWidget> window = ApplicationStartup::start({}, QUrl::fromLocalFile(qml.fileName()));
        QVERIFY(!window);
        QVERIFY(!mainWindow());
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    // With logging stored on, the handler is in place before the configuration file is
    // written: the first line of a first start's log is the configuration writer's.
    void firstStartLogsFromTheBeginning()
    {
        resetHome();
        store().setValue(QStringLiteral("app_logs"), true);
        store().sync();
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TL_TUNELANCE_EXE), QStringList());
        QVERIFY2(program.waitForStarted(tltest::kLongWaitMs), qPrintable(program.errorString()));

        // Start-up has ended when the menu layout was applied (its QML log line); the store
        // is written by the program's event loop soon after.
        const QDir logs(documents() + QStringLiteral("/logs"));
        auto logText = [&logs] {
            const QStringList files = logs.entryList({QStringLiteral("log_*.txt")}, QDir::Files);
            QFile f(files.size() == 1 ? logs.filePath(files.first()) : QString());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("Debug: defScaleWin ="), tltest::kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            (store().sync(), store().contains(QStringLiteral("app_logs_folder"))), tltest::kLongWaitMs);
        program.terminate();
        QVERIFY(program.waitForFinished(tltest::kLongWaitMs));

        QCOMPARE(logs.entryList({QStringLiteral("log_*.txt")}, QDir::Files).size(), 1);
        const QList<QByteArray> lines = logText().split('\n');
        QCOMPARE(lines.first(), QByteArray("Debug: Path= \"") + QFile::encodeName(iniPath()) + "\"");
        static const QRegularExpression shape(QStringLiteral("^((Debug|Warning|Critical|Fatal): .*)?$"));
        for (const QByteArray& l : lines) {
            QVERIFY2(shape.match(QString::fromUtf8(l)).hasMatch(), l.constData());
            QVERIFY2(!l.contains("qrc:/"), l.constData()); // no QML error or warning
        }
        QCOMPARE(store().value(QStringLiteral("app_logs_folder")).toString(), logs.path());
    }

    // The real program loads FFmpeg only after its first frame (through stubs of its functions):
    // a song given at start still opens, decoded by FFmpeg, and the program ends normally.
    void songGivenAtStartOpensInTheProgram()
    {
        resetHome();
        QVERIFY(QDir().mkpath(documents()));
        const QString song = documents() + QStringLiteral("/tone.wav");
        QVERIFY(playerfix::makeToneWav(song, 44100, 2.0, 440, 660));
        QProcess program;
        QByteArray errors;
        startWithSong(program, song, &errors);
        QVERIFY2(program.waitForStarted(tltest::kLongWaitMs), qPrintable(program.errorString()));
        QTRY_VERIFY2_WITH_TIMEOUT(errors.contains("Demuxing succeeded"), errors.right(2000).constData(),
            tltest::kLongWaitMs);
        program.terminate();
        QVERIFY(program.waitForFinished(tltest::kLongWaitMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(!errors.contains("cannot load"), errors.right(2000).constData());
        // What the program stored (its recent files) goes, for the tests after this one.
        store().sync();
        resetHome();
    }

    // FFmpeg's own notices (coefficients the MPEG-1 encoder clips on a picture of sharp noise at
    // a high bit rate, a duration the player estimates from the working video's bit rate) never
    // reach the user's terminal: it shows the program's lines and the source's description only.
    void ffmpegNoticesStayOffTheTerminal()
    {
        resetHome();
        QVERIFY(QDir().mkpath(documents()));
        const QString song = documents() + QStringLiteral("/noise.mp4");
        QVERIFY(tltest::runFfmpeg({"-f", "lavfi", "-i",
            "nullsrc=s=160x120:r=25:d=2,geq=lum='255*gt(random(1),0.5)':cb=128:cr=128", "-f", "lavfi", "-i",
            "sine=f=440:d=2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-qp", "0", "-c:a", "aac", song}));
        QProcess program;
        QByteArray errors;
        startWithSong(program, song, &errors);
        QVERIFY2(program.waitForStarted(tltest::kLongWaitMs), qPrintable(program.errorString()));
        // The player opens the pair on the window's thread, before it takes the signal to end.
        QTRY_VERIFY2_WITH_TIMEOUT(errors.contains("openMediaFiles("), errors.right(2000).constData(),
            tltest::kLongWaitMs);
        program.terminate();
        QVERIFY(program.waitForFinished(tltest::kLongWaitMs));
        errors += program.readAllStandardError();
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(errors.contains("Input #0, mov,mp4"), errors.right(2000).constData()); // the description
        // FFmpeg's own lines begin with the name and address of what wrote them.
        const QRegularExpression ffmpegLine(QStringLiteral("^\\[[A-Za-z0-9_ ]+ @ 0x[0-9a-f]+\\]"));
        for (const QByteArray& line : errors.split('\n')) {
            const QString l = QString::fromUtf8(line);
            QVERIFY2(!ffmpegLine.match(l).hasMatch() && !l.contains("clipping") && !l.contains("Estimating"),
                line.constData());
        }
        store().sync();
        resetHome();
    }

    void firstStart()
    {
        resetHome();
        std::unique_ptr<QuickWidget> window = ApplicationStartup::start({});
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Tunelance 1.0.0.20"));
        QCOMPARE(mainWindow(), window.get());
        QVERIFY(CGlobals::getInstance().sourceFilePath().isEmpty());

        const QString d = documents();
        QCOMPARE(appKeys(),
            QStringList({"app_crash_folder", "app_export_folder", "app_logs_folder", "app_media_folder",
                "app_pl_folder", "app_rip_folder", "app_scale_factor", "app_temp_folder"}));
        QCOMPARE(store().value("app_media_folder").toString(), d);
        QCOMPARE(store().value("app_export_folder").toString(), d + "/export");
        QCOMPARE(store().value("app_rip_folder").toString(), d + "/rip");
        QCOMPARE(store().value("app_logs_folder").toString(), d + "/logs");
        QCOMPARE(store().value("app_pl_folder").toString(), d + "/playlist");
        QCOMPARE(store().value("app_crash_folder").toString(), d + "/temp");
        QCOMPARE(store().value("app_temp_folder").toString(), d + "/temp");
        const float scale = usedScale(1.0f, *window);
        QCOMPARE(store().value("app_scale_factor").toString(), QString::number(double(scale), 'f', 2));
        for (const char* sub : {"/export", "/rip", "/logs", "/playlist", "/temp"})
            QVERIFY2(QDir(d + sub).exists(), sub);
        QVERIFY(QFile::exists(iniPath()));

        QObject* root = window->rootObject();
        QCOMPARE(root->property("uiScaleFactor").toFloat(), scale);
        QCOMPARE(root->property("fixHiddenMenu").toBool(), false);
        QCOMPARE(window->size(), windowAt(scale));

        // Qt.quit() in the view ends the event loop.
        QVERIFY(QObject::disconnect(window->engine(), SIGNAL(quit()), qApp, SLOT(quit())));
        QObject::connect(window->engine(), SIGNAL(quit()), qApp, SLOT(quit()));

        // Half a second later the conversion controller stores the logging switch as off.
        QTRY_VERIFY_WITH_TIMEOUT(store().contains(QStringLiteral("app_logs")), tltest::kLongWaitMs);
        QCOMPARE(store().value(QStringLiteral("app_logs")).toBool(), false);
        ApplicationStartup::shutdown();
    }

    void laterStartKeepsStoredSettings()
    {
        resetHome();
        store().setValue(QStringLiteral("app_export_folder"), QStringLiteral("/kept/export"));
        store().setValue(QStringLiteral("app_media_folder"), QStringLiteral("/kept"));
        store().setValue(QStringLiteral("app_scale_factor"), QStringLiteral("0.78"));
        store().setValue(QStringLiteral("app_fixed_menu"), true);
        const QString song = tltest::freshDir(QStringLiteral("my-uploads")) + QStringLiteral("/song.mp3");
        QFile songFile(song);
        QVERIFY(songFile.open(QIODevice::WriteOnly) && songFile.write("ID3") == 3);
        songFile.close();
        std::unique_ptr<QuickWidget> window = ApplicationStartup::start({song, QStringLiteral("/second.mp3")});
        QVERIFY(window);
        QCOMPARE(store().value("app_export_folder").toString(), QStringLiteral("/kept/export"));
        QCOMPARE(store().value("app_media_folder").toString(), QStringLiteral("/kept"));
        QVERIFY(!store().contains(QStringLiteral("app_rip_folder")));
        QCOMPARE(CGlobals::getInstance().sourceFilePath(), song);
        QObject* root = window->rootObject();
        QCOMPARE(root->property("uiScaleFactor").toFloat(), usedScale(0.78f, *window));
        QCOMPARE(root->property("fixHiddenMenu").toBool(), true);
        QCOMPARE(root->property("defScaleWin").toDouble(), window->logicalDpiX() / 96.0);
        ApplicationStartup::shutdown();
    }

    // Without a usable documents folder the folder keys are stored empty and nothing is made
    // at the file-system root.
    void defaultsWithoutDocumentsFolder()
    {
        for (const char* root : {"/export", "/rip", "/logs", "/playlist", "/temp"})
            if (QDir(QLatin1String(root)).exists())
                QSKIP("a folder of that name already exists at the file-system root");
        tltest::HomeIsAFile home(QStringLiteral("home-is-a-file"));
        QVERIFY(home.isSet());
        store().clear();
        CDefaultFileLocationsDlg::initializeSettings();
        home.restore();
        for (const char* key : {"app_media_folder", "app_export_folder", "app_rip_folder", "app_logs_folder",
                 "app_pl_folder", "app_crash_folder", "app_temp_folder"}) {
            QVERIFY2(store().contains(QLatin1String(key)), key);
            QVERIFY2(store().value(QLatin1String(key)).toString().isEmpty(), key);
        }
        QCOMPARE(store().value(QStringLiteral("app_scale_factor")).toString(), QStringLiteral("1.00"));
        for (const char* root : {"/export", "/rip", "/logs", "/playlist", "/temp"})
            QVERIFY2(!QDir(QLatin1String(root)).exists(), root);
    }

    // A playlist of ours handed over at start (as a file manager does) is shown in the playlist
    // window; it is not taken for a song.
    void playlistArgumentOpensThePlaylistWindow()
    {
        store().setValue(QStringLiteral("app_export_folder"), documents() + QStringLiteral("/export"));
        const QString list = documents() + QStringLiteral("/party.spl");
        QVERIFY(QDir().mkpath(documents()));
        QVERIFY(SplFile::write(list, {documents() + QStringLiteral("/song.mp3")}));
        std::unique_ptr<QuickWidget> window = ApplicationStartup::start({list});
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(PlayController::getInstance()->playListDialog(), tltest::kLongWaitMs);
        QCOMPARE(PlayController::getInstance()->playListDialog()->currentPlayListPath(), list);
        QVERIFY2(
            CGlobals::getInstance().sourceFilePath().isEmpty(), qPrintable(CGlobals::getInstance().sourceFilePath()));
        ApplicationStartup::shutdown();
    }

    // A start-up file that cannot be opened is not handed on: the window shows the message
    // every way of opening a song gives for it.
    void startupFileThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // %1: the path
        QTest::newRow("missing") << "missing"
                                 << "The file %1 does not exist. It may have been moved, renamed or deleted.";
        QTest::newRow("missing playlist") << "missing.spl"
                                          << "The file %1 does not exist. It may have been moved, renamed or deleted.";
        QTest::newRow("folder") << "folder"
                                << "%1 is a folder, not a media file.";
        QTest::newRow("empty") << "empty"
                               << "The file %1 is empty.";
    }
    void startupFileThatCannotBeOpened()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        store().setValue(QStringLiteral("app_export_folder"), documents() + QStringLiteral("/export"));
        CGlobals::getInstance().setSourceFilePath(QString());
        const QString dir = tltest::freshDir(QStringLiteral("start-up file"));
        const QString path = dir + QLatin1Char('/') + kind + (kind.endsWith(QLatin1String(".spl")) ? "" : ".mp3");
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        if (kind == QLatin1String("empty")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(ApplicationStartup::startupFileProblem({path}), expected.arg(path));
        // Given as a file: URL it is the same file.
        QCOMPARE(ApplicationStartup::startupFileProblem({QUrl::fromLocalFile(path).toString()}), expected.arg(path));
        std::unique_ptr<QuickWidget> window = ApplicationStartup::start({path});
        QVERIFY(window);
        QMessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (box = qobject_cast<QMessageBox*>(findTopLevel(QStringLiteral("openMediaErrorBox")))) != nullptr,
            tltest::kLongWaitMs);
        QCOMPARE(box->text(), expected.arg(path));
        QCOMPARE(box->windowTitle(), QStringLiteral("Cannot open media file"));
        QCOMPARE(CGlobals::getInstance().sourceFilePath(), QString());
        box->close();
        ApplicationStartup::shutdown();
    }

    // A start-up argument is decoded as the system decodes file names: in a Latin-1 locale a
    // Latin-1 name names the file that is there; where the locale's encoding has no character for
    // its bytes, the message says so instead of calling the file missing.
    void startupArgumentInTheLocaleEncoding_data()
    {
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Latin-1 locale") << QByteArray("ISO-8859-1") << true;
        QTest::newRow("UTF-8 locale") << QByteArray("UTF-8") << false;
    }
    void startupArgumentInTheLocaleEncoding()
    {
        QFETCH(QByteArray, codec);
        QFETCH(bool, opens);
        const QByteArray raw = QFile::encodeName(tltest::freshDir(QStringLiteral("start-up name"))) + "/caf\xe9.mp3";
        {
            std::FILE* file = std::fopen(raw.constData(), "wb");
            QVERIFY(file);
            QVERIFY(std::fputs("not empty", file) >= 0);
            QVERIFY(std::fclose(file) == 0);
        }
        QTextCodec* const previous = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));
        const auto restore = qScopeGuard([previous] { QTextCodec::setCodecForLocale(previous); });
        QByteArray program("Tunelance");
        QByteArray argument = raw;
        char* argv[] = {program.data(), argument.data(), nullptr};
        const QStringList arguments = ApplicationStartup::argumentsOf(2, argv);
        QCOMPARE(arguments.size(), 1);
        const QString problem = ApplicationStartup::startupFileProblem(arguments);
        if (opens) {
            QCOMPARE(problem, QString());
            QVERIFY(arguments.first().endsWith(QString::fromUtf8("/caf\u00e9.mp3")));
            QCOMPARE(QFile::encodeName(arguments.first()), raw);
        } else {
            QVERIFY2(problem.contains(QStringLiteral("not valid in the system's character encoding (UTF-8)"))
                    && !problem.contains(QStringLiteral("does not exist")),
                qPrintable(problem));
        }
    }

    // The open dialog refuses a name typed for a file that cannot be opened with the same
    // message, and hands nothing on.
    void openDialogSaysWhyAFileCannotBeOpened()
    {
        store().setValue(QStringLiteral("app_export_folder"), documents() + QStringLiteral("/export"));
        const QString dir = tltest::freshDir(QStringLiteral("open dialog"));
        const QString missing = dir + QStringLiteral("/gone.mp3");
        CGlobals::getInstance().setSourceFilePath(QString());
        std::unique_ptr<QuickWidget> window = ApplicationStartup::start({});
        QVERIFY(window);
        auto* dialog = window->rootObject()->findChild<OpenMediaDialog*>();
        QVERIFY2(dialog, "the main view holds no open dialog");
        QString shown;
        tltest::DialogAnswerer answerer;
        answerer
            .expect("QFileDialog", QStringLiteral("Please choose a media file"),
                tltest::DialogAnswerer::chooseFile(missing))
            .expect("QMessageBox", QStringLiteral("Cannot open media file"), [&shown](QWidget* w) {
                shown = static_cast<QMessageBox*>(w)->text();
                static_cast<QDialog*>(w)->accept();
            });
        dialog->openDialog(-1);
        QVERIFY2(answerer.problems().isEmpty(), qPrintable(answerer.problems()));
        QCOMPARE(shown, mediaOpenProblem(missing));
        QVERIFY2(shown.contains(missing) && shown.contains(QStringLiteral("does not exist")), qPrintable(shown));
        QCOMPARE(CGlobals::getInstance().sourceFilePath(), QString());
        ApplicationStartup::shutdown();
    }

    // A settings store that cannot be read is kept aside before it is opened, and the user is
    // told in the window which file it was and where the copy is.
    void unreadableSettingsStoreIsKeptAside()
    {
        const QString path = QSettings(QStringLiteral("Veltrane"), QStringLiteral("Tunelance")).fileName();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QByteArray damaged = QByteArray("[General]\napp_logs=") + QByteArray(4, '\0') + "\xff\xfe";
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(damaged), qint64(damaged.size()));
        }
        // (Its warning is not checked here: after the first start the log handler holds the output.)
        const QString copy = ApplicationStartup::setAsideUnreadableSettingsStore();
        QVERIFY2(copy.startsWith(path + QStringLiteral(".unreadable-")), qPrintable(copy));
        QFile kept(copy);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
        QVERIFY(!QFileInfo::exists(path));
        // A store that reads well is left alone.
        store().setValue(QStringLiteral("app_logs"), false);
        store().sync();
        QCOMPARE(ApplicationStartup::setAsideUnreadableSettingsStore(), QString());
        QVERIFY(QFileInfo::exists(path));

        // The notice waits for the window and is shown in it.
        store().setValue(QStringLiteral("app_export_folder"), documents() + QStringLiteral("/export"));
        std::unique_ptr<QuickWidget> window = ApplicationStartup::start({});
        QVERIFY(window);
        QMessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (box = qobject_cast<QMessageBox*>(findTopLevel(QStringLiteral("userNoticeBox")))) != nullptr,
            tltest::kLongWaitMs);
        QVERIFY2(box->text().contains(path) && box->text().contains(copy), qPrintable(box->text()));
        box->close();
        ApplicationStartup::shutdown();
        QFile::remove(copy);
    }

    // The main window is shown at the size, GUI scale and menu layout it keeps: a window shown
    // first and set up afterwards draws its whole first picture twice (and the user sees it jump).
    void shownWithStoredLayout_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("fixMenu");
        QTest::newRow("default scale") << "1.00" << false;
        QTest::newRow("small scale, fixed menu") << "0.78" << true;
        QTest::newRow("large scale") << "1.25" << false;
    }
    void shownWithStoredLayout()
    {
        QFETCH(QString, stored);
        QFETCH(bool, fixMenu);
        store().setValue(QStringLiteral("app_export_folder"), documents() + QStringLiteral("/export"));
        store().setValue(QStringLiteral("app_scale_factor"), stored);
        store().setValue(QStringLiteral("app_fixed_menu"), fixMenu);

        // What the window and its view hold when the window is first shown.
        struct AtShow : QObject {
            int shows = 0;
            QSize size;
            double scale = -1;
            bool fixMenu = false;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                auto* w = qobject_cast<QuickWidget*>(watched);
                if (w && event->type() == QEvent::Show) {
                    ++shows;
                    size = w->size();
                    if (QObject* root = w->rootObject()) {
                        scale = root->property("uiScaleFactor").toDouble();
                        this->fixMenu = root->property("fixHiddenMenu").toBool();
                    }
                }
                return false;
            }
        } atShow;
        qApp->installEventFilter(&atShow);
        std::unique_ptr<QuickWidget> window = ApplicationStartup::start({});
        qApp->removeEventFilter(&atShow);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(atShow.shows, 1);
        // The stored scale, or the one a small screen steps down to (stored by start-up).
        const double kept = store().value(QStringLiteral("app_scale_factor")).toString().toFloat();
        QVERIFY2(kept <= static_cast<double>(stored.toFloat()),
            qPrintable(store().value(QStringLiteral("app_scale_factor")).toString()));
        QCOMPARE(atShow.scale, kept);
        QCOMPARE(atShow.fixMenu, fixMenu);
        QCOMPARE(atShow.size, window->size());
        QCOMPARE(static_cast<float>(kept), usedScale(stored.toFloat(), *window));
        QCOMPARE(atShow.size, windowAt(float(kept)));
        ApplicationStartup::shutdown();
    }

    // The real program on a desktop with a window manager, started for the first time: the
    // whole window, the frame the manager adds included, lies inside the screen's work area, so
    // the lowest rows of buttons are in sight, on every screen size.
    void windowInsideTheWorkArea_data()
    {
        QTest::addColumn<QSize>("screen");
        for (const QSize& size : {QSize(1366, 768), QSize(1024, 768), QSize(1280, 1024), QSize(1920, 1080)})
            QTest::addRow("%dx%d", size.width(), size.height()) << size;
    }
    void windowInsideTheWorkArea()
    {
        QFETCH(QSize, screen);
        tltest::PrivateDesktop desktop;
        const QString problem = desktop.start(screen);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(desktop.waitForWindowManager(), "the window manager did not come up");
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QProcess program;
        QProcessEnvironment env = desktop.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tltest::freshDir(QStringLiteral("config-") + tag));
        env.insert(QStringLiteral("XDG_DATA_HOME"), tltest::freshDir(QStringLiteral("data-") + tag));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(TL_TUNELANCE_EXE), QStringList());
        QVERIFY(program.waitForStarted(tltest::kLongWaitMs));
        const auto stop = qScopeGuard([&program] {
            program.terminate();
            if (!program.waitForFinished(tltest::kLongWaitMs))
                program.kill();
        });
        const QString window = QString::fromLatin1(desktop.run(QStringLiteral("xdotool"),
                                                       {QStringLiteral("search"), QStringLiteral("--sync"),
                                                           QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                           QStringLiteral("^Tunelance( |$)")}))
                                   .split('\n')
                                   .value(0)
                                   .trimmed();
        QVERIFY2(!window.isEmpty(), "the main window did not come up");
        const auto numbers = [](const QByteArray& text, const QRegularExpression& pattern) {
            QList<int> out;
            auto it = pattern.globalMatch(QString::fromLatin1(text));
            while (it.hasNext())
                out << it.next().captured(1).toInt();
            return out;
        };
        const QRegularExpression integer(QStringLiteral("(-?\\d+)"));
        // The work area the window manager gives the screen: x, y, width, height.
        const QByteArray areaLine = desktop.root(QStringLiteral("_NET_WORKAREA"));
        const QList<int> a = numbers(areaLine.mid(areaLine.indexOf('=')), integer);
        QVERIFY2(a.size() >= 4, areaLine.constData());
        const QRect area(a[0], a[1], a[2], a[3]);
        // The window's frame: its place and size with the extents the manager draws around it.
        QRect frame;
        const auto frameInside = [&] {
            const QByteArray extentsLine = desktop.run(
                QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")});
            const QList<int> e = numbers(extentsLine.mid(extentsLine.indexOf('=')), integer);
            const QByteArray info = desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
            const auto field = [&info](const char* name) {
                const int at = info.indexOf(name);
                return at < 0 ? -1 : info.mid(at + int(qstrlen(name))).trimmed().split('\n').value(0).toInt();
            };
            const int x = field("Absolute upper-left X:");
            const int y = field("Absolute upper-left Y:");
            const int w = field("Width:");
            const int h = field("Height:");
            if (e.size() < 4 || w <= 0 || h <= 0)
                return false;
            frame = QRect(x - e[0], y - e[2], w + e[0] + e[1], h + e[2] + e[3]);
            return e[2] > 0 && area.contains(frame);
        };
        QVERIFY2(QTest::qWaitFor(frameInside, tltest::kLongWaitMs),
            qPrintable(QStringLiteral("the window's frame (%1,%2 %3x%4) reaches out of the work area (%5,%6 %7x%8)")
                           .arg(frame.x())
                           .arg(frame.y())
                           .arg(frame.width())
                           .arg(frame.height())
                           .arg(area.x())
                           .arg(area.y())
                           .arg(area.width())
                           .arg(area.height())));
        // For people to look at: the screen as the desktop shows it.
        const QString shots = QStringLiteral(TL_SCREENSHOT_DIR);
        QDir().mkpath(shots);
        desktop.run(QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"),
                shots + QStringLiteral("/startup-openbox-") + tag + QStringLiteral(".png")});
    }

    // A stored scale that is not one the options dialog offers counts as 1.0: it must not
    // shrink the window to nothing.
    void damagedScaleFactor_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("text") << "abc";
        QTest::newRow("zero") << "0";
        QTest::newRow("too small") << "0.05";
        QTest::newRow("too large") << "7.5";
        QTest::newRow("empty") << "";
    }
    void damagedScaleFactor()
    {
        QFETCH(QString, stored);
        store().setValue(QStringLiteral("app_export_folder"), documents() + QStringLiteral("/export"));
        store().setValue(QStringLiteral("app_scale_factor"), stored);
        std::unique_ptr<QuickWidget> window = ApplicationStartup::start({});
        QVERIFY(window);
        const float scale = usedScale(1.0f, *window);
        QCOMPARE(window->rootObject()->property("uiScaleFactor").toFloat(), scale);
        QCOMPARE(window->size(), windowAt(scale));
        ApplicationStartup::shutdown();
    }
};

// On X the xcb platform gives the test command's screen (1280x1024 in CI, any size the program
// supports elsewhere: the expectations follow the screen's room); offscreen's 800x600 screen
// would make every start step down to the smallest scale.
int main(int argc, char** argv)
{
    tltest::isolateEnvironment();
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestStartup tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_startup.moc"
