// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "equalizer/base/eqprobanddata.h"
#include "equalizer/base/tl_preset_data.h"
#include "equalizer/eqsound.h"
#include "equalizer/ui/eqbandstate.h"
#include "equalizer/ui/eqpresetlibrary.h"
#include "platform/bass/bass.h"

#include <QDialog>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

class InteractionWithQML;

// Shows a critical box titled "Error": text, a line break and the audio layer's last error code.
void Error(const char* text);
class QMenu;
class Ui_EQDlg;

// The 31-band stereo equalizer window "Professional EQ". Its whole area is the QML panel
// "qrc:/eq.qml". It drives the equalizer's sound (EqSound: the live and export effects, the
// applied values, the bypass state) from the panel, keeps the panel in step with it, and owns
// the preset library kept in the configuration file.
//
// Gains are in dB as the panel shows them; a band's filter gets half the shown gain.
// Everything runs on the GUI thread except applyEQLevelDataForExport (export thread).
class EQDlg : public QDialog
{
    Q_OBJECT
public:
    // With sound the dialog drives that one (it must outlive the dialog); without, it owns one.
    explicit EQDlg(QWidget* parent = nullptr, EqSound* sound = nullptr);
    ~EQDlg() override;

    EqSound* sound() const { return m_bands.sound(); }

    // ---- sound (forwarded to sound()) ---------------------------------------------------------
    // Sets the live effects up anew on stream, all flat; applied values 0. With zeroAll also
    // zeroes the live setting, the panel and (through preampChanged) the level sliders.
    void resetEqualizerFX(HSTREAM stream, bool zeroAll);
    bool isInitialized() const;
    // Brings the live effects, the applied values and the live setting to setting; tells the
    // panel; emits preampChanged when anything changed.
    void changePreset(TL_PRESET_DATA& setting);
    void setZeroSliders();
    // Re-applies the applied values to the live effects under the current bypass state.
    void eqByPass_ValueChanged();
    void applyLiveLeftPreamp(double dB);
    void applyLiveRightPreamp(double dB);
    void applyLiveLeftEQParam(int band, double dB);
    void applyLiveRightEQParam(int band, double dB);
    // Export thread: sets the export effects up on stream from the live setting and the
    // bypass state as they were last set on the GUI thread.
    void applyEQLevelDataForExport(HSTREAM stream);
    void applyEQLevelDataForExport(HSTREAM stream, TL_PRESET_DATA& setting);
    // Adds 31 parametric EQ effects (DirectX style) to stream, keeping no handles.
    void applyCurrentEQSettings(HSTREAM stream);

    // ---- presets -----------------------------------------------------------------------------
    // Replaces target (null: the dialog's own list) with the stored presets; with refreshPanel
    // the panel's list is reset first and filled afterwards.
    void loadPresets(QVector<TL_PRESET_DATA>* target, bool refreshPanel);
    // Replaces the stored presets with source. With refreshSelected the selected user preset
    // of the dialog's own list first takes the applied values.
    // Writes source to the configuration file; a failed write is shown (naming the file and
    // the reason) and gives false, the file staying as it was.
    bool savePresets(QVector<TL_PRESET_DATA>* source, bool refreshSelected);
    void activatePresetItemFromQML(int index, bool tellPanel);
    QStringList getPresetNames() const;
    void changedPresetsInQML(const QString& ignored, const QString& name);
    void clickedInNewPreset();
    void clickedInDeletePreset(const QVariant& panelText);
    void clickedInUpdatePreset(const QVariant& panelText);
    void createShowHideActions();
    void setPresetsToQML();
    void deleteAllPresetsFromQML();

    // ---- helpers -----------------------------------------------------------------------------
    void sendBackendSignalToQML(const QString& element, const QString& name, const QVariant& value, bool emitFlag);
    // "error", "warning", "information": a critical, warning or information box with OK.
    virtual void showMessageBox(const QString& kind, const QString& title, const QString& text);
    // No preset selected, rows linked; the sound's bypass off and its stream forgotten.
    void initVariables();
    void resizeWindow(int width, int height);
    static int getPresetIndexFromName(const QVector<TL_PRESET_DATA>& presets, const QString& name);
    void getPresetDataFromName(const QString& name, TL_PRESET_DATA* target) const;
    void userOpenNewFile();

    // Read access for the owner and tests.
    const QVector<TL_PRESET_DATA>& presets() const { return m_library.presets(); }
    const double* appliedValues() const { return sound()->appliedValues(); }
    int selectedPreset() const { return m_library.selected(); }
    bool isLinked() const { return m_bands.isLinked(); }
    bool isBypassed() const { return sound()->isBypassed(); }
    QObject* qmlRoot() const { return m_qmlRoot; }
    InteractionWithQML* qmlHost() const { return m_qml; }
    QMenu* popupMenu() const { return m_popupMenu; }
    QMenu* showHideMenu() const { return m_showHideMenu; }

signals:
    void preampChanged();

public slots:
    void clickedInQML(QString element);
    void newValueInQML(QString element, QString name, QVariant value);
    void keyPressedInQML(bool action, int code, int modifiers);
    void mousePressedInQML(int x, int y);
    void slotAscendingClicked();
    void slotDescendingClicked();
    void slotResetClicked();
    void slotShowAllButtonClicked();
    void slotPresetShowHideClicked(bool state);
    void slotCategoryClicked();
    void slotHelpClicked();
    void onScaleFactorChanged(double f);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // Seams for the modal questions (tests replace them).
    virtual QString askPresetName(bool* ok);
    virtual bool askDeleteQuestion(const QString& title, const QString& text);
    // Runs the category dialog modally; true when it was accepted (it stored the choice).
    virtual bool runCategoryDialog();
    // Whether a right click at pos (dialog pixels) lies on the preset list.
    bool isInPresetListArea(const QPoint& pos) const;

private:
    void newSliderValueInQML(const QString& sliderName, const QString& channel, double value);
    void setWindowSize(int heightAtScale1);
    void reselectLivePreset();
    void updateTitle();

    void initDialogVariables();

    Ui_EQDlg* m_ui = nullptr;
    EqBandState m_bands;
    EqPresetLibrary m_library;
    InteractionWithQML* m_qml = nullptr;
    QObject* m_qmlRoot = nullptr;
    QMenu* m_popupMenu = nullptr;
    QMenu* m_showHideMenu = nullptr;
    bool m_scaleConnected = false;
    double m_scaleFactor = 1.0;
};
