// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/scenegraphchoice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Needs a current OpenGL context. A null answer from the driver becomes an empty string, which
// probeOpenGL treats as no usable context.
QString glString(QOpenGLFunctions* f, GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(f->glGetString(name));
    // Bounded: a driver string is a short line; anything longer is cut, not trusted.
    return text ? QString::fromLatin1(text, int(qstrnlen(text, 256))) : QString();
}

} // namespace

bool SceneGraphChoice::isProcessorRasterizer(const QString& renderer)
{
    // Whole words of the renderer string, so that "llvmpipe (LLVM 15.0.6, 256 bits)" and
    // "Gallium 0.4 on softpipe" match but a hardware name that merely contains the letters
    // does not; then the phrases of Mesa's classic "Software Rasterizer", Microsoft's
    // "GDI Generic" and its WARP device ("Microsoft Basic Render Driver").
    static const char* const processorWords[] = {"llvmpipe", "softpipe", "swrast", "swr"};
    static const char* const processorPhrases[]
        = {"software rasterizer", "gdi generic", "basic render driver", "software renderer"};
    static const QRegularExpression nonWord(QStringLiteral("[^a-z0-9]+"));
    const QString lower = renderer.toLower();
    // "Gallium 0.4 on softpipe" splits into gallium, 0, 4, on and softpipe, so the last word
    // matches. Lowering the case first matters because the pattern treats capitals as separators.
    const QStringList words = lower.split(nonWord, Qt::SkipEmptyParts);
    for (const char* word : processorWords) {
        if (words.contains(QLatin1String(word)))
            return true;
    }
    for (const char* phrase : processorPhrases) {
        if (lower.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}

// A variable that is set but empty still counts as the user's choice.
bool SceneGraphChoice::userChoseBackend()
{
    return qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QMLSCENE_DEVICE");
}

// Looks only at names in the device folder and loads no driver, so it can run before the
// application object exists. A device found here does not prove that OpenGL works; probeOpenGL
// tests that.
bool SceneGraphChoice::gpuDevicePresent(const QString& deviceFolder)
{
    const QDir dev(deviceFolder);
    // QDir::System is needed because device nodes are not regular files and would otherwise be
    // left out. Names such as card0 or renderD128 match; a missing dri folder gives an empty list.
    const QStringList dri = QDir(dev.filePath(QStringLiteral("dri")))
                                .entryList({QStringLiteral("card*"), QStringLiteral("renderD*")},
                                    QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    if (!dri.isEmpty())
        return true;
    for (const char* name : {"nvidia0", "nvidiactl", "dxg"}) {
        if (QFileInfo::exists(dev.filePath(QLatin1String(name))))
            return true;
    }
    return false;
}

// A context alone is not enough: one whose renderer is llvmpipe still leads to Software, as OpenGL
// would then be emulated on the processor.
SceneGraphChoice::Backend SceneGraphChoice::decide(const Probe& probe)
{
    if (!probe.contextMade || isProcessorRasterizer(probe.renderer))
        return Backend::Software;
    return Backend::OpenGL;
}

// Makes a throwaway context on an offscreen surface and reads who draws for it. Each failure
// leaves contextMade false, which decide turns into Software; the time spent is recorded in every
// case.
SceneGraphChoice::Probe SceneGraphChoice::probeOpenGL()
{
    Probe probe;
    QElapsedTimer clock;
    clock.start();
    // An offscreen surface and a context need a running QGuiApplication; without one the probe
    // reports failure instead of trying.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        probe.milliseconds = clock.nsecsElapsed() / 1e6;
        return probe;
    }
    // Declared in this order so that the context goes before its surface.
    QOffscreenSurface surface;
    QOpenGLContext context;
    // The surface takes the context's format so that the two are compatible when made current.
    surface.setFormat(context.format());
    surface.create();
    if (context.create() && surface.isValid() && context.makeCurrent(&surface)) {
        if (QOpenGLFunctions* f = context.functions()) {
            probe.renderer = glString(f, GL_RENDERER);
            probe.vendor = glString(f, GL_VENDOR);
            probe.contextMade = !probe.renderer.isEmpty();
        }
        context.doneCurrent();
    }
    probe.milliseconds = clock.nsecsElapsed() / 1e6;
    return probe;
}

namespace {
// True only while the variable is one this program set, so that afterFirstWindow never removes a
// value the user gave.
bool g_setGlIntegration = false;
}

// Has to run before the platform plugin reads the variable. With no graphics device and no choice
// by the user, it turns off the plugin's OpenGL integration; applyBeforeFirstWindow then picks
// Software by the same device test. Returns true only when the variable was set, and
// afterFirstWindow has to follow to remove it.
bool SceneGraphChoice::prepareBeforeApplication(const QString& deviceFolder)
{
    if (userChoseBackend() || qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION") || gpuDevicePresent(deviceFolder))
        return false;
    g_setGlIntegration = qputenv("QT_XCB_GL_INTEGRATION", "none");
    return g_setGlIntegration;
}

void SceneGraphChoice::afterFirstWindow()
{
    if (g_setGlIntegration) {
        // The platform has read it (it does so when it makes the first window); the programs this
        // one starts choose for themselves.
        qunsetenv("QT_XCB_GL_INTEGRATION");
        g_setGlIntegration = false;
    }
}

// Decides once and returns the same answer on later calls. The user's environment comes first,
// then the cheap device check, and the costlier OpenGL probe runs only if both leave the question
// open. Qt takes a scene graph backend only before the first Quick window is made, so a later
// first call would be too late. The statics are not locked; keep calls on the GUI thread.
SceneGraphChoice::Backend SceneGraphChoice::applyBeforeFirstWindow()
{
    static bool decided = false;
    static Backend chosen = Backend::UserSetting;
    if (decided)
        return chosen;
    decided = true;
    if (userChoseBackend()) {
        chosen = Backend::UserSetting;
        QStringList settings;
        for (const char* variable : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE"}) {
            if (qEnvironmentVariableIsSet(variable))
                settings << QStringLiteral("%1=\"%2\"").arg(QLatin1String(variable), qEnvironmentVariable(variable));
        }
        qInfo("Tunelance: scene graph: as set in the environment (%s; empty is Qt's default, OpenGL)",
            qPrintable(settings.join(QStringLiteral(", "))));
        return chosen;
    }
    if (!gpuDevicePresent()) {
        chosen = Backend::Software;
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        qInfo("Tunelance: scene graph: software (no graphics device in /dev: OpenGL could only run on the processor)");
        return chosen;
    }
    const Probe probe = probeOpenGL();
    chosen = decide(probe);
    // For OpenGL nothing is set, which leaves Qt's own default in force.
    if (chosen == Backend::Software)
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    // Tests the probe rather than the choice: with llvmpipe a context was made, so the line names
    // that renderer although the choice is software.
    if (probe.contextMade) {
        qInfo("Tunelance: scene graph: %s (OpenGL renderer \"%s\", vendor \"%s\"; asked in %.1f ms)", name(chosen),
            qPrintable(probe.renderer), qPrintable(probe.vendor), probe.milliseconds);
    } else {
        qInfo("Tunelance: scene graph: %s (no OpenGL context could be made; asked in %.1f ms)", name(chosen),
            probe.milliseconds);
    }
    return chosen;
}

const char* SceneGraphChoice::name(Backend backend)
{
    switch (backend) {
    case Backend::UserSetting:
        return "as set in the environment";
    case Backend::OpenGL:
        return "OpenGL";
    case Backend::Software:
        return "software";
    }
    // Reached only by a value outside the enumeration; without a default case, a compiler can warn
    // about an enumerator not handled above.
    return "?";
}
