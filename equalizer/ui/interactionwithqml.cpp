// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/ui/interactionwithqml.h"
#include "app/ui/qmlbinding.h"

#include "base/settingskeys.h"

#include <QComboBox>
#include <QDebug>
#include <QGuiApplication>
#include <QInputDialog>
#include <QPushButton>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QSettings>

#include <cmath>

namespace {
// Only the pointer is kept, so the string behind ConfigKey::eqScaleFactor has to stay alive as
// long as this code uses the key.
const char* const kScaleKey = ConfigKey::eqScaleFactor.latin1();
constexpr int kScaleExtraHeight = 164; // room for the title bar and dock when sizing the scale limit

// The QML engine of the window a panel is placed in (the nearest widget from parent up that
// shows QML); null when none does, and the panel makes its own. A second engine costs its own
// start-up, memory and teardown when the program quits.
QQmlEngine* windowEngine(QWidget* parent)
{
    // The walk starts at parent itself, so a parent that is a QQuickWidget lends its own engine; a
    // null parent skips the loop and gives null.
    for (QWidget* w = parent; w; w = w->parentWidget()) {
        if (auto* view = qobject_cast<QQuickWidget*>(w))
            return view->engine();
    }
    return nullptr;
}

} // namespace

// The (-1, -1) size is invalid on purpose: scaleFactorApply returns at once until scaleFactorInit
// has supplied a real base size.
InteractionWithQML::InteractionWithQML()
    : forwardedNames({QStringLiteral("value"), QStringLiteral("def"), QStringLiteral("max"), QStringLiteral("min")})
    , baseSize(-1, -1)
{ }

InteractionWithQML::~InteractionWithQML()
{
    // The guard turns null when the owner's dialog has already destroyed the quick widget, and
    // deleting null does nothing. The plain quickWidget pointer would still hold the old address
    // and be deleted twice.
    delete m_quickGuard.data();
}

void InteractionWithQML::initQML(const initializationStruct& init)
{
    parentWidget = init.parentWidget;
    geometryWidget = init.geometryWidget;
    state = init.state;
    source = init.source;

    quickWidget = new QQuickWidget(windowEngine(parentWidget), parentWidget);
    m_quickGuard = quickWidget;
    quickWidget->setResizeMode(QQuickWidget::SizeRootObjectToView);
    quickWidget->setSource(source);
    // Load errors are only logged here; the test for a null root below is what ends the set-up.
    if (quickWidget->status() == QQuickWidget::Error) {
        for (const QQmlError& e : quickWidget->errors())
            qWarning() << "QML scene" << source << ":" << e.toString();
    }
    rootObject = quickWidget->rootObject();
    if (!rootObject) {
        qWarning() << "QML scene" << source << "has no root object";
        return;
    }
    // The search goes by objectName through the whole tree below the root. Without a match the
    // rest of the set-up goes on, and only writes to the parameter object are dropped.
    paramObject = rootObject->findChild<QObject*>(QStringLiteral("param"));
    if (!paramObject)
        qWarning() << "QML scene" << source << "has no parameter object \"param\"";
    if (!state.isEmpty())
        rootObject->setProperty("state", state);
    rootObject->setProperty("defScale", scaleFactor);
    // The scene maps modifier keys the macOS way when this is true; we build for Linux.
    rootObject->setProperty("isOSX", false);
    // These calls write to rootObject and quickWidget, so they have to come after both are set.
    setWidgetFocus();
    setGeometry();
    setCorrectFontSize();
    // Only the "TL" state gets this connection, so in other states the value names that
    // sendBackendSignal emits do not reach the scene by this route. The string form is needed
    // because valueFromBackend is declared in QML and is looked up at run time; a changed
    // signature fails with a warning, not a compile error.
    if (state == QLatin1String("TL")) {
        connect(this, SIGNAL(signalToQML(QString, QString, QVariant, bool)), rootObject,
            SIGNAL(valueFromBackend(QString, QString, QVariant, bool)));
    }
    quickWidget->show();
}

void InteractionWithQML::sendBackendSignal(
    const QString& element, const QString& name, const QVariant& value, bool emitFlag)
{
    // Tested before the value names, so element "params" with name "value" sets a property and
    // emits nothing.
    if (element == QLatin1String("params")) {
        if (paramObject)
            paramObject->setProperty(name.toLatin1().constData(), value);
        return;
    }
    if (forwardedNames.contains(name)) {
        emit signalToQML(element, name, value, emitFlag);
        return;
    }
    // For example, element "equalizer" with name "params" sets the property "equalizer_params".
    // emitFlag plays no part on this path.
    if (paramObject)
        paramObject->setProperty((element + QLatin1Char('_') + name).toLatin1().constData(), value);
}

