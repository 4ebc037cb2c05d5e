// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/ui/playerexportlink.h"

#include "equalizer/eqsound.h"
#include "equalizer/ui/eqdlg.h"
#include "player/ui/playcontroller.h"

#include <QPointer>

// Forwards the export's calls to the PlayController singleton, fetched anew each time, so the link
// keeps no state.
void PlayerExportLink::onStartExport()
{
    PlayController::getInstance()->onStartExport();
}

void PlayerExportLink::onEndExport()
{
    PlayController::getInstance()->onEndExport();
}

CMediaSource* PlayerExportLink::mediaSource()
{
    return PlayController::getInstance()->mediaSource();
}

void PlayerExportLink::getPlayContext(unsigned& end, float& timeFactor, float& fps)
{
    PlayController::getInstance()->getPlayContext(end, timeFactor, fps);
}

std::function<void(HSTREAM)> PlayerExportLink::exportEqualizer()
{
    // The sound keeps its own locked copy of the live setting for the export thread.
    EQDlg* eq = PlayController::getInstance()->equalizer();
    // The empty function has to be tested for by the caller, since calling it throws.
    if (!eq)
        return {};
    EqSound* sound = eq->sound();
    // Captures a bare pointer, so the sound must outlive the last call of the function.
    return [sound](HSTREAM stream) { sound->applyEQLevelDataForExport(stream); };
}
