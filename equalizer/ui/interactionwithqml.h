// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

class QComboBox;
class QPushButton;
class QQuickWidget;
class QSettings;

// Hosts a QML scene inside a widget dialog: creates the quick widget as a child of the
// dialog, loads the scene, selects its state, hands the root its scale, platform, font size
// and size, and is the one road by which the dialog writes values into the scene. The scene's
// signals are connected by the owner itself. Never shown itself. Placed in a window that shows
// QML (a QQuickWidget among parentWidget and its ancestors), the scene runs in that window's
// engine, which must outlive the quick widget; otherwise the quick widget makes its own.
class InteractionWithQML : public QWidget
{
    Q_OBJECT
public:
    struct initializationStruct
    {
        QWidget* parentWidget = nullptr;   // contains the quick widget
        QWidget* geometryWidget = nullptr; // whose size the quick widget takes
        QString state;                     // scene state to select; empty: the default
        QUrl source;                       // the scene's resource URL
    };

    InteractionWithQML();
    ~InteractionWithQML() override;

    // Builds and shows the scene; call once. When the scene cannot be loaded the root (and
    // the parameter object) stay null, every later write is dropped and a warning is logged.
    void initQML(const initializationStruct& init);

    // Element "params": sets the parameter object's property `name`. A value name among
    // "value", "def", "max", "min": emitted as signalToQML. Anything else: sets the parameter
    // object's property element + "_" + name.
    void sendBackendSignal(const QString& element, const QString& name, const QVariant& value, bool emitFlag);

    // Fits the quick widget to geometryWidget and tells the scene its size.
    void setGeometry();
    // fontSizeDEF = trunc(trunc(10 / dpiFactor) * scaleFactor), dpiFactor = logical DPI / 96.
    void setCorrectFontSize();
    static int fontSizeFor(double logicalDpi, double scale);
    void setWidgetFocus();

    // Window scaling (kept for owners that want it; the equalizer does not start it).
    void scaleFactorInit(const QSize& base, QSettings* settings);
    void scaleFactorInit(const QSize& base);
    void scaleFactorInitTab(QComboBox* combo, QPushButton* button, double step);
    void setHeight(int height);
    void getWindowState(Qt::WindowStates states);

    QObject* rootObject = nullptr;
    QObject* paramObject = nullptr;
    double scaleFactor = 1.0;
    QWidget* parentWidget = nullptr;
    QWidget* geometryWidget = nullptr;
    QString state;
    QUrl source;
    QQuickWidget* quickWidget = nullptr;
    QComboBox* scaleCombo = nullptr;
    QStringList forwardedNames;
    QSize baseSize;
    double maxScaleFactor = 9.0;
    double minScaleFactor = 0.75;
    bool isMaximized = false;
    QSettings* scaleSettings = nullptr;

signals:
    void signalToQML(QString element, QString name, QVariant value, bool emitFlag);

public slots:
    void scaleFactorResizeWindow(double factor);
    void scaleFactorResizeClick(bool checked);
    void scaleFactorResizeWindow();

private:
    double storedScaleFactor() const;
    double clampedScale(double f) const;
    void scaleFactorApply(double factor, bool force);
    void scaleFactorUpdate(double factor, bool force);
    void setSize(const QSize& size);
    void putInCenter();
    QRect availableGeometry() const;

    double m_currentScale = 1.0;
    // The quick widget is a child of the owner's dialog and may go with it first.
    QPointer<QQuickWidget> m_quickGuard;
    QPushButton* m_scaleButton = nullptr;
};
