// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>

class PlayController;
class QObject;
class ShiftDialogUI;

// The audio shift: the shift window (created on first use), the switch that opens it, and what
// a song change does to both. Each click in the window moves the sound against the pictures;
// Cancel goes back to the shift the window opened with.
class AudioShiftControl
{
public:
    explicit AudioShiftControl(PlayController& player);

    // Binds the view's shift switch under root.
    void bind(QObject* root);

    void shiftAudio(int locked);
    void shiftClicked(int ms);
    void accepted();
    void rejected();
    // The song closed: Cancel has no shift to go back to.
    void songClosed();
    // A new song opened with no shift: the window shows its total, 0.
    void songOpened();
    // Deletes the window (at shutdown, while the audio layer still runs).
    void closeDialog();
    ShiftDialogUI* dialog() const;

private:
    PlayController& m_player;
    QPointer<QObject> m_switchShiftAudioButton;
    QPointer<ShiftDialogUI> m_shiftDlg;
    int m_shiftBeforeDlg = 0;
};
