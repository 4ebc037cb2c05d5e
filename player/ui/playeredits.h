// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PlayController;
class PressAndHoldHelper;
class QObject;
class QString;

// The edits of the song: tempo, key, the HQ/EHQ and FP switches, and their hand-over to the
// undo stack (each change is an undo command that applies itself through the appliers here).
// Refused while an export holds the song.
class PlayerEdits
{
public:
    explicit PlayerEdits(PlayController& player);

    // Binds the tempo and key panels and the two switches of the view under root.
    void bind(QObject* root);

    void tempoChanged(int major, int minor);
    void keyChanged(int major, int minor);
    // The press-and-hold repeaters' clicks: the change they make goes on the undo stack.
    void tempoClicked(int major, int minor);
    void keyClicked(int major, int minor);
    void ehqChanged();
    void fpChanged();
    void undo();
    void redo();

    // Appliers used by the undo commands.
    void applyTempo(float tempo);
    void applyKey(float key);
    void applyEhq(bool ehq);
    void applyFp(bool fp);

private:
    // The HQ/EHQ and FP switches show a state without reporting it back.
    void showEhq(bool ehq);
    void showFp(bool fp);

    PlayController& m_player;
    PressAndHoldHelper* m_keyRepeater;
    PressAndHoldHelper* m_tempoRepeater;
};
