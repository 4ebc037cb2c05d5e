// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "equalizer/base/tl_preset_data.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// One preset as the equalizer panel sees it.
struct EQPresetForQML
{
    QString name;                     // empty in a "set" message
    bool show = true;                 // shown in the panel's list
    QHash<QString, QVariant> valuesL; // slider name -> dB, left row
    QHash<QString, QVariant> valuesR; // slider name -> dB, right row
};

// Builders of the EQ action messages {"action": ..., "data": ...} that the equalizer dialog
// writes into its panel, as compact JSON text (UTF-8 decoded into a QString).
class PrepareJSONString
{
public:
    static QString stringForSettingSliderNames(const QStringList& sliderNames);
    // One preset object per preset, with "show" and "def": 0 in both value maps. bandsOnly
    // (the nine-band dialog) maps slider name j to value j + 2 / n + 2 + j and writes no preamp.
    static QString stringForSettingPresets(
        const QVector<TL_PRESET_DATA>* presets, const QStringList& sliderNames, bool bandsOnly);
    // The new preset mapped as stringForSettingPresets maps it (`bandsOnly` for the nine-band panel).
    static QString stringForCreatePreset(
        const TL_PRESET_DATA& preset, const QStringList& sliderNames, bool bandsOnly = false);
    // From the panel's Update text {"name": n, "values": {slider: [left, right], ...}}.
    static QString stringForUpdatePreset(const QVariant& panelText);
    // From the panel's Delete text {"name": n}.
    static QString stringForDeletePreset(const QVariant& panelText);
    static QString stringForUsePreset(const QString& name);
    static QString stringForHidePreset(const QVector<TL_PRESET_DATA>* presets);

    static QString makeAction(const QString& action, const QJsonValue& data);
    static QJsonObject makePreset(const EQPresetForQML& preset, bool withoutShow);
    static QString convertJSONToString(const QJsonObject& object);

    // The "name" of a JSON object text from the panel; empty when unreadable.
    static QString nameFromPanelText(const QVariant& panelText);

    // A record as the panel sees it, "def": 0 in both maps (see stringForSettingPresets).
    static EQPresetForQML presetForQML(const TL_PRESET_DATA& preset, const QStringList& sliderNames, bool bandsOnly);
};
