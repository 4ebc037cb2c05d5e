// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PlayController;

// The hand-over of the song to an export and back: while an export runs it is the media
// source's only user (no tick, no seek, no edit); afterwards the view shows where the export
// left the position. The export reads the play context and the equalizer's levels from here.
class PlayerExportHooks
{
public:
    explicit PlayerExportHooks(PlayController& player);

    void start();
    void end();
    void playContext(unsigned& end, float& tempoFactor, float& frameRate) const;
    void applyEqualizer(unsigned stream);

private:
    PlayController& m_player;
};
