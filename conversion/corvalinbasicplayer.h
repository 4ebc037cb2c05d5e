// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/bass.h"

#include <QString>
#include <memory>

class FfplayWrapper;

// Plays a file directly, without conversion, so the user can listen while choosing (the
// open dialog and the rip dialog). Plays through the audio layer on the output device that
// the player has initialised; a file the layer cannot open goes to ffplay. GUI thread only.
class CorvalinBasicPlayer
{
public:
    CorvalinBasicPlayer();
    ~CorvalinBasicPlayer();

    // Stops what plays, then opens path for playing: "flac" and "mid" through their own
    // decoders (no ffplay fallback), anything else through the layer or else ffplay.
    // 0 on success, -1 on failure.
    int Create(const QString& path);
    // Plays what the last successful Create opened; 0 or -1.
    int Play();
    // Stops and frees the stream, or ends ffplay.
    void Stop();
    bool IsPlaying() const;
    // Stop, then drops the ffplay wrapper.
    void Reset();
    QString GetFilePath() const;

private:
    HSTREAM m_dwBassStream = 0;
    QString m_csFilePath;
    std::unique_ptr<FfplayWrapper> m_pFfplay;
};
