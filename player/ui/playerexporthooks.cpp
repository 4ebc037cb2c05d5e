// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/playerexporthooks.h"

#include "equalizer/ui/eqdlg.h"
#include "player/playbackengine.h"
#include "player/ui/playcontroller.h"
#include "player/ui/playertransport.h"
#include "platform/bass/bass.h"

// Passes the song to an export and takes it back: start quiets playback before the engine hands
// over, end moves the view to where the export stopped, and the other two calls forward the play
// context and equalizer levels.
PlayerExportHooks::PlayerExportHooks(PlayController& player)
    : m_player(player)
{
}

void PlayerExportHooks::start()
{
    m_player.settleOpen();
    // The export becomes the media source's only user: no tick, no seek, no edit meanwhile.
    m_player.m_transport->stopTimer();
    if (m_player.m_engine->onStartExport())
        m_player.m_transport->setPlayingState("paused");
}

void PlayerExportHooks::end()
{
    PlaybackEngine* engine = m_player.m_engine;
    if (!engine->exportRunning())
        return;
    engine->onEndExport();
    // The export has to be ended first, as no seek is allowed while it runs; this seek also
    // refreshes the picture and the time.
    m_player.m_transport->seekSliderChanged(int(engine->exportPosition()));
}

void PlayerExportHooks::playContext(unsigned& end, float& tempoFactor, float& frameRate) const
{
    m_player.m_engine->getPlayContext(end, tempoFactor, frameRate);
}

void PlayerExportHooks::applyEqualizer(unsigned stream)
{
    if (m_player.m_eqDlg)
        m_player.m_eqDlg->applyEQLevelDataForExport(HSTREAM(stream));
}
