// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/cdgpairconverter.h"

// Converts an MP3+G pair: the CD+G graphics into the working video file, padded to the end of
// the graphics, and the MP3 into the working audio file.
class DecodeMp3Cdg : public CdgPairConverter
{
    Q_OBJECT
public:
    explicit DecodeMp3Cdg(QObject* parent = nullptr);

    bool cdgtompeg1(const QString& cdgPath, const QString& mpgPath);
    bool mp3towav(const QString& mp3Path, const QString& wavPath);
};
