// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Which scene graph draws the program's Qt Quick views. Qt's default, OpenGL, is right on a real
// GPU; where the only OpenGL is a rasterizer running on the processor (Mesa's llvmpipe under Xvfb,
// a virtual machine, a remote desktop) Qt Quick's own software renderer draws the same scene with
// a fraction of the processor time and memory. The user's own setting (QT_QUICK_BACKEND or
// QMLSCENE_DEVICE in the environment, even an empty one) always wins.
class SceneGraphChoice
{
public:
    enum class Backend {
        UserSetting, // the environment names the scene graph: Qt's choice is left alone
        OpenGL,      // a hardware OpenGL driver: Qt's default stays
        Software,    // a processor rasterizer or no usable OpenGL: Qt Quick's software renderer
    };

    // What the OpenGL driver says about itself; contextMade is false when no context could be
    // created or made current (the strings are then empty).
    struct Probe
    {
        bool contextMade = false;
        QString renderer;        // GL_RENDERER
        QString vendor;          // GL_VENDOR
        double milliseconds = 0; // what asking cost
    };

    // True when the driver's GL_RENDERER names a rasterizer that runs on the processor: Mesa's
    // llvmpipe, softpipe, swrast, OpenSWR and classic "Software Rasterizer", Microsoft's
    // "GDI Generic" and "Basic Render Driver".
    static bool isProcessorRasterizer(const QString& renderer);

    // True when QT_QUICK_BACKEND or QMLSCENE_DEVICE is set, empty or not (empty asks for Qt's
    // default).
    static bool userChoseBackend();

    // True when deviceFolder ("/dev") holds a graphics device a hardware OpenGL driver could
    // use: a DRM card or render node (dri/card*, dri/renderD*), an NVIDIA device (nvidia0,
    // nvidiactl) or WSL's GPU (dxg). Without one, every OpenGL on the machine runs on the
    // processor, and asking the driver (which loads it, hundreds of milliseconds with Mesa's
    // llvmpipe) is left out.
    static bool gpuDevicePresent(const QString& deviceFolder = QStringLiteral("/dev"));

    // The choice for a probe when the user has not chosen.
    static Backend decide(const Probe& probe);

    // Creates an OpenGL context on an offscreen surface, reads the driver's strings and releases
    // both again. Needs the QGuiApplication.
    static Probe probeOpenGL();

    // Before the application object: when the user has not chosen and the machine has no graphics
    // device, tells Qt's X11 platform to leave OpenGL out (QT_XCB_GL_INTEGRATION=none, unless the
    // user set that variable), so the OpenGL driver (tens of megabytes, a few hundred
    // milliseconds with llvmpipe) is never loaded. Returns true when it did.
    static bool prepareBeforeApplication(const QString& deviceFolder = QStringLiteral("/dev"));
    // Once the first window is shown (the platform reads the setting then): takes what
    // prepareBeforeApplication() set back out of the environment, so the programs this one starts
    // do not inherit it.
    static void afterFirstWindow();

    // Once, after the application object exists and before the first Qt Quick window or widget:
    // decides (without a GPU device: software at once; otherwise from the probe), sets Qt Quick's backend when the choice is Software and logs the choice at info
    // level. Later calls return the first decision and change nothing.
    static Backend applyBeforeFirstWindow();

    static const char* name(Backend backend);
};
