/*
 * A new record starts as a hidden, non-default "Reset" preset with zero gains.
 */
#include "equalizer/tl_preset_data.h"

TL_PRESET_DATA::TL_PRESET_DATA()
    : name(QStringLiteral("Reset"))
    , isDefault(false)
    , visible(false)
{
    for (double& v : values)
        v = 0.0;
}
