// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "equalizer/base/tl_preset_data.h"
#include "platform/bass/bass.h"

#include <QDialog>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

class InteractionWithQML;
class Ui_StandardEQDlg;

// A nine-band equalizer "Standard EQ" (80 Hz .. 16 kHz, parametric EQ effects) that shows the
// equalizer panel in its nine-band layout and keeps its presets in the configuration-file group
// "EQPresets". Its nine gains live in the first nine left-band values of a preset record.
class StandardEQDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kBands = 9;

    explicit StandardEQDlg(QWidget* parent = nullptr);
    ~StandardEQDlg() override;

    void resetEqualizerFX(HSTREAM stream, bool zeroAll);
    void changePreset(TL_PRESET_DATA& setting);
    void loadPresets();
    // False (and the user told which file and why) when the presets could not be written.
    bool savePresets(bool update);
    void applyCurrentEQSettings(HSTREAM stream);
    void initVariables();
    void resizeWindow(int width, int height);

    // One stored line, in the 10-token (name and nine gains) or the 12-token form.
    static bool parseLine(const QString& line, TL_PRESET_DATA& out);
    static QString presetLine(const TL_PRESET_DATA& preset);

    const QVector<TL_PRESET_DATA>& presets() const { return m_presets; }
    int currentPreset() const { return m_current; }
    const double* bandValues() const { return m_bands; }

signals:
    void presetChanged(TL_PRESET_DATA& presetData, bool undoAvailable);

public slots:
    void clickedInQML(QString element);
    void newValueInQML(QString element, QString name, QVariant value);
    void keyPressedInQML(bool action, int code, int modifiers);
    void mousePressedInQML(int x, int y);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    virtual void showMessageBox(const QString& kind, const QString& text);
    virtual QString askPresetName(bool* ok);
    virtual bool askDeleteQuestion(const QString& text);

private:
    void applyBand(int band, double dB);
    void applyPreamp(int channel, double dB);
    void sendParams(const QString& text);
    void setCurrent(int index, bool tellPanel);
    void createPreset();
    void deletePreset(const QVariant& panelText);
    void updatePreset();

    std::unique_ptr<Ui_StandardEQDlg> m_ui;
    HSTREAM m_stream = 0;
    HFX m_fxVolume[2] = {0, 0};
    HFX m_fxBand[kBands] = {};
    QStringList m_labels;
    QVector<TL_PRESET_DATA> m_presets;
    int m_current = -1;
    bool m_linked = true;
    bool m_bypass = false;
    double m_preamps[2] = {0, 0};
    double m_bands[kBands] = {};
    // Declared after m_ui so that it goes first: the panel host deletes its quick widget, a
    // child of this dialog, while the dialog is still whole.
    std::unique_ptr<InteractionWithQML> m_qml;
    QObject* m_qmlRoot = nullptr; // the panel's scene root, owned by its quick widget
};
