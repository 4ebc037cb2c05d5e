// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QSize>

class QLineEdit;

class AudioDeviceList;

namespace Ui {
class CDefaultFileLocationsDlg;
}

// The options dialog. Its static operations bring the stored settings into force and work
// without a dialog instance: start-up calls them before any dialog exists.
//
// An instance edits the folders, the GUI scale, the output device, the default algorithm and
// export type, auto play and the recent-files count. Its controls are loaded from the store
// once, when it is built; the main window keeps it for the run.
class CDefaultFileLocationsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CDefaultFileLocationsDlg(QWidget* parent = nullptr);
    ~CDefaultFileLocationsDlg() override;

    // Writes the seven folder keys (creating the folders) and "app_scale_factor" = "1.00".
    // The output devices the dialog lists; null (the default) means the audio layer's.
    static void setDeviceList(const AudioDeviceList* list);

    static void initializeSettings();
    // setScaleFactor with the stored "app_scale_factor"; 1.0 when absent or not one of the
    // factors the options dialog offers (0.75 to 1.25). When that scale's window does not fit
    // the room the main window has on its screen (the available area less the window frame),
    // the largest listed scale whose window fits is used and stored instead.
    static void restoreUiScaleFactor();
    // scaleFactorWinInit with the stored "app_fixed_menu" (false when absent).
    static void restoreFixMenu();
    // Resizes the main window to 1200x940 times factor (single-precision product, clamped to
    // the screen's available area, truncated), sets the QML root's uiScaleFactor and invokes
    // its onScaleFactorChanged(). Does nothing when the window lies on no screen.
    static void setScaleFactor(float factor);
    // Invokes the QML root's scaleFactorWinInit(fixMenu, logical DPI / 96).
    static void scaleFactorWinInit(bool fixMenu);

    // True for the factors the GUI-scale setting may hold: 0.75 to 1.25.
    static bool isValidScaleFactor(float factor);
    // factor when its window (1200 x 940 times factor, truncated) fits room; otherwise the
    // largest of the listed factors (0.75 to 1.25 in hundredths) whose window fits, and the
    // smallest one, 0.75, when none does. An empty room fits nothing.
    static float fittingScaleFactor(float factor, const QSize& room);

public slots:
    // Folder choosers, one per path block; nothing is stored until OK.
    void onOpenMediaLocation(bool b);
    void onExportMediaLocation(bool b);
    void onRipMediaLocation(bool b);
    void onPlMediaLocation(bool b);
    void onCrashMediaLocation(bool b);
    void onTempMediaLocation(bool b);
    // Stores the settings and accepts.
    void onAccepted(bool b);
    // Rejects; stores nothing.
    void onRejected(bool b);
    // Restores the defaults of the page on show.
    void onRestorePressed(bool b);
    // Applies the chosen GUI scale at once; stores nothing.
    void onResizeBtnOk(bool bChecked);

private:
    void chooseFolder(QLineEdit* edit, const QString& caption);

    Ui::CDefaultFileLocationsDlg* ui;
};
