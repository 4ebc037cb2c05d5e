// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/decodemp3cdg.h"

#include <QDebug>

// Hands both halves of an MP3+G pair to the CdgPairConverter base and returns its result; both
// calls must pass the same Style::Mp3, which tells the base the kind of pair.
DecodeMp3Cdg::DecodeMp3Cdg(QObject* parent)
    : CdgPairConverter(parent)
{ }

bool DecodeMp3Cdg::cdgtompeg1(const QString& cdgPath, const QString& mpgPath)
{
    qDebug() << "DecodeMp3Cdg::cdgtompeg1(" << cdgPath << mpgPath << ")";
    return renderGraphics(cdgPath, mpgPath, Style::Mp3);
}

bool DecodeMp3Cdg::mp3towav(const QString& mp3Path, const QString& wavPath)
{
    qDebug() << "DecodeMp3Cdg::mp3towav(" << mp3Path << wavPath << ")";
    return decodeMusic(mp3Path, wavPath, Style::Mp3);
}
