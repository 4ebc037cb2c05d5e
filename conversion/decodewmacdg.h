// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/cdgpairconverter.h"

// Converts a WMA+G pair: the CD+G graphics into the working video file, ending with the last
// picture, and the WMA into the working audio file.
class DecodeWmaCdg : public CdgPairConverter
{
    Q_OBJECT
public:
    explicit DecodeWmaCdg(QObject* parent = nullptr);

    bool cdgtompeg1(const QString& cdgPath, const QString& mpgPath);
    bool wmatowav(const QString& wmaPath, const QString& wavPath);
};
