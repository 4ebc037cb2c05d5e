// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QtGlobal>

class PlayController;
class QObject;

// The player's transport: play, pause, stop, the seek slider, fast forward and rewind, the loop
// switch and the playback tick the view's timer paces. Its controls report to the
// PlayController's slots, which forward here.
class PlayerTransport
{
public:
    explicit PlayerTransport(PlayController& player);

    // Binds the seek slider and the transport buttons of the view under root.
    void bind(QObject* root);
    // Binds the view's timer, which paces the tick.
    void bindTimer(QObject* root);

    void play();
    void pause();
    void stop();
    // Stops the view's timer: no tick runs until play starts it again.
    void stopTimer();
    void restart();
    void playButtonClicked();
    void stopButtonClicked();
    void seekSliderChanged(int value);
    void seekSliderPressed(bool pressed);
    void videoSizeChanged();
    void fastForward();
    void fastRewind();
    void setLoop(bool loop);
    void tick();
    void executeShortcut(const QString& name);

    void setPlayingState(const char* state);
    // "playing" exactly while the engine plays (a refused play leaves "paused").
    void showPlayingState();
    // Writes the seek slider's value, and its maximum when >= 0, without taking the slider's
    // echo for a seek.
    void setSlider(quint32 value, qint64 maximum = -1);
    // Shows position (in frames) as the time played.
    void showPosition(quint32 position);

private:
    void skipTo(quint32 target);

    PlayController& m_player;
    QPointer<QObject> m_qmlTimer;
    QPointer<QObject> m_seekBarCtrl;
    QPointer<QObject> m_seekSlider;
    bool m_wasRunning = false;
    int m_lastShownSecond = -1;
    bool m_sliderGuard = false;
};
