// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/caudiosourcefile.h"

#include <QVector>

#include <atomic>

// The working WAV read for the waveform strips: the audio source plus the envelope computation.
class CAudioS16File : public CAudioSourceFile
{
public:
    static constexpr int kBlocks = 1600;

    // Appends one value per block of frames/1600 frames (plus a shorter tail block) to each
    // vector: the block's sum of absolute samples divided by the bytes read. A mono file gives
    // the same envelope on both sides. False without a file; stops early when *abort is set.
    bool getChannelsData(QVector<short>& left, QVector<short>& right, short& maxLeft, short& maxRight,
        const std::atomic<bool>* abort = nullptr);
};