void InteractionWithQML::setGeometry()
{
    if (!quickWidget || !geometryWidget)
        return;
    quickWidget->setGeometry(0, 0, geometryWidget->width(), geometryWidget->height());
    // The size is also written directly, because a widget that is still hidden, as during initQML,
    // gets its resize event only when it is shown.
    if (rootObject) {
        rootObject->setProperty("width", quickWidget->width());
        rootObject->setProperty("height", quickWidget->height());
    }
}

int InteractionWithQML::fontSizeFor(double logicalDpi, double scale)
{
    double factor = logicalDpi / 96.0;
    // A logical DPI of 0 would otherwise divide by zero below.
    if (logicalDpi == 96.0 || factor == 0.0)
        factor = 1.0;
    // Both truncations count. At 144 DPI and scale 1.5 the factor is 1.5, 10 / 1.5 becomes 6, and
    // 6 * 1.5 gives 9, where a single truncation at the end would not lose the fraction first.
    return static_cast<int>(std::trunc(std::trunc(10.0 / factor) * scale));
}

void InteractionWithQML::setCorrectFontSize()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen 96 DPI is assumed, so the font size depends on the scale alone.
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    if (rootObject)
        rootObject->setProperty("fontSizeDEF", fontSizeFor(dpi, scaleFactor));
}

void InteractionWithQML::setWidgetFocus()
{
    if (!quickWidget)
        return;
    quickWidget->setFocus(Qt::OtherFocusReason);
    quickWidget->setFocusPolicy(Qt::StrongFocus);
}

// ---- window scaling ------------------------------------------------------------------------------

QRect InteractionWithQML::availableGeometry() const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
}

double InteractionWithQML::clampedScale(double f) const
{
    // An out-of-range factor falls back to 1.0 and not to the nearest limit: with a minimum of
    // 0.75, 0.5 gives 1.0. scaleFactorResizeWindow, by contrast, moves to the limit.
    if (f < minScaleFactor || f == 0.0 || f > maxScaleFactor)
        return 1.0;
    return f;
}

double InteractionWithQML::storedScaleFactor() const
{
    if (!scaleSettings)
        return 1.0;
    // Stored text that is not a number converts to 0, which clampedScale turns into 1.0.
    return clampedScale(scaleSettings->value(QLatin1String(kScaleKey), 1.0).toDouble());
}

void InteractionWithQML::scaleFactorInit(const QSize& base, QSettings* settings)
{
    // Set before the other overload runs, since that one reads the stored factor through it. The
    // settings object is borrowed and must outlive this one.
    scaleSettings = settings;
    scaleFactorInit(base);
}

void InteractionWithQML::scaleFactorInit(const QSize& base)
{
    static const QmlBinding kScaleBinding[] = {{"", "changeScaleFactor(double)", "scaleFactorResizeWindow(double)"}};
    // The scene's scale request is bound only when a root exists, so initQML has to come first.
    if (rootObject)
        bindQml(rootObject, kScaleBinding, this, "InteractionWithQML");
    baseSize = base;
    const double factor = storedScaleFactor();
    const int height = availableGeometry().height();
    // Rounds down to steps of 0.02 so the scaled window still fits. With 1040 available and a base
    // height of 286, 1040 / 450 is 2.311, times 50 is 115.6, cut to 115, which gives 2.30.
    maxScaleFactor = std::floor(static_cast<double>(height) / (base.height() + kScaleExtraHeight) * 50.0) / 50.0;
    if (parentWidget)
        parentWidget->setMinimumSize(base);
    // Forced, because a factor of 1.0 equals the initial m_currentScale and would otherwise never
    // be sent to the scene.
    scaleFactorApply(factor, true);
}

void InteractionWithQML::scaleFactorApply(double factor, bool force)
{
    if (!baseSize.isValid())
        return;
    const QSize scaled(static_cast<int>(baseSize.width() * factor), static_cast<int>(baseSize.height() * factor));
    // The minimum changes before the size: when shrinking, the old larger minimum would hold back
    // a resize of the same widget.
    if (parentWidget)
        parentWidget->setMinimumSize(scaled);
    setSize(scaled);
    scaleFactorUpdate(factor, force);
    // Centring comes last because it works from the size the widget has by then.
    putInCenter();
}

