// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/preparejsonstring.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// QHash yields its entries in no fixed order, but QJsonObject keeps its keys sorted, so equal maps
// give equal text.
QJsonObject valuesObject(const QHash<QString, QVariant>& values)
{
    QJsonObject o;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        o.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return o;
}

// Text that does not parse, or whose top level is not an object, gives an empty object. Callers
// then read an empty name and no values instead of failing.
QJsonObject panelObject(const QVariant& panelText)
{
    return QJsonDocument::fromJson(panelText.toString().toUtf8()).object();
}

} // namespace

QString PrepareJSONString::stringForSettingSliderNames(const QStringList& sliderNames)
{
    return makeAction(QStringLiteral("sliders"), QJsonArray::fromStringList(sliderNames));
}

EQPresetForQML PrepareJSONString::presetForQML(
    const TL_PRESET_DATA& preset, const QStringList& sliderNames, bool bandsOnly)
{
    EQPresetForQML p;
    p.name = preset.name;
    p.show = preset.visible;
    const int n = sliderNames.size();
    for (int j = 0; j < n; ++j) {
        int left;
        int right;
        // With nine names and bandsOnly, slider 0 takes values 2 and 11, and slider 8 takes values
        // 10 and 19. Without it slider 0 is the preamp, so band sliders sit one place later:
        // slider 3 reads kLeftBand0 + 2.
        if (bandsOnly) {
            left = j + 2;
            right = n + 2 + j;
        } else if (j == 0) {
            left = TL_PRESET_DATA::kLeftPreamp;
            right = TL_PRESET_DATA::kRightPreamp;
        } else {
            left = TL_PRESET_DATA::kLeftBand0 + j - 1;
            right = TL_PRESET_DATA::kRightBand0 + j - 1;
        }
        // An index past the array leaves the slider out of that map instead of reading outside
        // values. The highest bandsOnly index is 2n + 1, so 31 names end at 63 and still fit.
        if (left < TL_PRESET_DATA::kValueCount)
            p.valuesL.insert(sliderNames.at(j), preset.values[left]);
        if (right < TL_PRESET_DATA::kValueCount)
            p.valuesR.insert(sliderNames.at(j), preset.values[right]);
    }
    // Added last, so it replaces a slider of that name. It also keeps both maps filled, which
    // makes makePreset write both of them even when sliderNames is empty.
    p.valuesL.insert(QStringLiteral("def"), 0);
    p.valuesR.insert(QStringLiteral("def"), 0);
    return p;
}

QString PrepareJSONString::stringForSettingPresets(
    const QVector<TL_PRESET_DATA>* presets, const QStringList& sliderNames, bool bandsOnly)
{
    QJsonArray list;
    // A null pointer is treated like an empty list: the message still goes out, with an empty data
    // array.
    if (presets) {
        for (const TL_PRESET_DATA& p : *presets)
            list.append(makePreset(presetForQML(p, sliderNames, bandsOnly), false));
    }
    return makeAction(QStringLiteral("presets"), list);
}

QString PrepareJSONString::stringForCreatePreset(
    const TL_PRESET_DATA& preset, const QStringList& sliderNames, bool bandsOnly)
{
    return makeAction(QStringLiteral("add"), makePreset(presetForQML(preset, sliderNames, bandsOnly), false));
}

QString PrepareJSONString::stringForUpdatePreset(const QVariant& panelText)
{
    const QJsonObject in = panelObject(panelText);
    EQPresetForQML p;
    p.name = in.value(QStringLiteral("name")).toString();
    const QJsonObject values = in.value(QStringLiteral("values")).toObject();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // A pair [3, -2] puts 3 in the left map and -2 in the right. A value that is no array, or
        // a missing or non-numeric element, reads as 0.
        const QJsonArray pair = it.value().toArray();
        p.valuesL.insert(it.key(), pair.at(0).toDouble());
        p.valuesR.insert(it.key(), pair.at(1).toDouble());
    }
    p.valuesL.insert(QStringLiteral("def"), 0);
    p.valuesR.insert(QStringLiteral("def"), 0);
    // The panel text supplies no visibility here, so p.show is only its default and must stay out
    // of the message.
    return makeAction(QStringLiteral("update"), makePreset(p, true));
}

QString PrepareJSONString::stringForDeletePreset(const QVariant& panelText)
{
    QJsonObject data;
    data.insert(QStringLiteral("name"), nameFromPanelText(panelText));
    return makeAction(QStringLiteral("delete"), data);
}

QString PrepareJSONString::stringForUsePreset(const QString& name)
{
    QJsonObject data;
    data.insert(QStringLiteral("name"), name);
    return makeAction(QStringLiteral("use_preset"), data);
}

QString PrepareJSONString::stringForHidePreset(const QVector<TL_PRESET_DATA>* presets)
{
    QJsonArray list;
    if (presets) {
        for (const TL_PRESET_DATA& p : *presets) {
            if (!p.visible)
                list.append(QJsonObject {{QStringLiteral("name"), p.name}});
        }
    }
    // Data holds at least one entry: with no hidden preset, or a null list, it is a single object
    // with an empty name.
    if (list.isEmpty())
        list.append(QJsonObject {{QStringLiteral("name"), QString()}});
    return makeAction(QStringLiteral("hide"), list);
}

QString PrepareJSONString::makeAction(const QString& action, const QJsonValue& data)
{
    QJsonObject o;
    o.insert(QStringLiteral("action"), action);
    o.insert(QStringLiteral("data"), data);
    return convertJSONToString(o);
}

QJsonObject PrepareJSONString::makePreset(const EQPresetForQML& preset, bool withoutShow)
{
    QJsonObject o;
    o.insert(QStringLiteral("name"), preset.name);
    if (!withoutShow)
        o.insert(QStringLiteral("show"), preset.show);
    // An empty map leaves its key out altogether, so a preset with no rows carries neither valuesL
    // nor valuesR.
    if (!preset.valuesL.isEmpty())
        o.insert(QStringLiteral("valuesL"), valuesObject(preset.valuesL));
    if (!preset.valuesR.isEmpty())
        o.insert(QStringLiteral("valuesR"), valuesObject(preset.valuesR));
    return o;
}

QString PrepareJSONString::convertJSONToString(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString PrepareJSONString::nameFromPanelText(const QVariant& panelText)
{
    return panelObject(panelText).value(QStringLiteral("name")).toString();
}
