// SPDX-License-Identifier: GPL-3.0-or-later
// The scene graph the program draws with: a processor rasterizer (or no OpenGL) gets Qt Quick's
// software renderer, a hardware driver keeps OpenGL, and the user's QT_QUICK_BACKEND or
// QMLSCENE_DEVICE (even an empty one) is left to Qt. The choice is process-wide and must be made
// before the first window, so each setting runs in a fresh child process of this test.
#include "app/ui/scenegraphchoice.h"
#include "testenv.h"
#include "waits.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>

namespace {

// drawsAsChosen passes this to the child and main looks for it as the first argument, so both
// sides have to use this one constant.
const char kChildArgument[] = "--child";

// The child: applies the choice as the program does, shows a Qt Quick window and prints which
// renderer drew its first frame.
int childMain(int argc, char** argv)
{
    // Comes before QGuiApplication because its constructor loads the platform plugin, and Qt's X11
    // platform reads QT_XCB_GL_INTEGRATION at that point; set any later, it would have no effect
    // on this process.
    SceneGraphChoice::prepareBeforeApplication();
    QGuiApplication app(argc, argv);
    const SceneGraphChoice::Backend chosen = SceneGraphChoice::applyBeforeFirstWindow();
    QQuickWindow window;
    window.resize(64, 64);
    // Connected before show(), so a frame swapped while the window is being shown is counted too.
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.show();
    QString api = QStringLiteral("none");
    // wait() reports only a signal that arrives while it waits, so isEmpty() covers a frame
    // swapped earlier. If no frame comes in time, api stays "none", and the parent's comparison
    // shows that rather than a bare failure.
    if (swapped.wait(tltest::kLongWaitMs) || !swapped.isEmpty()) {
        const QSGRendererInterface* r = window.rendererInterface();
        if (!r)
            api = QStringLiteral("unknown");
        else if (r->graphicsApi() == QSGRendererInterface::Software)
            api = QStringLiteral("software");
        else if (r->graphicsApi() == QSGRendererInterface::OpenGL)
            api = QStringLiteral("opengl");
        else
            api = QStringLiteral("other");
    }
    SceneGraphChoice::afterFirstWindow();
    // Read only after afterFirstWindow(): prepareBeforeApplication() may have set the variable for
    // this process, and programs it starts later would inherit it.
    const bool integrationLeft = qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    // drawsAsChosen compares this output as a whole, line ends included, so a change of wording or
    // order has to be made there as well.
    std::printf("chosen=%s\napi=%s\nintegration left for children=%s\n", SceneGraphChoice::name(chosen),
        qPrintable(api), integrationLeft ? "yes" : "no");
    std::fflush(stdout);
    // The exit code says only that the child ran to its end; which renderer drew, or that none
    // did, is told by the printed text.
    return 0;
}

} // namespace

// The slots go from pure functions to the real thing: strings and probes are classified without a
// driver, device folders are imitated with plain files, the environment is changed and put back
// within this process, and only drawsAsChosen starts children that open a window.
class TestSceneGraphChoice : public QObject
{
    Q_OBJECT

private slots:
    // Renderer strings as drivers report them: the processor rasterizers, and hardware (or a
    // host's GPU passed through) whose names share letters or an "LLVM" with them.
    void classifiesRendererStrings_data()
    {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("processor");
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("old llvmpipe") << "Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)" << true;
        QTest::newRow("softpipe") << "softpipe" << true;
        QTest::newRow("classic swrast") << "Software Rasterizer" << true;
        QTest::newRow("OpenSWR") << "SWR (LLVM 12.0.1, 256 bits)" << true;
        // The rasterizer is named inside the parentheses here, while the virgl row below wraps a
        // hardware name the same way, so the outer name alone cannot decide.
        QTest::newRow("zink on lavapipe") << "zink (llvmpipe (LLVM 15.0.6, 256 bits))" << true;
        QTest::newRow("Windows GDI") << "GDI Generic" << true;
        QTest::newRow("WSL WARP") << "D3D12 (Microsoft Basic Render Driver)" << true;
        QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        QTest::newRow("Intel, old Mesa") << "Mesa DRI Intel(R) HD Graphics 620 (Kaby Lake GT2)" << false;
        // Hardware drivers mention LLVM as well, here and in the VMware row, so finding "LLVM" in
        // the string is not enough to call it a processor rasterizer.
        QTest::newRow("AMD with LLVM") << "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)"
                                       << false;
        QTest::newRow("NVIDIA") << "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2" << false;
        QTest::newRow("virgl") << "virgl (Mesa Intel(R) UHD Graphics 620 (KBL GT2))" << false;
        QTest::newRow("VMware") << "SVGA3D; build: RELEASE;  LLVM;" << false;
        // Begins with D3D12 just like the WARP row, which expects true; only the adapter named in
        // the parentheses tells the two apart.
        QTest::newRow("WSL GPU") << "D3D12 (NVIDIA GeForce RTX 3060)" << false;
        QTest::newRow("empty") << "" << false;
    }
    void classifiesRendererStrings()
    {
        QFETCH(QString, renderer);
        QFETCH(bool, processor);
        QCOMPARE(SceneGraphChoice::isProcessorRasterizer(renderer), processor);
    }