void InteractionWithQML::scaleFactorUpdate(double factor, bool force)
{
    if (factor == m_currentScale && !force)
        return;
    m_currentScale = factor;
    // m_currentScale serves to detect a change, while scaleFactor is what the font size is
    // computed from; the two have to move together.
    scaleFactor = factor;
    if (scaleSettings)
        scaleSettings->setValue(QLatin1String(kScaleKey), clampedScale(factor));
    if (rootObject)
        rootObject->setProperty("defScale", factor);
    if (paramObject)
        paramObject->setProperty("defaultMinumumHeight", static_cast<int>(baseSize.height() * factor));
    // Runs after scaleFactor is updated, as the font size is derived from it.
    setCorrectFontSize();
}

void InteractionWithQML::setSize(const QSize& size)
{
    if (isMaximized || !geometryWidget)
        return;
    const QRect avail = availableGeometry();
    geometryWidget->resize(std::min(size.width(), avail.width()), std::min(size.height(), avail.height()));
    setGeometry();
}

void InteractionWithQML::putInCenter()
{
    if (isMaximized || !geometryWidget)
        return;
    const QRect avail = availableGeometry();
    // A quarter of the free height goes above the window: 1040 available and a height of 600 put
    // it at y = 110.
    geometryWidget->move(
        (avail.width() - geometryWidget->width()) / 2, (avail.height() - geometryWidget->height()) / 4);
}

void InteractionWithQML::scaleFactorInitTab(QComboBox* combo, QPushButton* button, double step)
{
    scaleCombo = combo;
    m_scaleButton = button;
    // A step of zero or less would keep the loop below from ending.
    if (!combo || step <= 0.0)
        return;
    combo->clear();
    // The small tolerance keeps the last entry when repeated adding drifts just past the limit.
    // Steps of 0.25 up to 2.30 list 0.75 to 2.25, seven entries.
    for (double f = minScaleFactor; f <= maxScaleFactor + 1e-9; f += step) {
        combo->addItem(QString::number(f, 'f', 2));
        if (std::fabs(f - m_currentScale) < 1e-9)
            combo->setCurrentIndex(combo->count() - 1);
    }
    if (button)
        connect(button, &QPushButton::clicked, this, &InteractionWithQML::scaleFactorResizeClick);
}

void InteractionWithQML::scaleFactorResizeClick(bool)
{
    if (scaleCombo)
        scaleFactorResizeWindow(scaleCombo->currentText().toDouble());
}

void InteractionWithQML::scaleFactorResizeWindow(double factor)
{
    // Zero is also what text that is not a number converts to, so it means the normal size here
    // and not the minimum.
    if (factor == 0.0)
        factor = 1.0;
    factor = std::max(minScaleFactor, std::min(maxScaleFactor, factor));
    if (factor != m_currentScale)
        scaleFactorApply(factor, false);
}

void InteractionWithQML::scaleFactorResizeWindow()
{
    bool ok = false;
    // The dialog accepts 0 to 100; the overload called below narrows the answer to the allowed
    // range.
    const double f = QInputDialog::getDouble(
        parentWidget, QStringLiteral("%%"), QStringLiteral("scale factor:"), m_currentScale, 0.0, 100.0, 2, &ok);
    if (ok)
        scaleFactorResizeWindow(f);
}

void InteractionWithQML::setHeight(int height)
{
    if (isMaximized || !geometryWidget)
        return;
    const QRect avail = availableGeometry();
    height = std::min(height, avail.height());
    const int before = geometryWidget->height();
    // Lowered or raised before the resize, since an old larger minimum would block a smaller
    // height.
    geometryWidget->setMinimumHeight(height);
    geometryWidget->resize(geometryWidget->width(), height);
    setGeometry();
    // Only growth moves the window, leaving a third of the free height above it; x stays as it
    // was.
    if (height > before)
        geometryWidget->move(geometryWidget->x(), (avail.height() - height) / 3);
}

void InteractionWithQML::getWindowState(Qt::WindowStates states)
{
    // An exact match: maximized combined with another flag, such as minimized, counts as not
    // maximized.
    const bool maximized = states == Qt::WindowMaximized;
    if (maximized == isMaximized)
        return;
    // While this is set, setSize, putInCenter and setHeight leave the window's geometry alone.
    isMaximized = maximized;
    if (paramObject)
        paramObject->setProperty("isMainWindowMaximized", maximized);
}
