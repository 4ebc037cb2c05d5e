#pragma once

#include "equalizer/base/eqprobanddata.h"
#include "equalizer/base/tl_preset_data.h"
#include "platform/bass/bass.h"

#include <QDialog>
#include <QMutex>
#include <QStringList>
#include <QVariant>
#include <QVector>

class InteractionWithQML;

// Shows a critical box titled "Error": text, a line break and the audio layer's last error code.
void Error(const char* text);
class QMenu;
class Ui_EQDlg;

// The 31-band stereo equalizer window "Professional EQ". Its whole area is the QML panel
// "qrc:/eq.qml". It owns the equalizer's sound (a live set of effects on the playback stream
// and an export set on the export stream: per channel one volume effect, the preamp, and one
// 31-band peaking EQ) and the preset library kept in the configuration file, and it keeps the
// live setting g_tlEQPreset, the effects and its applied values in step.
//
// Gains are in dB as the panel shows them; a band's filter gets half the shown gain.
// Everything runs on the GUI thread except applyEQLevelDataForExport (export thread).
class EQDlg : public QDialog
{
    Q_OBJECT
public:
    explicit EQDlg(QWidget* parent = nullptr);
    ~EQDlg() override;

    // ---- sound -------------------------------------------------------------------------------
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
    void savePresets(QVector<TL_PRESET_DATA>* source, bool refreshSelected);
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
    void initVariables();
    void resizeWindow(int width, int height);
    static int getPresetIndexFromName(const QVector<TL_PRESET_DATA>& presets, const QString& name);
    void getPresetDataFromName(const QString& name, TL_PRESET_DATA* target) const;
    void userOpenNewFile();

    // Read access for the owner and tests.
    const QVector<TL_PRESET_DATA>& presets() const { return m_presets; }
    const double* appliedValues() const { return m_appliedValues; }
    int selectedPreset() const { return m_selectedPreset; }
    bool isLinked() const { return m_linked; }
    bool isBypassed() const { return m_bypass; }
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

    // One value of the live setting changed live: applied value, live setting, effect.
    void changeValueLive(int index, double dB);
    void setLivePreamp(HFX fx, int channel, double dB);
    void setLiveBand(HFX fx, int band, double dB, bool logFailure);
    // Copies the live setting's gains and the bypass state for the export thread.
    void refreshExportSnapshot();

    Ui_EQDlg* m_ui = nullptr;
    HSTREAM m_stream = 0;
    HFX m_fxEqLeft = 0;
    HFX m_fxEqRight = 0;
    HFX m_fxVolumeLeft = 0;
    HFX m_fxVolumeRight = 0;
    HFX m_exportFxVolumeLeft = 0;
    HFX m_exportFxVolumeRight = 0;
    HFX m_exportFxEqLeft = 0;
    HFX m_exportFxEqRight = 0;
    QVector<TL_PRESET_DATA> m_presets;
    QStringList m_sliderNames;
    double m_appliedValues[TL_PRESET_DATA::kValueCount] = {};
    bool m_linked = true;
    bool m_bypass = false;
    int m_selectedPreset = -1;
    InteractionWithQML* m_qml = nullptr;
    QObject* m_qmlRoot = nullptr;
    QMenu* m_popupMenu = nullptr;
    QMenu* m_showHideMenu = nullptr;
    QVector<TL_EQPRO_PRESET_CATEGORIES*> m_categories;
    bool m_scaleConnected = false;
    double m_scaleFactor = 1.0;

    // What the export thread reads: the live setting's gains and the bypass state, copied
    // on the GUI thread whenever they change.
    mutable QMutex m_exportLock;
    double m_exportValues[TL_PRESET_DATA::kValueCount] = {};
    bool m_exportBypass = false;
};
