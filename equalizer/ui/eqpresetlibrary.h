// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "equalizer/base/eqprobanddata.h"
#include "equalizer/base/tl_preset_data.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The equalizer window's preset library: the presets as the window lists them, the selected
// one, and their copy in the configuration file. It asks nothing and shows nothing; the window
// does that around it.
class EqPresetLibrary
{
public:
    EqPresetLibrary();
    ~EqPresetLibrary();
    EqPresetLibrary(const EqPresetLibrary&) = delete;
    EqPresetLibrary& operator=(const EqPresetLibrary&) = delete;

    QVector<TL_PRESET_DATA>& presets() { return m_presets; }
    const QVector<TL_PRESET_DATA>& presets() const { return m_presets; }
    int selected() const { return m_selectedPreset; }
    void setSelected(int index) { m_selectedPreset = index; }
    // The selected preset's name; empty when none is selected.
    QString selectedName() const;

    static int indexOf(const QVector<TL_PRESET_DATA>& presets, const QString& name);
    int indexOf(const QString& name) const { return indexOf(m_presets, name); }
    QStringList names() const;
    // Copies the values of the preset called name into target; nothing when there is none.
    void valuesOf(const QString& name, TL_PRESET_DATA* target) const;

    // Replaces target (null: the library's list) with the stored presets.
    static void read(QVector<TL_PRESET_DATA>* target);
    // The selected user preset takes values (kValueCount of them); built-in ones stay.
    void storeIntoSelected(const double* values);
    // Writes source to the configuration file; on failure gives false and the text that says
    // which file could not be written and why, the file staying as it was.
    static bool write(const QVector<TL_PRESET_DATA>& source, QString* failure);

    void sortByName(bool ascending);
    // Shows or hides the preset called name in the list and in stored (neither when it is a
    // list of one: the last preset stays shown).
    void setVisible(const QString& name, bool visible, QVector<TL_PRESET_DATA>* stored);
    void showAll(QVector<TL_PRESET_DATA>* stored);
    // Shows the built-in categories ticked in picked ("1" by category) and, when the list has
    // user presets, those when its last place is ticked; in the list and in stored.
    void applyCategories(const QString& picked, QVector<TL_PRESET_DATA>* stored);

private:
    QVector<TL_PRESET_DATA> m_presets;
    int m_selectedPreset = -1;
    QVector<TL_EQPRO_PRESET_CATEGORIES*> m_categories;
};
