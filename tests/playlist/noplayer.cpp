// The playlist tests hand every window a stand-in player, so the process-wide player is never
// asked for; this keeps the player and its media stack out of these test programs.
#include "player/playcontroller.h"

PlayController* PlayController::getInstance()
{
    return nullptr;
}
