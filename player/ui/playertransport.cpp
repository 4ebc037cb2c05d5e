// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/playertransport.h"

#include "app/ui/qmlbinding.h"
#include "player/cmediasource.h"
#include "player/playbackengine.h"
#include "player/ui/playcontroller.h"
#include "player/ui/playerplaylistlink.h"
#include "player/ui/playerpictures.h"

#include <QVideoFrame>

#include <algorithm>
#include <cmath>

namespace {

constexpr quint32 kSkipFrames = 200; // fast forward / rewind step in video frames
const char kController[] = "PlayController";

const QmlBinding kSeekBindings[] = {
    {"seekBarCtrl", "qmlSeekSliderChanged(int)", "onSeekSliderChanged(int)"},
    {"seekBarCtrl", "qmlSeekSliderPressed(bool)", "onSeekSliderPresed(bool)"},
};
const QmlBinding kTransportBindings[] = {
    {"buttonStop", "clicked()", "onStopButtonClicked()"},
    {"buttonFastRewind", "clicked()", "onFastRewindButtonClicked()"},
    {"buttonFastForward", "clicked()", "onFastForwardButtonClicked()"},
    {"buttonPlay", "clicked()", "onPlayButtonClicked()"},
    {"playLoopButton", "qmlOnPlayLoopChecked(int)", "onPlayLoopChecked(int)"},
};
const QmlBinding kTimerBinding[] = {{"m_qmlTimer", "triggered()", "onVideoTimerTimeout1()"}};

int roundHalfAway(double v)
{
    return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

} // namespace

PlayerTransport::PlayerTransport(PlayController& player)
    : m_player(player)
{
}

void PlayerTransport::bind(QObject* root)
{
    m_seekBarCtrl = lookupQml(root, "seekBarCtrl", kController);
    m_seekSlider = m_seekBarCtrl ? lookupQml(root, "seekBarCtrl/seek_slider", kController) : nullptr;
    if (m_seekSlider)
        bindQml(root, kSeekBindings, &m_player, kController);
    bindQml(root, kTransportBindings, &m_player, kController);
}

void PlayerTransport::bindTimer(QObject* root)
{
    bindQml(root, kTimerBinding, &m_player, kController);
    m_qmlTimer = lookupQml(root, "m_qmlTimer", kController);
}

void PlayerTransport::setPlayingState(const char* state)
{
    m_player.setRoot("uiPlayingState", QString::fromLatin1(state));
}

void PlayerTransport::stopTimer()
{
    if (m_qmlTimer)
        m_qmlTimer->setProperty("running", false);
}

void PlayerTransport::restart()
{
    stop();
    play();
    showPlayingState();
}

void PlayerTransport::showPlayingState()
{
    const QString state = m_player.root("uiPlayingState").toString();
    if (m_player.m_engine->isPlaying()) {
        if (state != QLatin1String("playing"))
            setPlayingState("playing");
    } else if (state == QLatin1String("playing")) {
        setPlayingState("paused");
    }
}

void PlayerTransport::executeShortcut(const QString& name)
{
    m_player.settleOpen();
    if (name != QLatin1String("space_play"))
        return;
    if (m_player.m_engine->isPlaying()) {
        pause();
        setPlayingState("paused");
    } else {
        play();
        // Refused (an export holds the song): the button keeps showing Play.
        setPlayingState(m_player.m_engine->isPlaying() ? "playing" : "paused");
    }
}

void PlayerTransport::showPosition(quint32 position)
{
    m_player.setRoot("uiPlayPositionR", double(float(position) * 1000.0f / m_player.m_engine->frameRate()));
}

void PlayerTransport::tick()
{
    PlaybackEngine* engine = m_player.m_engine;
    PlayerPictures* pictures = m_player.m_pictures.get();
    // The engine moves the clock and feeds the sound; the view shows the picture of the sound
    // heard now, and the slider and the time once a second.
    const PlaybackEngine::TickResult tick
        = engine->tick([pictures](QVideoFrame& frame) { pictures->presentFrame(&frame); });
    if (!tick.ran)
        return;
    if (!tick.atEnd) {
        const CMediaSource::Mode mode = engine->mediaSource()->mode();
        if (mode == CMediaSource::AudioOnly || tick.gotPicture) {
            const quint32 position = engine->playPosition();
            const int second = int(float(position) / engine->frameRate());
            if (second != m_lastShownSecond) {
                m_lastShownSecond = second;
                setSlider(position);
                showPosition(position);
            }
        }
        return;
    }
    const QString state = m_player.root("uiPlayingState").toString();
    if (state == QLatin1String("playing") && engine->loop()) {
        stop();
        play();
    } else if (state == QLatin1String("playing")) {
        setPlayingState("paused");
        stopButtonClicked();
        m_player.m_playList->playFinished();
    } else {
        stop();
    }
}

void PlayerTransport::play()
{
    m_player.settleOpen();
    PlaybackEngine* engine = m_player.m_engine;
    if (engine->exportRunning()) {
        m_player.tellRefused(QStringLiteral("Playback"));
        return;
    }
    m_lastShownSecond = -1;
    if (m_qmlTimer) {
        const float frameRate = engine->frameRate();
        m_qmlTimer->setProperty("interval", roundHalfAway(1000.0 / double(frameRate > 0 ? frameRate : 25.0f)));
        m_qmlTimer->setProperty("running", true);
    }
    engine->play();
}

void PlayerTransport::pause()
{
    stopTimer();
    m_player.m_engine->pause();
}

void PlayerTransport::stop()
{
    m_player.settleOpen();
    stopTimer();
    m_player.m_engine->halt();
    seekSliderChanged(0);
}

void PlayerTransport::playButtonClicked()
{
    m_player.settleOpen();
    // The view has switched its state before this click reaches the player.
    const QString state = m_player.root("uiPlayingState").toString();
    if (state == QLatin1String("playing")) {
        play();
        showPlayingState(); // never Pause while nothing plays
    } else if (state == QLatin1String("paused")) {
        pause();
    }
}

void PlayerTransport::stopButtonClicked()
{
    stop();
    setSlider(0);
}

void PlayerTransport::setSlider(quint32 value, qint64 maximum)
{
    if (!m_seekSlider)
        return;
    // The slider clamps its value to its range and reports every change back; the position is
    // the player's, so the echo is not taken for a seek. A growing range goes first, so the new
    // value is never clamped to the old end; a shrinking one last, once the value fits.
    const bool guard = m_sliderGuard;
    m_sliderGuard = true;
    const bool grows = maximum >= 0 && m_seekSlider->property("maximumValue").toDouble() < double(maximum);
    if (grows)
        m_seekSlider->setProperty("maximumValue", quint32(maximum));
    m_seekSlider->setProperty("value", value);
    if (maximum >= 0 && !grows)
        m_seekSlider->setProperty("maximumValue", quint32(maximum));
    m_sliderGuard = guard;
}

void PlayerTransport::seekSliderChanged(int value)
{
    PlaybackEngine* engine = m_player.m_engine;
    if (engine->isOpening()) {
        // A place on the closed song's slider means nothing for the new one, which the open
        // shows at its start.
        m_player.settleOpen();
        return;
    }
    if (m_sliderGuard)
        return; // the player wrote the slider itself: the position is already set
    const quint32 v = quint32(std::max(0, value));
    PlayerPictures* pictures = m_player.m_pictures.get();
    if (engine->seekTo(v, [pictures](QVideoFrame& frame) { pictures->presentFrame(&frame); }))
        showPosition(v);
}

void PlayerTransport::seekSliderPressed(bool pressed)
{
    m_player.settleOpen();
    PlaybackEngine* engine = m_player.m_engine;
    if (engine->exportRunning())
        return;
    if (pressed) {
        m_wasRunning = m_qmlTimer ? m_qmlTimer->property("running").toBool() : engine->isPlaying();
        stopTimer();
        engine->beginSeek();
        seekSliderChanged(int(engine->playPosition()));
    } else if (m_wasRunning) {
        seekSliderChanged(int(engine->playPosition()));
        play();
    }
}

void PlayerTransport::videoSizeChanged()
{
    if (m_player.m_engine->isPlaying()) {
        seekSliderPressed(true);
        seekSliderPressed(false);
    } else {
        seekSliderPressed(true);
        seekSliderPressed(true);
    }
}

void PlayerTransport::fastForward()
{
    m_player.settleOpen();
    PlaybackEngine* engine = m_player.m_engine;
    const quint32 position = engine->playPosition();
    skipTo(quint32(std::min<quint64>(engine->songEnd(), quint64(position) + kSkipFrames)));
}

void PlayerTransport::fastRewind()
{
    m_player.settleOpen();
    const quint32 position = m_player.m_engine->playPosition();
    skipTo(position > kSkipFrames ? position - kSkipFrames : 0);
}

// Fast forward and rewind: the slider shows the target, playback stops there and, when it was
// running, goes on from the target.
void PlayerTransport::skipTo(quint32 target)
{
    PlaybackEngine* engine = m_player.m_engine;
    if (engine->exportRunning())
        return;
    if (m_seekSlider)
        m_seekSlider->setProperty("value", target);
    engine->setPlayPosition(target);
    seekSliderPressed(true);
    if (m_wasRunning) {
        seekSliderChanged(int(engine->playPosition()));
        play();
    }
}

void PlayerTransport::setLoop(bool loop)
{
    m_player.m_engine->setLoop(loop);
}
