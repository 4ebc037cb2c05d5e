// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QSize>

class QLineEdit;
class QShowEvent;

class AudioDeviceList;

namespace Ui {
class CDefaultFileLocationsDlg;
}

// The options dialog. Its static operations bring the stored settings into force and work
// without a dialog instance: start-up calls them before any dialog exists.
//
// An instance edits the folders, the GUI scale, the output device, the default algorithm, the
// formant choice, the export type, auto play and the recent-files count. The main window keeps
// it for the run; its controls are loaded from the store each time it is shown and after each
// Cancel, so an abandoned edit never comes back and a value stored elsewhere meanwhile is shown
// (and kept by the next OK). Only OK writes the user's choices.

// The options dialog's controls scaled from its 800 x 850 design to width x height: each
// dimension of design times width / 800 (height / 850) in double precision, truncated.
void rescaleItemOptionsDialog(const QSize& design, QSize& result, int width, int height);
// Multiplies both dimensions of *size by factor in place, truncating; a null size is left alone.
void setNewSizeInOptions(double factor, QSize* size);

class CDefaultFileLocationsDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CDefaultFileLocationsDlg(QWidget* parent = nullptr);
    ~CDefaultFileLocationsDlg() override;

    // The output devices the dialog lists; null (the default) means the audio layer's.
    static void setDeviceList(const AudioDeviceList* list);
    // The audio layer's devices, which the program names at start-up; without them the dialog
    // offers the default device only.
    static void setAudioLayerDeviceList(const AudioDeviceList* list);

    // Writes the seven folder keys (creating the folders) and "app_scale_factor" = "1.00".
    static void initializeSettings();
    // setScaleFactor with the stored "app_scale_factor"; 1.0 when absent or not one of the
    // factors the options dialog offers (0.75 to 1.25). When that scale's window does not fit
    // the room the main window has on its screen (the available area less the window frame),
    // the largest listed scale whose window fits is used and stored instead.
    static void restoreUiScaleFactor();
    // scaleFactorWinInit with the stored "app_fixed_menu" (false when absent).
    static void restoreFixMenu();
    // Resizes the main window to 1200x940 times factor (single-precision product, clamped to
    // the screen's available area less the window frame, truncated), sets the QML root's
    // uiScaleFactor and invokes its onScaleFactorChanged(). Does nothing when the window lies
    // on no screen.
    static void setScaleFactor(float factor);
    // Invokes the QML root's scaleFactorWinInit(fixMenu, logical DPI / 96).
    static void scaleFactorWinInit(bool fixMenu);

    // True for the factors the GUI-scale setting may hold: 0.75 to 1.25.
    static bool isValidScaleFactor(float factor);
    // factor when its window (1200 x 940 times factor, truncated) fits room; otherwise the
    // largest of the listed factors (0.75 to 1.25 in hundredths) whose window fits, and the
    // smallest one, 0.75, when none does. An empty room fits nothing.
    static float fittingScaleFactor(float factor, const QSize& room);

    // Scales the dialog and its main buttons and boxes by the desktop's logical DPI / 192.
    void rescaleUI();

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
    // Rejects; stores nothing and puts the stored settings back into the controls.
    void onRejected(bool b);
    // Shows the defaults of the page on show; nothing is stored until OK.
    void onRestorePressed(bool b);
    // Applies the chosen GUI scale at once; stores nothing.
    void onResizeBtnOk(bool bChecked);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void chooseFolder(QLineEdit* edit, const QString& caption);
    // Sets every control from the store; absent keys show their defaults.
    void loadFromStore();

    Ui::CDefaultFileLocationsDlg* ui;
    // Restore was pressed on the paths page: OK also writes the default logs folder, which no
    // control shows.
    bool m_pathsRestored = false;
};