    void decidesFromTheProbe_data()
    {
        QTest::addColumn<bool>("contextMade");
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<int>("backend");
        // The backend travels through the table as an int, which QTest can store and print without
        // the enum being registered as a metatype.
        const int software = int(SceneGraphChoice::Backend::Software);
        const int opengl = int(SceneGraphChoice::Backend::OpenGL);
        QTest::newRow("no context") << false << "" << software;
        QTest::newRow("llvmpipe") << true << "llvmpipe (LLVM 15.0.6, 256 bits)" << software;
        QTest::newRow("hardware") << true << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << opengl;
    }
    void decidesFromTheProbe()
    {
        QFETCH(bool, contextMade);
        QFETCH(QString, renderer);
        QFETCH(int, backend);
        // decide() takes only this struct, so each outcome can be tested with made-up values,
        // whatever driver the machine has.
        SceneGraphChoice::Probe probe;
        probe.contextMade = contextMade;
        probe.renderer = renderer;
        QCOMPARE(int(SceneGraphChoice::decide(probe)), backend);
    }

    // The device folder decides whether the driver is worth asking.
    void findsGraphicsDevices_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("present");
        QTest::newRow("none") << QStringList {"null", "zero", "tty0"} << false;
        // A dri folder that holds no card or render node does not count as a device, so its mere
        // existence must not be taken for one.
        QTest::newRow("dri without nodes") << QStringList {"dri/by-path/readme"} << false;
        QTest::newRow("render node") << QStringList {"dri/renderD128"} << true;
        QTest::newRow("card") << QStringList {"dri/card0"} << true;
        QTest::newRow("NVIDIA") << QStringList {"nvidiactl"} << true;
        QTest::newRow("WSL") << QStringList {"dxg"} << true;
    }
    void findsGraphicsDevices()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, present);
        const QString dev = tltest::freshDir(QStringLiteral("dev-") + QTest::currentDataTag());
        for (const QString& name : files) {
            const QString path = dev + QLatin1Char('/') + name;
            // Names may contain subfolders, such as "dri/by-path/readme", and QFile::open() does
            // not create missing folders.
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            // Opening for writing creates an empty regular file. The rows that expect true
            // therefore rely on gpuDevicePresent() going by names, not on the entries being real
            // device nodes.
            QFile f(path);
            QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
        }
        QCOMPARE(SceneGraphChoice::gpuDevicePresent(dev), present);
        // A device folder that does not exist counts as having no device, whatever the row put
        // into its parent.
        QCOMPARE(SceneGraphChoice::gpuDevicePresent(dev + QStringLiteral("/missing")), false);
    }

    // Without a graphics device, Qt's X11 platform is told to leave OpenGL out before the
    // application exists; never over the user's own settings.
    void leavesOpenGLOutWithoutADevice_data()
    {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("prepared");
        QTest::addColumn<QString>("integration"); // QT_XCB_GL_INTEGRATION afterwards; "-" for unset
        QTest::newRow("no device") << QStringList() << ""
                                   << "" << true << "none";
        QTest::newRow("render node") << QStringList {"dri/renderD128"} << ""
                                     << "" << false << "-";
        QTest::newRow("user's backend") << QStringList() << "QT_QUICK_BACKEND"
                                        << "" << false << "-";
        QTest::newRow("user's device") << QStringList() << "QMLSCENE_DEVICE"
                                       << "softwarecontext" << false << "-";
        // No device is present here either, yet the result is false and "xcb_egl" survives: a
        // value already set is neither replaced by "none" nor reported as prepared.
        QTest::newRow("user's integration") << QStringList() << "QT_XCB_GL_INTEGRATION"
                                            << "xcb_egl" << false << "xcb_egl";
    }
    void leavesOpenGLOutWithoutADevice()
    {
        QFETCH(QStringList, devices);
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(bool, prepared);
        QFETCH(QString, integration);
        const QString dev = tltest::freshDir(QStringLiteral("prepare-") + QTest::currentDataTag());
        for (const QString& name : devices) {
            const QString path = dev + QLatin1Char('/') + name;
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile f(path);
            QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
        }
        const char* const names[] = {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QT_XCB_GL_INTEGRATION"};
        // Holds only the variables that were set, so that restoring can tell one that was set but
        // empty from one that was not set at all.
        QMap<QByteArray, QByteArray> saved;
        for (const char* name : names) {
            if (qEnvironmentVariableIsSet(name))
                saved.insert(name, qgetenv(name));
            // Cleared even when saved, so the row sees nothing but its own setting.
            qunsetenv(name);
        }
        if (!variable.isEmpty())
            qputenv(variable.toLatin1().constData(), value.toUtf8());
        const bool result = SceneGraphChoice::prepareBeforeApplication(dev);
        const QString after = qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")
            ? qEnvironmentVariable("QT_XCB_GL_INTEGRATION")
            : QStringLiteral("-");
        // The environment is put back before the comparisons below, because a failing QCOMPARE
        // returns from the function at once and would leave the row's settings to the tests that
        // follow.
        for (const char* name : names) {
            qunsetenv(name);
            if (saved.contains(name))
                qputenv(name, saved.value(name));
        }
        QCOMPARE(result, prepared);
        QCOMPARE(after, integration);
    }

    // The environment wins over the machine: the choice leaves it to Qt (even when this machine
    // would get the software renderer), and the window is drawn as the user asked. Without a
    // setting, the window is drawn as the choice for this machine says.
    void drawsAsChosen_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("api");
        const QString user = QLatin1String(SceneGraphChoice::name(SceneGraphChoice::Backend::UserSetting));
        QTest::newRow("QT_QUICK_BACKEND=software") << "QT_QUICK_BACKEND"
                                                   << "software" << user << "software";
        QTest::newRow("QMLSCENE_DEVICE=softwarecontext") << "QMLSCENE_DEVICE"
                                                         << "softwarecontext" << user << "software";
        QTest::newRow("QT_QUICK_BACKEND empty: OpenGL") << "QT_QUICK_BACKEND"
                                                        << "" << user << "opengl";
        QTest::newRow("QMLSCENE_DEVICE empty: OpenGL") << "QMLSCENE_DEVICE"
                                                       << "" << user << "opengl";

        // No setting: this machine's choice, from its devices and its driver.
        SceneGraphChoice::Backend machine = SceneGraphChoice::Backend::Software;
        // Follows the same order as the program: without a device the driver is not asked and
        // Software stands; with one, the probe decides. The expected row thus differs from machine
        // to machine.
        if (SceneGraphChoice::gpuDevicePresent())
            machine = SceneGraphChoice::decide(SceneGraphChoice::probeOpenGL());
        QTest::newRow("no setting") << ""
                                    << "" << QString::fromLatin1(SceneGraphChoice::name(machine))
                                    << QString::fromLatin1(
                                           machine == SceneGraphChoice::Backend::Software ? "software" : "opengl");
    }
    void drawsAsChosen()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, chosen);
        QFETCH(QString, api);
        // Only rows that expect OpenGL are skipped. A processor rasterizer that can make a context
        // still runs them, since those rows test that the user's setting overrides the machine's
        // choice.
        if (api == QLatin1String("opengl") && !SceneGraphChoice::probeOpenGL().contextMade)
            QSKIP("no OpenGL context can be made here (no display)");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed from the child's copy only, so settings of whoever runs the test cannot reach
        // the child, and this process keeps its own.
        env.remove(QStringLiteral("QT_QUICK_BACKEND"));
        env.remove(QStringLiteral("QMLSCENE_DEVICE"));
        env.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
        if (!variable.isEmpty())
            env.insert(variable, value);
        QProcess child;
        child.setProcessEnvironment(env);
        // The child's warnings go straight to this test's error output, which keeps them visible
        // and out of the standard output compared below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kChildArgument)});
        QVERIFY2(child.waitForFinished(tltest::kLongWaitMs), "the child did not end");
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // For QT_QUICK_BACKEND=software this expects the name of UserSetting, then api=software.
        // The last line is "no" in every row, so a QT_XCB_GL_INTEGRATION set by the preparation
        // must be gone again by then.
        QCOMPARE(out, QStringLiteral("chosen=%1\napi=%2\nintegration left for children=no\n").arg(chosen, api));
    }
};

int main(int argc, char** argv)
{
    // Handled before anything else: the child must keep the environment its parent built for it,
    // and childMain has to create its own application after the preparation.
    if (argc > 1 && qstrcmp(argv[1], kChildArgument) == 0)
        return childMain(argc, argv);
    tltest::isolateEnvironment();
    // The application must exist before the tests run, as drawsAsChosen and its data probe OpenGL
    // in this process too.
    QGuiApplication app(argc, argv);
    TestSceneGraphChoice tc;
    // Written out because this main() replaces QTEST_MAIN, which would do the same but has no room
    // for the child's branch.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_scenegraphchoice.moc"
