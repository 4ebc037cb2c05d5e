// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUndoCommand>

class PlayController;

// Tempo change between two percentages; applied through PlayController::setTempoUndoRedo.
class ChangeTempo : public QUndoCommand
{
public:
    ChangeTempo(PlayController* player, float oldTempo, float newTempo, const QString& text);
    ~ChangeTempo() override;
    void undo() override;
    void redo() override;

private:
    float m_old;
    float m_new;
    PlayController* m_player;
};

// Key change between two values in semitones; applied through PlayController::setPitchUndoRedo.
class ChangePitch : public QUndoCommand
{
public:
    ChangePitch(PlayController* player, float oldKey, float newKey, const QString& text);
    ~ChangePitch() override;
    void undo() override;
    void redo() override;

private:
    float m_old;
    float m_new;
    PlayController* m_player;
};

// EHQ switched to `ehq` (undo switches back).
class ChangeEhqHq : public QUndoCommand
{
public:
    ChangeEhqHq(PlayController* player, bool ehq, const QString& text);
    ~ChangeEhqHq() override;
    void undo() override;
    void redo() override;

private:
    bool m_state;
    PlayController* m_player;
};

// Formant preservation switched to `fp` (undo switches back).
class ChangeFP : public QUndoCommand
{
public:
    ChangeFP(PlayController* player, bool fp, const QString& text);
    ~ChangeFP() override;
    void undo() override;
    void redo() override;

private:
    bool m_state;
    PlayController* m_player;
};
