// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/editcommands.h"

#include "player/ui/playcontroller.h"

// Undoable edits of the tempo, the key, EHQ and formant preservation. A command holds the values
// of one edit and hands them to the matching applier of PlayController; it changes nothing when
// constructed. A QUndoStack calls redo() as a command is pushed, so that first redo() makes the
// edit. The tempo and key commands keep both ends of the change, the two switches only the new
// state.
ChangeTempo::ChangeTempo(PlayController* player, float oldTempo, float newTempo, const QString& text)
    : QUndoCommand(text)
    , m_old(oldTempo)
    , m_new(newTempo)
    , m_player(player)
{ }
ChangeTempo::~ChangeTempo() = default;

void ChangeTempo::undo()
{
    if (m_player)
        m_player->setTempoUndoRedo(m_old);
}

void ChangeTempo::redo()
{
    if (m_player)
        m_player->setTempoUndoRedo(m_new);
}

ChangePitch::ChangePitch(PlayController* player, float oldKey, float newKey, const QString& text)
    : QUndoCommand(text)
    , m_old(oldKey)
    , m_new(newKey)
    , m_player(player)
{ }
ChangePitch::~ChangePitch() = default;

void ChangePitch::undo()
{
    if (m_player)
        m_player->setPitchUndoRedo(m_old);
}

void ChangePitch::redo()
{
    if (m_player)
        m_player->setPitchUndoRedo(m_new);
}

ChangeEhqHq::ChangeEhqHq(PlayController* player, bool ehq, const QString& text)
    : QUndoCommand(text)
    , m_state(ehq)
    , m_player(player)
{ }
ChangeEhqHq::~ChangeEhqHq() = default;

void ChangeEhqHq::undo()
{
    // The old state is not stored but taken as the opposite, so undo is exact only for a command
    // that really flipped the mode.
    if (m_player)
        m_player->setEhqHqRedo(!m_state);
}

void ChangeEhqHq::redo()
{
    if (m_player)
        m_player->setEhqHqRedo(m_state);
}

ChangeFP::ChangeFP(PlayController* player, bool fp, const QString& text)
    : QUndoCommand(text)
    , m_state(fp)
    , m_player(player)
{ }
ChangeFP::~ChangeFP() = default;

void ChangeFP::undo()
{
    if (m_player)
        m_player->setFPRedo(!m_state);
}

void ChangeFP::redo()
{
    if (m_player)
        m_player->setFPRedo(m_state);
}
