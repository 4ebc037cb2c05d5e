// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/playerpictures.h"

#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "player/cmediasource.h"
#include "player/playbackengine.h"
#include "player/ui/playcontroller.h"
#include "player/ui/videoframeprovider.h"
#include "player/ui/waveformrectangle.h"

#include <QCursor>
#include <QVideoFrame>

namespace {

// Feeds the video panel and the two waveform strips, and handles the channel switch and window
// dragging. The bind calls come first, since they look up the view's objects; whatever is not
// found stays null and is skipped later. Pictures arrive from the playback tick or from the frame
// cache and end in presentFrame. The channel order is held by the engine, so drawing reads it from
// there each time.
const char kController[] = "PlayController";
const QColor kLeftColor(169, 4, 4);
const QColor kRightColor(64, 0, 255);

const QmlBinding kWaveFormBinding[] = {{"m_waveFormPanel", "qmlSwitchChannels(int)", "onSwitchAudioChanels(int)"}};
const QmlBinding kVideoPanelBindings[] = {
    {"m_panelVideoRactangle", "qmlDroppedFile(QUrl)", "onDroppedFile(QUrl)"},
    {"m_panelVideoRactangle", "qmlDragWindow(int,int,int)", "onDragMainWindow(int,int,int)"},
};

WaveFormRectangle* strip(QObject* root, const char* indicator)
{
    QObject* o = lookupQml(root, indicator, kController);
    return o ? o->findChild<WaveFormRectangle*>(QStringLiteral("waveFormRectangle")) : nullptr;
}

} // namespace

PlayerPictures::PlayerPictures(PlayController& player)
    : m_player(player)
{
}

void PlayerPictures::bindWaveForms(QObject* root)
{
    bindQml(root, kWaveFormBinding, &m_player, kController);
    m_waveLeft = strip(root, "waveformIndicatorL");
    m_waveRight = strip(root, "waveformIndicatorR");
    m_waveFormPanel = lookupQml(root, "m_waveFormPanel", kController);
}

void PlayerPictures::bindVideoPanel(QObject* root)
{
    bindQml(root, kVideoPanelBindings, &m_player, kController);
    // The cast gives null when the source is of another type, and presentFrame then shows nothing.
    if (QObject* o = lookupQml(root, "m_videoOutput", kController))
        m_provider = qobject_cast<VideoFrameProvider*>(o->property("source").value<QObject*>());
}

void PlayerPictures::presentFrame(QVideoFrame* frame)
{
    if (m_provider && frame && frame->isValid())
        m_provider->onNewVideoFrameReceived(frame);
}

void PlayerPictures::videoFrameReady(quint32 frameIdx)
{
    PlaybackEngine* engine = m_player.m_engine;
    // During playback the tick presents the pictures, so a cached frame arriving then is ignored;
    // it counts only while the song stands still.
    if (engine->isPlaying() || engine->exportRunning() || !engine->mediaSource())
        return;
    QVideoFrame frame = engine->mediaSource()->getVideoFrameFromCache(frameIdx);
    presentFrame(&frame);
}

void PlayerPictures::drawWaveForms()
{
    PlaybackEngine* engine = m_player.m_engine;
    WaveFormData* job = engine->waveFormJob();
    // Swapping exchanges the channel indexes: normally left draws 0 and right 1, swapped left
    // draws 1 and right 0. Index 2 goes with a missing job and clears the strip.
    const int left = engine->channelsSwapped() ? 1 : 0;
    if (m_waveLeft)
        m_waveLeft->drawWaveForms(job, job ? left : 2, kLeftColor);
    if (m_waveRight)
        m_waveRight->drawWaveForms(job, job ? 1 - left : 2, kRightColor);
}

void PlayerPictures::switchChannels(int channInverted)
{
    m_player.settleOpen();
    // Zero means swapped, despite the parameter's name. The engine must have the new order before
    // the redraw, which reads it back.
    m_player.m_engine->setChannelsSwapped(channInverted == 0);
    if (m_player.m_engine->waveFormJob())
        drawWaveForms();
}

void PlayerPictures::dragWindow(int pressed)
{
    QuickWidget* window = mainWindow();
    if (!window || !window->screen())
        return;
    const QPoint cursor = QCursor::pos();
    // A press stores the starting points, and later calls add the cursor's travel to them. With
    // the window at x 100 and the press at 300, a cursor at 350 moves the window to 150.
    if (pressed) {
        m_dragWinX = window->x();
        m_dragWinY = window->y();
        m_dragCurX = cursor.x();
        m_dragCurY = cursor.y();
    }
    window->move(m_dragWinX + cursor.x() - m_dragCurX, m_dragWinY + cursor.y() - m_dragCurY);
}

void PlayerPictures::songOpened(bool audioOnly)
{
    if (audioOnly && m_provider)
        m_provider->stopSurface();
}

void PlayerPictures::resetChannelSwitch()
{
    // The property sits on the panel's parent, and true stands for the normal order, matching
    // switchChannels.
    if (m_waveFormPanel && m_waveFormPanel->parent()) {
        QObject* panel = m_waveFormPanel->parent();
        if (!panel->property("channInverted").toBool())
            panel->setProperty("channInverted", true);
    }
}
