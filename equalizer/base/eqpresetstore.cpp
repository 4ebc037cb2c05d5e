// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/base/eqpresetstore.h"

#include "equalizer/base/parseregions.h"

#include <QByteArray>
#include <QDebug>
#include <QPair>
#include <QSettings>

#include <algorithm>

namespace {

// Turns equalizer presets into single text lines and back, and keeps the list of them in a
// QSettings group. Saving passes each preset through presetLine, while loading passes each stored
// string through parsePresetLine, which reads its numbers with leadingNumber. The token order
// written by the one must match the order read by the other. No state is kept between calls: the
// settings object and the preset list belong to the caller.
const char kGroup[] = "EQProPresets/";
constexpr int kLineTokens = 67; // 2 flags + name + 2 preamps + 62 bands

// False for the terminating NUL too, which is what stops the scans in leadingNumber at the end of
// a token.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

QString EQPresetStore::presetLine(const TL_PRESET_DATA& p)
{
    // The name goes in last, so a "%1" inside it is not taken for a placeholder by a later arg().
    QString line = QStringLiteral("%1 %2 \"%3\"").arg(p.isDefault ? 1 : 0).arg(p.visible ? 1 : 0).arg(p.name);
    line += QLatin1Char(' ') + QString::number(p.values[TL_PRESET_DATA::kLeftPreamp], 'g', 6);
    line += QLatin1Char(' ') + QString::number(p.values[TL_PRESET_DATA::kRightPreamp], 'g', 6);
    for (int i = TL_PRESET_DATA::kLeftBand0; i < TL_PRESET_DATA::kValueCount; ++i) {
        line += QLatin1Char(' ');
        line += QString::number(p.values[i], 'f', 2); // "%.2f" in the C locale
    }
    return line;
}

double EQPresetStore::leadingNumber(const char* token)
{
    const char* s = token;
    int n = 0;
    if (s[n] == '+' || s[n] == '-')
        ++n;
    int digits = 0;
    while (isDigit(s[n])) {
        ++n;
        ++digits;
    }
    if (s[n] == '.') {
        int k = n + 1;
        int frac = 0;
        while (isDigit(s[k])) {
            ++k;
            ++frac;
        }
        // A dot counts only with a digit on either side: ".5" gives 0.5, a lone "." gives 0.
        if (digits + frac > 0) {
            n = k;
            digits += frac;
        }
    }
    if (digits == 0)
        return 0.0;
    if (s[n] == 'e' || s[n] == 'E') {
        int k = n + 1;
        if (s[k] == '+' || s[k] == '-')
            ++k;
        // An exponent without digits is left out, so "2e+" reads as 2.
        if (isDigit(s[k])) {
            while (isDigit(s[k]))
                ++k;
            n = k;
        }
    }
    return QByteArray(s, n).toDouble();
}

bool EQPresetStore::parsePresetLine(const QString& line, TL_PRESET_DATA& out)
{
    const QByteArray bytes = line.toUtf8();
    // The limit counts UTF-8 bytes, not characters; 1023 is the longest accepted.
    if (bytes.size() >= kLineBufferSize || bytes.startsWith('<'))
        return false;
    ParseRegions tokens(bytes.constData());
    if (tokens.m_count != kLineTokens)
        return false;
    TL_PRESET_DATA p;
    p.isDefault = leadingNumber(tokens.m_tokens[0]) > 0;
    p.visible = leadingNumber(tokens.m_tokens[1]) > 0;
    p.name = QString::fromUtf8(tokens.m_tokens[2]);
    p.values[TL_PRESET_DATA::kLeftPreamp] = leadingNumber(tokens.m_tokens[3]);
    p.values[TL_PRESET_DATA::kRightPreamp] = leadingNumber(tokens.m_tokens[4]);
    for (int i = TL_PRESET_DATA::kLeftBand0; i < TL_PRESET_DATA::kValueCount; ++i) {
        // Two flags and the name precede the values, so value i sits in token i + 3.
        const double v = leadingNumber(tokens.m_tokens[i + 3]);
        p.values[i] = std::min(kMaxBandGain, std::max(kMinBandGain, v));
    }
    out = p;
    return true;
}

void EQPresetStore::readPresets(QSettings* settings, QVector<TL_PRESET_DATA>& target)
{
    target.clear();
    if (!settings)
        return;
    for (int n = 0; n < kMaxPresets; ++n) {
        const QString key = QLatin1String(kGroup) + QStringLiteral("Preset%1").arg(n);
        if (!settings->contains(key))
            continue;
        TL_PRESET_DATA p;
        if (parsePresetLine(settings->value(key).toString(), p))
            target.append(p);
    }
}

bool EQPresetStore::writePresets(QSettings* settings, const QVector<TL_PRESET_DATA>& source)
{
    if (!settings)
        return false;
    const QString group = QStringLiteral("EQProPresets");
    // Raw copies, unreadable lines included, so a failed write can put back exactly what was
    // there.
    QList<QPair<QString, QVariant>> previous;
    settings->beginGroup(group);
    for (const QString& key : settings->childKeys())
        previous.append({key, settings->value(key)});
    // The keys below carry the group prefix themselves and would be nested twice if the group
    // stayed open.
    settings->endGroup();

    // Without this, saving three presets over five would leave the old Preset3 and Preset4 behind.
    settings->remove(group);
    for (int i = 0; i < source.size(); ++i)
        settings->setValue(QLatin1String(kGroup) + QStringLiteral("Preset%1").arg(i), presetLine(source.at(i)));
    // Written at once, not when the settings object next gets round to it: a crash or a
    // hard exit must not take the user's library edits with it. The settings object replaces
    // the file only once the whole of it is written.
    settings->sync();
    if (settings->status() == QSettings::NoError)
        return true;
    qWarning() << "Cannot write the equalizer presets to" << settings->fileName();
    // The settings object keeps what the file holds, so a later write of other settings does
    // not store a library the user was told was not saved.
    settings->remove(group);
    for (const auto& entry : qAsConst(previous))
        settings->setValue(QLatin1String(kGroup) + entry.first, entry.second);
    return false;
}

QStringList EQPresetStore::unreadableKeys(QSettings& settings)
{
    QStringList keys;
    for (int n = 0; n < kMaxPresets; ++n) {
        const QString key = QLatin1String(kGroup) + QStringLiteral("Preset%1").arg(n);
        TL_PRESET_DATA p;
        // Uses the same parser as readPresets, so both agree on what is readable; absent keys are
        // not reported.
        if (settings.contains(key) && !parsePresetLine(settings.value(key).toString(), p))
            keys << key;
    }
    return keys;
}

bool EQPresetStore::isStorableName(const QString& name)
{
    if (name.contains(QLatin1Char('"')))
        return false;
    TL_PRESET_DATA widest;
    widest.name = name;
    for (double& v : widest.values)
        v = -60.0; // the widest gains a line can carry
    widest.values[TL_PRESET_DATA::kLeftPreamp] = -12.3456;
    widest.values[TL_PRESET_DATA::kRightPreamp] = -12.3456;
    // Everything but the name takes 458 bytes here (6 for flags, blanks and quotes, 18 for
    // preamps, 434 for bands), so a name may have up to 565 UTF-8 bytes.
    return presetLine(widest).toUtf8().size() < kLineBufferSize;
}
