// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/decodewmacdg.h"

// Hands the graphics and the music of a WMA+G pair to the CdgPairConverter base, passing
// Style::Wma both times.
DecodeWmaCdg::DecodeWmaCdg(QObject* parent)
    : CdgPairConverter(parent)
{ }

bool DecodeWmaCdg::cdgtompeg1(const QString& cdgPath, const QString& mpgPath)
{
    return renderGraphics(cdgPath, mpgPath, Style::Wma);
}

bool DecodeWmaCdg::wmatowav(const QString& wmaPath, const QString& wavPath)
{
    return decodeMusic(wmaPath, wavPath, Style::Wma);
}
