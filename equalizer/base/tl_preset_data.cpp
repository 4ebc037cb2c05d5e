// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/base/tl_preset_data.h"

// Keeps one equalizer setting as plain values that can be reset, copied, compared and printed,
// with a new record starting out exactly as a reset one does, plus both flags cleared.
TL_PRESET_DATA::TL_PRESET_DATA()
    : name(QStringLiteral("Reset"))
    , isDefault(false)
    , visible(false)
{
    for (double& v : values)
        v = 0.0;
}

void TL_PRESET_DATA::resetDefaultValues()
{
    name = QStringLiteral("Reset");
    for (double& v : values)
        v = 0.0;
}

void TL_PRESET_DATA::setValues(const TL_PRESET_DATA* source)
{
    if (!source || source == this)
        return;
    name = source->name;
    isDefault = source->isDefault;
    visible = source->visible;
    for (int i = 0; i < kValueCount; ++i)
        values[i] = source->values[i];
}

// The two flags take no part, so a built-in preset and a user copy with the same name and gains
// are equal. A null argument is unequal to everything.
bool TL_PRESET_DATA::isEqual(const TL_PRESET_DATA* other) const
{
    if (!other || name != other->name)
        return false;
    for (int i = 0; i < kValueCount; ++i) {
        if (!(values[i] == other->values[i]))
            return false;
    }
    return true;
}

bool TL_PRESET_DATA::isNotEqual(const TL_PRESET_DATA* other) const
{
    return !isEqual(other);
}

QString TL_PRESET_DATA::stringForDebug() const
{
    QString s;
    for (double v : values)
        s += QString::asprintf("%0.2f ", v);
    return s + name;
}
