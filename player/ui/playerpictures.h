// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QtGlobal>

class PlayController;
class QObject;
class QVideoFrame;
class VideoFrameProvider;
class WaveFormRectangle;

// What the player shows besides its controls: the pictures (through the video panel's frame
// provider), the two waveform strips with their channel switch, and the video panel's own
// input (a dropped file, dragging the window by the picture).
class PlayerPictures
{
public:
    explicit PlayerPictures(PlayController& player);

    // Finds the waveform strips and binds their channel switch under root.
    void bindWaveForms(QObject* root);
    // Binds the video panel and finds its frame provider under root.
    void bindVideoPanel(QObject* root);

    // Shows a valid picture through the video frame provider; nothing for an invalid one.
    void presentFrame(QVideoFrame* frame);
    void videoFrameReady(quint32 frameIdx);
    // Draws both strips from the engine's waveform job (cleared while there is none).
    void drawWaveForms();
    void switchChannels(int channInverted);
    void dragWindow(int pressed);
    // A new song opened: a song without pictures clears the panel; the channel switch shows
    // the channels in their order.
    void songOpened(bool audioOnly);
    void resetChannelSwitch();

private:
    PlayController& m_player;
    QPointer<QObject> m_waveFormPanel;
    QPointer<VideoFrameProvider> m_provider;
    QPointer<WaveFormRectangle> m_waveLeft;
    QPointer<WaveFormRectangle> m_waveRight;
    int m_dragWinX = 0, m_dragWinY = 0, m_dragCurX = 0, m_dragCurY = 0;
};
