// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/ui/eqpresetlibrary.h"

#include "base/cglobals.h"
#include "base/configfile.h"
#include "equalizer/base/eqpresetstore.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>

EqPresetLibrary::EqPresetLibrary()
{
    static const QVector<TL_EQPRO_PRESET_CATEGORIES> kTable = eqPresetCategoryTable();
    for (const TL_EQPRO_PRESET_CATEGORIES& e : kTable)
        m_categories.append(new TL_EQPRO_PRESET_CATEGORIES(e));
}

EqPresetLibrary::~EqPresetLibrary()
{
    qDeleteAll(m_categories);
}

QString EqPresetLibrary::selectedName() const
{
    return m_selectedPreset >= 0 && m_selectedPreset < m_presets.size() ? m_presets.at(m_selectedPreset).name : QString();
}

int EqPresetLibrary::indexOf(const QVector<TL_PRESET_DATA>& presets, const QString& name)
{
    for (int i = 0; i < presets.size(); ++i) {
        if (presets.at(i).name == name)
            return i;
    }
    return -1;
}

QStringList EqPresetLibrary::names() const
{
    QStringList names;
    for (const TL_PRESET_DATA& p : m_presets)
        names << p.name;
    return names;
}

void EqPresetLibrary::valuesOf(const QString& name, TL_PRESET_DATA* target) const
{
    const int i = indexOf(name);
    if (i >= 0 && target)
        target->setValues(&m_presets.at(i));
}

void EqPresetLibrary::read(QVector<TL_PRESET_DATA>* target)
{
    target->clear();
    EQPresetStore::readPresets(g_eq_settings, *target);
}

void EqPresetLibrary::storeIntoSelected(const double* values)
{
    if (m_selectedPreset < 0 || m_selectedPreset >= m_presets.size() || m_presets.at(m_selectedPreset).isDefault)
        return;
    std::copy(values, values + TL_PRESET_DATA::kValueCount, std::begin(m_presets[m_selectedPreset].values));
}

bool EqPresetLibrary::write(const QVector<TL_PRESET_DATA>& source, QString* failure)
{
    const QString file = g_eq_settings ? g_eq_settings->fileName() : g_csINIPath;
    // The settings object does not see a short write: on a nearly full disk it would replace
    // the file with a cut one. So the room is tried first, with more than the new file needs.
    qint64 bytes = QFileInfo(file).size() + 4096;
    for (const TL_PRESET_DATA& p : source)
        bytes += EQPresetStore::presetLine(p).toUtf8().size() + 32;
    QString reason;
    if (trialWrite(file, bytes, &reason) && EQPresetStore::writePresets(g_eq_settings, source))
        return true;
    if (reason.isEmpty())
        reason = writeFailureReason(file, bytes);
    if (failure)
        *failure = saveFailedText(QStringLiteral("The equalizer presets"), file, reason);
    return false;
}

void EqPresetLibrary::sortByName(bool ascending)
{
    std::sort(m_presets.begin(), m_presets.end(), [ascending](const TL_PRESET_DATA& a, const TL_PRESET_DATA& b) {
        const int order = QString::compare(a.name, b.name, Qt::CaseSensitive);
        return ascending ? order < 0 : order > 0;
    });
}

void EqPresetLibrary::setVisible(const QString& name, bool visible, QVector<TL_PRESET_DATA>* stored)
{
    const int i = indexOf(name);
    if (m_presets.size() > 1 && i >= 0)
        m_presets[i].visible = visible;
    const int s = indexOf(*stored, name);
    if (stored->size() > 1 && s >= 0)
        (*stored)[s].visible = visible;
}

void EqPresetLibrary::showAll(QVector<TL_PRESET_DATA>* stored)
{
    for (TL_PRESET_DATA& p : m_presets)
        p.visible = true;
    for (TL_PRESET_DATA& p : *stored)
        p.visible = true;
}

void EqPresetLibrary::applyCategories(const QString& picked, QVector<TL_PRESET_DATA>* stored)
{
    auto shown = [&picked](int category) {
        return category >= 0 && category < picked.size() && picked.at(category) == QLatin1Char('1');
    };
    for (const TL_EQPRO_PRESET_CATEGORIES* e : qAsConst(m_categories)) {
        const QString name = QLatin1String(e->name);
        const bool show = shown(e->category);
        const int i = indexOf(name);
        if (i >= 0)
            m_presets[i].visible = show;
        const int s = indexOf(*stored, name);
        if (s >= 0)
            (*stored)[s].visible = show;
    }
    if (m_presets.size() > m_categories.size()) {
        const bool show = shown(picked.size() - 1);
        for (TL_PRESET_DATA& p : m_presets) {
            if (!p.isDefault)
                p.visible = show;
        }
        for (TL_PRESET_DATA& p : *stored) {
            if (!p.isDefault)
                p.visible = show;
        }
    }
}
