// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/bass.h"

#include <functional>

class CMediaSource;

// What an export needs of the player. The controller calls everything here on the GUI thread;
// the equalizer function it hands out is called once on the export thread with the export stream.
class ExportPlayerLink
{
public:
    virtual ~ExportPlayerLink() = default;

    // Before the render: saves the play position, stops the playback tick from pulling frames
    // and audio, and moves the media source (video and time-stretched audio) back to the start.
    virtual void onStartExport() = 0;
    // Once per run, after its last call into the media source.
    virtual void onEndExport() = 0;
    // The one media source of the opened song; null when nothing is open.
    virtual CMediaSource* mediaSource() = 0;
    // end: the song's end in play positions; timeFactor: 100 / tempo percentage; fps: play
    // positions per second.
    virtual void getPlayContext(unsigned& end, float& timeFactor, float& fps) = 0;
    // Sets the export effects on a stream from a copy of the live equalizer setting taken now,
    // on the GUI thread, so that the export thread never reads the live setting.
    virtual std::function<void(HSTREAM)> exportEqualizer() = 0;
};
