// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QQuickWidget>
#include <QVariant>

class AboutDialog;
class CDefaultFileLocationsDlg;
class CDRipDialog;
class WindowsBehindPanel;

// The main window: shows "qrc:/main.qml", connects itself to the QML root, sizes itself on
// the panels' collapse messages and carries out the frame's own menu actions.
class QuickWidget : public QQuickWidget
{
    Q_OBJECT
    Q_PROPERTY(bool maximized READ isMaximized NOTIFY maximizedChanged)

public:
    explicit QuickWidget(QWidget* parent = nullptr);
    ~QuickWidget() override;

    // Connects the root's uiElementUsed, sigSetMaxHeight and sigSetMainWindowSize signals and
    // writes the root properties screenHeight, screenWidth and defScaleWin2. Without a root
    // object (main.qml failed to load) it connects and writes nothing.
    void connectObjects();

    // The QML root found by connectObjects(); null before and when main.qml failed to load.
    QObject* root() const { return m_root; }

    void initValuesInQML() { }

    // The frame's dialogs, each built on first use with this window as parent and kept for the
    // run: the About box is shown without waiting, the options dialog runs modally.
    void aboutDialogShow();
    void optionsDialogShow();
    void diskRipShow();

signals:
    void maximizedChanged();
    void sigClose();

public slots:
    void onSetMaxHeight(int h, int colapsed);
    void onSetMainWindowSize(int w, int h, int colapsed);
    void on_actionFromQML(QString elementName, QVariant param);

    // Keeps the window, with the frame the window manager gave it, inside its screen's work
    // area: a window taller than that room steps its GUI scale down until it fits, and a frame
    // reaching past an edge is moved back in. Start-up sizes the window before the frame is
    // known; this runs once the window manager has framed the shown window.
    void fitIntoWorkArea();

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void startUpdater();

    bool m_fitPending = true; // the frame has not been fitted into the work area yet

    QObject* m_root = nullptr;
    CDefaultFileLocationsDlg* m_optionsDlg = nullptr;
    AboutDialog* m_aboutDlg = nullptr;
    CDRipDialog* m_ripDlg = nullptr;
    WindowsBehindPanel* m_behindPanel = nullptr; // this window's others, behind a progress panel
};

// The main window; null until start-up has shown it and stored it here (and again after
// shutdown). The parent of the program's dialogs and message boxes.
QuickWidget* mainWindow();
void setMainWindow(QuickWidget* window);

// The main view's root object (main.qml's root item), through the main window; null before
// start-up has shown the window. The one way the subsystems reach the main view.
QObject* mainViewRoot();
