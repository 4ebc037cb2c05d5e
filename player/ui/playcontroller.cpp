// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/playcontroller.h"

#include "base/cglobals.h"
#include "base/settingskeys.h"
#include "app/ui/fixmenudialog.h"
#include "base/loghandler.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "equalizer/ui/eqdlg.h"
#include "player/bassaudiooutput.h"
#include "player/caudiosourcefile.h"
#include "player/cmediasource.h"
#include "player/playbackengine.h"
#include "player/ui/editcommands.h"
#include "player/ui/pressandholdhelper.h"
#include "player/ui/shiftdialogui.h"
#include "player/ui/undoredo.h"
#include "player/ui/videoframeprovider.h"
#include "player/waveformdata.h"
#include "player/ui/waveformrectangle.h"
#include "platform/bass/bass.h"
#include "playlist/ui/playlistdialog.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVideoFrame>

#include <algorithm>
#include <cmath>

namespace {

const char kVendorSite[] = "https://www.tunelance.example";
constexpr quint32 kSkipFrames = 200; // fast forward / rewind step in video frames
const QColor kLeftColor(169, 4, 4);
const QColor kRightColor(64, 0, 255);

void openVendorPage(const char* page)
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kVendorSite) + QLatin1String(page)));
}

int roundHalfAway(double v)
{
    return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

} // namespace

PlayController* PlayController::getInstance()
{
    static PlayController instance;
    return &instance;
}

PlayController::PlayController()
    : m_engine(new PlaybackEngine(this))
    , m_keyRepeater(new PressAndHoldHelper(this))
    , m_tempoRepeater(new PressAndHoldHelper(this))
{
    // The view's timer paces the playback tick (onVideoTimerTimeout1).
    m_engine->setSelfClocked(false);
    connect(m_engine, &PlaybackEngine::videoFrameReady, this, &PlayController::onVideoFrameReady);
    connect(m_engine, &PlaybackEngine::waveFormsReady, this, &PlayController::onWaveFormsReady);
    connect(m_engine, &PlaybackEngine::opened, this, &PlayController::onEngineOpened);
    connect(m_engine->audioOutput(), &BassAudioOutput::outputDeviceLost, this, &PlayController::onOutputDeviceLost);

    connect(m_keyRepeater, &PressAndHoldHelper::sigClicked, this, &PlayController::onPresAndHoldClicked);
    connect(m_tempoRepeater, &PressAndHoldHelper::sigClicked, this, &PlayController::onPressAndHoldTempoClicked);

    // The player outlives the application object (function-local static): shut down while Qt and
    // the audio layer are still alive.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &PlayController::shutdown);

    m_root = mainViewRoot();
    if (m_root)
        bindControls();
}

EQDlg* PlayController::equalizer() const
{
    return m_eqDlg;
}

PlayController::~PlayController()
{
    shutdown();
}

void PlayController::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_qmlTimer)
        m_qmlTimer->setProperty("running", false);
    if (m_engine->mediaSource())
        m_shiftBeforeDlg = 0;
    m_engine->stopWorkers();
    // The dialogs go while the audio layer still runs (the equalizer removes its effects).
    delete m_shiftDlg;
    delete m_eqDlg;
    m_engine->shutdown();
}

namespace {

// What the player takes from the main view, in the order it connects.
const QmlBinding kMenuBinding[] = {{"", "uiElementUsed(QString,QVariant)", "onUiElementUsed(QString,QVariant)"}};
const QmlBinding kSeekBindings[] = {
    {"seekBarCtrl", "qmlSeekSliderChanged(int)", "onSeekSliderChanged(int)"},
    {"seekBarCtrl", "qmlSeekSliderPressed(bool)", "onSeekSliderPresed(bool)"},
};
const QmlBinding kPlayerBindings[] = {
    {"buttonStop", "clicked()", "onStopButtonClicked()"},
    {"buttonFastRewind", "clicked()", "onFastRewindButtonClicked()"},
    {"buttonFastForward", "clicked()", "onFastForwardButtonClicked()"},
    {"buttonPlay", "clicked()", "onPlayButtonClicked()"},
    {"tempoPannel", "qmlTempoChanged(int,int)", "onUiTempoChanged(int,int)"},
    {"pitchPannel", "qmlPitchChanged(int,int)", "onUiPitchChanged(int,int)"},
    {"ehqHqSwitch", "qmlEhqHqChanged()", "onEhqHqChanged()"},
    {"FPSwitch", "qmlFPChanged()", "onFPChanged()"},
    {"EqButton", "clicked()", "onEqClicked()"},
    {"mainVolumeCtrl", "qmlMainVolumeChanged(double)", "onMainVolumeChanged(double)"},
    {"mainVolumeCtrl", "qmlMainVolumeMutted(int)", "onMainVolumeMute(int)"},
    {"m_waveFormPanel", "qmlSwitchChannels(int)", "onSwitchAudioChanels(int)"},
    {"switchShiftAudioButton", "qmlShiftAudio(int)", "onShiftAudio(int)"},
    {"volumeBalance", "qmlLeftVolumeChanged(int)", "onLeftVolumeChanged(int)"},
    {"volumeBalance", "qmlRightVolumeChanged(int)", "onRightVolumeChanged(int)"},
    {"volumeBalance", "qmlResetVolumeChanged()", "onResetVolumeChanged()"},
    {"playLoopButton", "qmlOnPlayLoopChecked(int)", "onPlayLoopChecked(int)"},
    {"m_palyListPanel", "qmlPlayListChecked(int)", "onPlayListBtnChecked(int)"},
};
const QmlBinding kViewBindings[] = {
    {"m_panelVideoRactangle", "qmlDroppedFile(QUrl)", "onDroppedFile(QUrl)"},
    {"m_panelVideoRactangle", "qmlDragWindow(int,int,int)", "onDragMainWindow(int,int,int)"},
    {"m_qmlTimer", "triggered()", "onVideoTimerTimeout1()"},
};
const QmlBinding kEhqBinding[] = {{"ehqHqSwitch", "qmlEhqHqChanged()", "onEhqHqChanged()"}};
const QmlBinding kFpBinding[] = {{"FPSwitch", "qmlFPChanged()", "onFPChanged()"}};
const char kController[] = "PlayController";

} // namespace

void PlayController::bindControls()
{
    bindQml(m_root, kMenuBinding, this, kController);
    auto find = [this](const char* path) { return lookupQml(m_root, path, kController); };

    m_seekBarCtrl = find("seekBarCtrl");
    m_seekSlider = m_seekBarCtrl ? find("seekBarCtrl/seek_slider") : nullptr;
    if (m_seekSlider)
        bindQml(m_root, kSeekBindings, this, kController);
    bindQml(m_root, kPlayerBindings, this, kController);
    if (QObject* o = find("waveformIndicatorL"))
        m_waveLeft = o->findChild<WaveFormRectangle*>(QStringLiteral("waveFormRectangle"));
    if (QObject* o = find("waveformIndicatorR"))
        m_waveRight = o->findChild<WaveFormRectangle*>(QStringLiteral("waveFormRectangle"));
    m_waveFormPanel = find("m_waveFormPanel");
    m_switchShiftAudioButton = find("switchShiftAudioButton");
    m_eqDlg = new EQDlg(mainWindow(), m_engine->eqSound());
    connect(m_eqDlg, &EQDlg::preampChanged, this, &PlayController::on_eqPreampChanged);
    m_eqDlg->hide();
    m_eqDlg->loadPresets(nullptr, true);
    bindQml(m_root, kViewBindings, this, kController);
    if (QObject* o = find("m_videoOutput"))
        m_provider = qobject_cast<VideoFrameProvider*>(o->property("source").value<QObject*>());
    m_qmlTimer = find("m_qmlTimer");
}

// --- root and helpers -------------------------------------------------------------------------

void PlayController::setRoot(const char* name, const QVariant& value)
{
    if (m_root)
        m_root->setProperty(name, value);
}

QVariant PlayController::root(const char* name) const
{
    return m_root ? m_root->property(name) : QVariant();
}

void PlayController::setPlayingState(const char* state)
{
    setRoot("uiPlayingState", QString::fromLatin1(state));
}

void PlayController::presentFrame(QVideoFrame* frame)
{
    if (m_provider && frame && frame->isValid())
        m_provider->onNewVideoFrameReceived(frame);
}

void PlayController::closeAudioOutput()
{
    m_engine->closeAudioOutput();
}

// --- opening and closing ----------------------------------------------------------------------

bool PlayController::openMediaFiles(const QString& audioFilePath, const QString& videoFilePath)
{
    if (m_engine->exportRunning())
        return false;
    m_openingAudio.clear(); // an open under way is superseded and reports nothing
    beforeOpen();
    return afterOpen(m_engine->openMediaFiles(audioFilePath, videoFilePath), audioFilePath);
}

bool PlayController::beginOpenMediaFiles(const QString& audioFilePath, const QString& videoFilePath)
{
    if (m_engine->exportRunning())
        return false;
    beforeOpen();
    m_openingAudio = audioFilePath;
    if (m_engine->beginOpen(audioFilePath, videoFilePath))
        return true;
    m_openingAudio.clear();
    return false;
}

void PlayController::onEngineOpened(bool ok)
{
    // The engine reports only the latest pair it was given.
    const QString audioFilePath = m_openingAudio;
    m_openingAudio.clear();
    const bool shown = afterOpen(ok, audioFilePath);
    emit songOpened(audioFilePath, shown);
}

void PlayController::beforeOpen()
{
    // Stop what plays before the old song goes: no tick may run against a closed source.
    if (m_qmlTimer)
        m_qmlTimer->setProperty("running", false);
    if (m_engine->mediaSource())
        m_shiftBeforeDlg = 0; // the old song closes
    // The sound stops now, and the new song starts at tempo 100 and key 0: the view shows so at
    // once, and what the user changes while the song opens applies on top of it.
    m_playingBeforeOpen = root("uiPlayingState").toString() == QLatin1String("playing");
    if (m_playingBeforeOpen)
        setPlayingState("paused");
    setRoot("uiTempoValue", 100.0);
    setRoot("uiPitchValue", 0.0f);
}

bool PlayController::afterOpen(bool opened, const QString& audioFilePath)
{
    if (!opened) {
        const QString state = root("uiPlayingState").toString();
        if (state == QLatin1String("playing") || (m_playingBeforeOpen && state == QLatin1String("paused")))
            setPlayingState("stopped");
        return false;
    }
    const CMediaSource::Mode mode = m_engine->mediaSource()->mode();
    if (mode == CMediaSource::AudioOnly && m_provider)
        m_provider->stopSurface();
    if ((mode == CMediaSource::AudioOnly || mode == CMediaSource::VideoAndAudio) && m_eqDlg) {
        m_eqDlg->resetEqualizerFX(m_engine->audioOutput()->getBassStream(), false);
        m_eqDlg->changePreset(g_tlEQPreset);
    }

    // The new song starts at 0: the slider goes there before its range changes, so it never
    // clamps to (and shows) the end of the new song on the way.
    const quint32 songEnd = m_engine->songEnd();
    stop();
    setSlider(0, songEnd);
    setRoot("uiPlayDurationR", double(float(songEnd) * 1000.0f / m_engine->frameRate()));
    setRoot("uiPlayPositionR", 0.0);
    setRoot("uiSongName", CGlobals::getInstance().songName());
    setRoot("uiVolumeValue", m_engine->volume());
    // The new song has no audio shift: the window shows its total, 0.
    if (m_shiftDlg)
        m_shiftDlg->resetValue(0);
    m_shiftBeforeDlg = 0;
    onMainVolumeChanged(m_engine->volume());
    onMainVolumeMute(m_engine->isMuted() ? 1 : 0);

    m_engine->dropWaveForm();
    drawWaveForms(); // clears both strips until the new envelopes arrive
    if (mode != CMediaSource::VideoOnly)
        m_engine->startWaveForm(audioFilePath);
    if (m_waveFormPanel && m_waveFormPanel->parent()) {
        QObject* panel = m_waveFormPanel->parent();
        if (!panel->property("channInverted").toBool())
            panel->setProperty("channInverted", true);
    }
    UndoRedo::getInstance()->clear();
    return true;
}

void PlayController::settleOpen()
{
    // What the user does while a song opens applies to the new song, after the view shows it,
    // as it would had the open held the window until it was done.
    m_engine->finishOpen();
}

void PlayController::closeMedia()
{
    m_openingAudio.clear(); // an open under way ends without a report
    if (!m_engine->mediaSource() && !m_engine->isOpening())
        return;
    m_engine->closeMedia();
    m_shiftBeforeDlg = 0;
}

void PlayController::seek(unsigned int frame)
{
    onSeekSliderChanged(int(frame));
}

void PlayController::checkToPlay()
{
    // Only the song picked in the playlist window starts by itself ("app_auto_play" belongs to
    // the open dialog's preview, not to opened songs).
    if (m_playListDlg && m_playListDlg->isMediaSelected())
        QTimer::singleShot(200, this, &PlayController::onRestartPlay);
}

void PlayController::onRestartPlay()
{
    stop();
    play();
    showPlayingState();
}

void PlayController::showPlayingState()
{
    const QString state = root("uiPlayingState").toString();
    if (m_engine->isPlaying()) {
        if (state != QLatin1String("playing"))
            setPlayingState("playing");
    } else if (state == QLatin1String("playing")) {
        setPlayingState("paused");
    }
}

void PlayController::executeShortcut(const QString& name, int /*param*/)
{
    settleOpen();
    if (name != QLatin1String("space_play"))
        return;
    if (m_engine->isPlaying()) {
        pause();
        setPlayingState("paused");
    } else {
        play();
        // Refused (an export holds the song): the button keeps showing Play.
        setPlayingState(m_engine->isPlaying() ? "playing" : "paused");
    }
}

// --- export hooks -----------------------------------------------------------------------------

void PlayController::onStartExport()
{
    settleOpen();
    // The export becomes the media source's only user: no tick, no seek, no edit meanwhile.
    if (m_qmlTimer)
        m_qmlTimer->setProperty("running", false);
    if (m_engine->onStartExport())
        setPlayingState("paused");
}

void PlayController::onEndExport()
{
    if (!m_engine->exportRunning())
        return;
    m_engine->onEndExport();
    onSeekSliderChanged(int(m_engine->exportPosition()));
}

void PlayController::getPlayContext(unsigned& end, float& tempoFactor, float& frameRate) const
{
    m_engine->getPlayContext(end, tempoFactor, frameRate);
}

void PlayController::applyEQLevelDataForExport(unsigned stream)
{
    if (m_eqDlg)
        m_eqDlg->applyEQLevelDataForExport(HSTREAM(stream));
}

void PlayController::resetEQPreset(bool keep)
{
    if (m_eqDlg)
        m_eqDlg->resetEqualizerFX(m_engine->audioOutput()->getBassStream(), !keep);
}

// --- pictures and waveform --------------------------------------------------------------------

void PlayController::onVideoFrameReady(quint32 frameIdx)
{
    if (m_engine->isPlaying() || m_engine->exportRunning() || !m_engine->mediaSource())
        return;
    QVideoFrame frame = m_engine->mediaSource()->getVideoFrameFromCache(frameIdx);
    presentFrame(&frame);
}

void PlayController::drawWaveForms()
{
    WaveFormData* job = m_engine->waveFormJob();
    const int left = m_engine->channelsSwapped() ? 1 : 0;
    if (m_waveLeft)
        m_waveLeft->drawWaveForms(job, job ? left : 2, kLeftColor);
    if (m_waveRight)
        m_waveRight->drawWaveForms(job, job ? 1 - left : 2, kRightColor);
}

void PlayController::onWaveFormsReady()
{
    // The engine reports only its current job (one replaced meanwhile stays silent).
    drawWaveForms();
}

void PlayController::onSwitchAudioChanels(int channInverted)
{
    settleOpen();
    m_engine->setChannelsSwapped(channInverted == 0);
    if (m_engine->waveFormJob())
        drawWaveForms();
}

void PlayController::onEqClicked()
{
    settleOpen();
    qDebug() << "PlayController::onEqClicked";
    if (!m_eqDlg)
        return;
    m_eqDlg->resetEqualizerFX(m_engine->audioOutput()->getBassStream(), true);
    m_eqDlg->show();
}

void PlayController::onDroppedFile(QUrl url)
{
    emit sigDroppedFile(url.toLocalFile());
}

void PlayController::onDragMainWindow(int /*x*/, int /*y*/, int pressed)
{
    QuickWidget* window = mainWindow();
    if (!window || !window->screen())
        return;
    const QPoint cursor = QCursor::pos();
    if (pressed) {
        m_dragWinX = window->x();
        m_dragWinY = window->y();
        m_dragCurX = cursor.x();
        m_dragCurY = cursor.y();
    }
    window->move(m_dragWinX + cursor.x() - m_dragCurX, m_dragWinY + cursor.y() - m_dragCurY);
}

// --- the playback tick ------------------------------------------------------------------------

void PlayController::onVideoTimerTimeout1()
{
    // The engine moves the clock and feeds the sound; the view shows the picture of the sound
    // heard now, and the slider and the time once a second.
    const PlaybackEngine::TickResult tick = m_engine->tick([this](QVideoFrame& frame) { presentFrame(&frame); });
    if (!tick.ran)
        return;
    if (!tick.atEnd) {
        const CMediaSource::Mode mode = m_engine->mediaSource()->mode();
        if (mode == CMediaSource::AudioOnly || tick.gotPicture) {
            const quint32 position = m_engine->playPosition();
            const float frameRate = m_engine->frameRate();
            const int second = int(float(position) / frameRate);
            if (second != m_lastShownSecond) {
                m_lastShownSecond = second;
                setSlider(position);
                setRoot("uiPlayPositionR", double(float(position) * 1000.0f / frameRate));
            }
        }
        return;
    }
    const QString state = root("uiPlayingState").toString();
    if (state == QLatin1String("playing") && m_engine->loop()) {
        stop();
        play();
    } else if (state == QLatin1String("playing")) {
        setPlayingState("paused");
        onStopButtonClicked();
        // The playlist window then opens its next entry.
        if (m_playListDlg)
            QTimer::singleShot(300, this, [this] {
                if (m_playListDlg)
                    m_playListDlg->onPlayFileFinished();
            });
    } else {
        stop();
    }
}

// --- transport --------------------------------------------------------------------------------

void PlayController::play()
{
    settleOpen();
    if (m_engine->exportRunning()) {
        tellRefused(QStringLiteral("Playback"));
        return;
    }
    m_lastShownSecond = -1;
    if (m_qmlTimer) {
        const float frameRate = m_engine->frameRate();
        m_qmlTimer->setProperty("interval", roundHalfAway(1000.0 / double(frameRate > 0 ? frameRate : 25.0f)));
        m_qmlTimer->setProperty("running", true);
    }
    m_engine->play();
}

void PlayController::pause()
{
    if (m_qmlTimer)
        m_qmlTimer->setProperty("running", false);
    m_engine->pause();
}

void PlayController::stop()
{
    settleOpen();
    if (m_qmlTimer)
        m_qmlTimer->setProperty("running", false);
    m_engine->halt();
    onSeekSliderChanged(0);
}

void PlayController::onPlayButtonClicked()
{
    settleOpen();
    // The view has switched its state before this click reaches the player.
    const QString state = root("uiPlayingState").toString();
    if (state == QLatin1String("playing")) {
        play();
        showPlayingState(); // never Pause while nothing plays
    } else if (state == QLatin1String("paused")) {
        pause();
    }
}

void PlayController::onStopButtonClicked()
{
    stop();
    setSlider(0);
}

void PlayController::setSlider(quint32 value, qint64 maximum)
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

void PlayController::onSeekSliderChanged(int value)
{
    if (m_engine->isOpening()) {
        // A place on the closed song's slider means nothing for the new one, which the open
        // shows at its start.
        settleOpen();
        return;
    }
    if (m_sliderGuard)
        return; // the player wrote the slider itself: the position is already set
    const quint32 v = quint32(std::max(0, value));
    if (m_engine->seekTo(v, [this](QVideoFrame& frame) { presentFrame(&frame); }))
        setRoot("uiPlayPositionR", double(float(v) * 1000.0f / m_engine->frameRate()));
}

void PlayController::onSeekSliderPresed(bool pressed)
{
    settleOpen();
    if (m_engine->exportRunning())
        return;
    if (pressed) {
        m_wasRunning = m_qmlTimer ? m_qmlTimer->property("running").toBool() : m_engine->isPlaying();
        if (m_qmlTimer)
            m_qmlTimer->setProperty("running", false);
        m_engine->beginSeek();
        onSeekSliderChanged(int(m_engine->playPosition()));
    } else if (m_wasRunning) {
        onSeekSliderChanged(int(m_engine->playPosition()));
        play();
    }
}

void PlayController::onVideoSizeChanged(bool)
{
    if (m_engine->isPlaying()) {
        onSeekSliderPresed(true);
        onSeekSliderPresed(false);
    } else {
        onSeekSliderPresed(true);
        onSeekSliderPresed(true);
    }
}

void PlayController::onFastForwardButtonClicked()
{
    settleOpen();
    const quint32 position = m_engine->playPosition();
    skipTo(quint32(std::min<quint64>(m_engine->songEnd(), quint64(position) + kSkipFrames)));
}

void PlayController::onFastRewindButtonClicked()
{
    settleOpen();
    const quint32 position = m_engine->playPosition();
    skipTo(position > kSkipFrames ? position - kSkipFrames : 0);
}

// Fast forward and rewind: the slider shows the target, playback stops there and, when it was
// running, goes on from the target.
void PlayController::skipTo(quint32 target)
{
    if (m_engine->exportRunning())
        return;
    if (m_seekSlider)
        m_seekSlider->setProperty("value", target);
    m_engine->setPlayPosition(target);
    onSeekSliderPresed(true);
    if (m_wasRunning) {
        onSeekSliderChanged(int(m_engine->playPosition()));
        play();
    }
}

void PlayController::onPlayLoopChecked(int checked)
{
    m_engine->setLoop(checked != 0);
}

void PlayController::onMainVolumeChanged(double value)
{
    m_engine->setMainVolume(value);
}

void PlayController::onMainVolumeMute(int mute)
{
    m_engine->setMainVolumeMute(mute != 0);
}

void PlayController::onLeftVolumeChanged(int level)
{
    setLevel(TL_PRESET_DATA::kLeftPreamp, level);
}

void PlayController::onRightVolumeChanged(int level)
{
    setLevel(TL_PRESET_DATA::kRightPreamp, level);
}

// The level sliders are the equalizer's two preamps: level 0..100 is -60..0 dB.
void PlayController::setLevel(int side, int level)
{
    if (m_levelGuard || !m_eqDlg)
        return;
    const double dB = PlaybackEngine::levelToDb(level);
    if (dB == g_tlEQPreset.values[side])
        return;
    if (!m_eqDlg->isInitialized())
        m_eqDlg->resetEqualizerFX(m_engine->audioOutput()->getBassStream(), true);
    g_tlEQPreset.values[side] = dB;
    g_tlEQPreset.name = QStringLiteral("Custom");
    m_eqDlg->changePreset(g_tlEQPreset);
}

void PlayController::on_eqPreampChanged()
{
    m_levelGuard = true;
    setRoot(
        "uiLeftLevelValue", std::min(100.0, g_tlEQPreset.values[TL_PRESET_DATA::kLeftPreamp] / 60.0 * 100.0 + 100.0));
    setRoot(
        "uiRightLevelValue", std::min(100.0, g_tlEQPreset.values[TL_PRESET_DATA::kRightPreamp] / 60.0 * 100.0 + 100.0));
    m_levelGuard = false;
}

// --- edits ------------------------------------------------------------------------------------

void PlayController::onUiTempoChanged(int major, int minor)
{
    settleOpen();
    m_tempoRepeater->setMajorMinor(major, minor);
}

void PlayController::onUiPitchChanged(int major, int minor)
{
    settleOpen();
    m_keyRepeater->setMajorMinor(major, minor);
}

void PlayController::onPressAndHoldTempoClicked(int major, int minor)
{
    settleOpen();
    const float old = 100.0f / m_engine->tempoFactor();
    if (m_engine->exportRunning()) {
        setRoot("uiTempoValue", double(old)); // the view had changed already
        tellRefused(QStringLiteral("The tempo"));
        return;
    }
    float t = root("uiTempoValue").toFloat();
    if (minor == PressAndHoldHelper::kPressed) {
        if (major == 1 || major == -1)
            t = float(double(old) + major);
        else if (major == 2 || major == -2)
            t = float(double(old) + (major > 0 ? 0.01 : -0.01));
    }
    // The view shows what is applied: a value outside the range shows its limit.
    t = PlaybackEngine::clampTempo(t);
    setRoot("uiTempoValue", double(t));
    if (t == old)
        return;
    UndoRedo::getInstance()->push(
        new ChangeTempo(this, old, t, QStringLiteral("Change tempo to: %1").arg(double(t), 0, 'g')));
}

void PlayController::onPresAndHoldClicked(int major, int minor)
{
    settleOpen();
    const float old = m_engine->key();
    if (m_engine->exportRunning()) {
        setRoot("uiPitchValue", double(old));
        tellRefused(QStringLiteral("The key"));
        return;
    }
    const float k = root("uiPitchValue").toFloat();
    float key = old;
    if (major == 0) {
        key = k;
    } else if (major == 1 || major == -1 || major == 2 || major == -2) {
        if (minor == PressAndHoldHelper::kClicked) {
            key = k;
        } else if (minor == PressAndHoldHelper::kPressed) {
            const double step = (major == 1 || major == -1) ? 1.0 : 0.01;
            key = float(double(old) + (major > 0 ? step : -step));
        }
    }
    key = PlaybackEngine::clampKey(key);
    setRoot("uiPitchValue", double(key));
    if (key == old)
        return;
    UndoRedo::getInstance()->push(
        new ChangePitch(this, old, key, QStringLiteral("Change pitch to: %1").arg(double(key), 0, 'g')));
}

void PlayController::setTempoUndoRedo(float tempo)
{
    tempo = PlaybackEngine::clampTempo(tempo);
    setRoot("uiTempoValue", double(tempo));
    m_engine->setTempo(tempo);
    // The same musical point on the new timeline; the slider's range and value change in the
    // order that never clamps the value.
    const quint32 songEnd = m_engine->songEnd();
    setSlider(m_engine->playPosition(), songEnd);
    const float frameRate = m_engine->frameRate();
    if (frameRate > 0) {
        setRoot("uiPlayDurationR", double(float(songEnd) * 1000.0f / frameRate));
        setRoot("uiPlayPositionR", double(float(m_engine->playPosition()) * 1000.0f / frameRate));
    }
}

double PlayController::CalculateFormantValue(double key)
{
    return PlaybackEngine::CalculateFormantValue(key);
}

void PlayController::setPitchUndoRedo(float key)
{
    key = PlaybackEngine::clampKey(key);
    setRoot("uiPitchValue", double(key));
    m_engine->setKey(key);
}

void PlayController::tellRefused(const QString& what)
{
    qWarning().noquote() << what << "cannot change while an export is running";
    if (m_refusedBox) {
        m_refusedBox->setText(QStringLiteral("%1 cannot be changed while an export is running.").arg(what));
        m_refusedBox->raise();
        return;
    }
    // Not modal: the export's own progress window stays usable (Cancel).
    m_refusedBox = new QMessageBox(QMessageBox::Information, QStringLiteral("Export running"),
        QStringLiteral("%1 cannot be changed while an export is running.").arg(what), QMessageBox::Ok, mainWindow());
    m_refusedBox->setObjectName(QStringLiteral("exportRefusedBox"));
    m_refusedBox->setAttribute(Qt::WA_DeleteOnClose);
    m_refusedBox->setModal(false);
    m_refusedBox->show();
}

void PlayController::onOutputDeviceLost()
{
    const QString text = QStringLiteral("The output device was lost. The song plays on without sound and is heard "
                                        "again when the device returns, or choose another device in Options.");
    qWarning().noquote() << text;
    if (m_deviceLostBox) {
        m_deviceLostBox->raise();
        return;
    }
    // Not modal: playing goes on while it is shown.
    m_deviceLostBox = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Output device lost"), text, QMessageBox::Ok, mainWindow());
    m_deviceLostBox->setObjectName(QStringLiteral("outputDeviceLostBox"));
    m_deviceLostBox->setAttribute(Qt::WA_DeleteOnClose);
    m_deviceLostBox->setModal(false);
    m_deviceLostBox->show();
}

void PlayController::onEhqHqChanged()
{
    settleOpen();
    if (m_engine->exportRunning()) {
        // The buttons switched already: they show the mode in use again.
        showEhq(m_engine->ehq());
        tellRefused(QStringLiteral("The quality (HQ/EHQ)"));
        return;
    }
    const bool ehq = root("uiEhqChecked").toBool();
    UndoRedo::getInstance()->push(new ChangeEhqHq(this, ehq, QStringLiteral("Change EHQ to: %1").arg(ehq ? 1 : 0)));
}

void PlayController::showEhq(bool ehq)
{
    if (QObject* sw = m_root ? findQmlObject(m_root, kEhqBinding[0].object) : nullptr) {
        unbindQml(m_root, kEhqBinding, this);
        QMetaObject::invokeMethod(sw, "switchHq", Q_ARG(QVariant, ehq));
        bindQml(m_root, kEhqBinding, this, kController);
    }
}

void PlayController::showFp(bool fp)
{
    if (QObject* sw = m_root ? findQmlObject(m_root, kFpBinding[0].object) : nullptr) {
        unbindQml(m_root, kFpBinding, this);
        QMetaObject::invokeMethod(sw, "switchFP", Q_ARG(QVariant, fp));
        bindQml(m_root, kFpBinding, this, kController);
    }
}

void PlayController::setEhqHqRedo(bool ehq)
{
    showEhq(ehq);
    // While playing, the engine goes on from the frame being heard with the new instance.
    m_engine->setEhq(ehq);
}

void PlayController::onFPChanged()
{
    settleOpen();
    if (m_engine->exportRunning()) {
        showFp(m_engine->fp());
        tellRefused(QStringLiteral("Formant preservation"));
        return;
    }
    const bool fp = root("uiFpChecked").toBool();
    UndoRedo::getInstance()->push(new ChangeFP(this, fp, QStringLiteral("Change FP to: %1").arg(fp ? 1 : 0)));
}

void PlayController::setFPRedo(bool fp)
{
    showFp(fp);
    m_engine->setFP(fp);
}

// --- audio shift ------------------------------------------------------------------------------

void PlayController::onShiftAudio(int locked)
{
    settleOpen();
    if (!m_shiftDlg) {
        QuickWidget* window = mainWindow();
        m_shiftDlg = new ShiftDialogUI(window);
        connect(m_shiftDlg, &ShiftDialogUI::sigShiftClicked, this, &PlayController::onShiftClicked);
        connect(m_shiftDlg, &QDialog::accepted, this, &PlayController::onShiftDlgAccepted);
        connect(m_shiftDlg, &QDialog::rejected, this, &PlayController::onShiftDlgRejected);
    }
    if (locked) {
        m_shiftDlg->hide();
    } else {
        m_shiftDlg->show();
        m_shiftBeforeDlg = m_shiftDlg->shift();
    }
}

void PlayController::onShiftClicked(int ms)
{
    settleOpen();
    if (!m_shiftDlg)
        return;
    if (m_engine->exportRunning()) {
        // The window counted the click already: it shows the shift in use again.
        m_shiftDlg->resetValue(m_engine->audioShiftMs());
        tellRefused(QStringLiteral("The audio shift"));
        return;
    }
    m_engine->shiftAudio(ms);
}

void PlayController::onShiftDlgAccepted()
{
    if (m_switchShiftAudioButton)
        m_switchShiftAudioButton->setProperty("checked", true);
}

void PlayController::onShiftDlgRejected()
{
    if (m_switchShiftAudioButton)
        m_switchShiftAudioButton->setProperty("checked", true);
    if (m_shiftDlg) {
        onShiftClicked(m_shiftBeforeDlg);
        m_shiftDlg->resetValue(m_shiftBeforeDlg);
    }
}

// --- menu actions -----------------------------------------------------------------------------

void PlayController::onUiElementUsed(QString elementName, QVariant /*param*/)
{
    settleOpen();
    // The menu commands the player answers, by the names the view sends; the others belong to
    // the main window (QuickWidget::on_actionFromQML) or to the view itself.
    struct Command
    {
        const char* name;
        void (*run)(PlayController*);
    };
    static const Command kCommands[] = {
        {"Menu_Undo",
            [](PlayController* p) {
                if (p->m_engine->exportRunning())
                    p->tellRefused(QStringLiteral("Undo"));
                else
                    UndoRedo::getInstance()->undo();
            }},
        {"Menu_Redo",
            [](PlayController* p) {
                if (p->m_engine->exportRunning())
                    p->tellRefused(QStringLiteral("Redo"));
                else
                    UndoRedo::getInstance()->redo();
            }},
        {"Menu_create_play_list", [](PlayController* p) { p->createPlayList(); }},
        {"Menu_open_play_list", [](PlayController* p) { p->openPlayList(PlayListDialog::openPlayList(mainWindow())); }},
        {"Menu_edit_play_list", [](PlayController* p) { p->openPlayList(PlayListDialog::openPlayList(mainWindow())); }},
        {"Menu_delete_play_list", [](PlayController* p) { p->deletePlayList(); }},
        {"Menu_import_play_list", [](PlayController* p) { p->importPlayList(); }},
        {"Menu_help_desk", [](PlayController*) { openVendorPage("/"); }},
        {"Menu_training_videos", [](PlayController*) { openVendorPage("/video_tutorials_version_1/"); }},
        {"Menu_user_guide", [](PlayController*) { openVendorPage("/user-guide/"); }},
        {"Menu_log_on_off", [](PlayController* p) { p->switchLogging(); }},
        {"Menu_show_log", [](PlayController* p) { p->showLogFolder(); }},
        {"Menu_Fix",
            [](PlayController*) {
                // Built anew for each opening, so it always starts from the stored layout.
                FixMenuDialog dialog(mainWindow());
                dialog.exec();
            }},
    };
    for (const Command& command : kCommands) {
        if (elementName == QLatin1String(command.name)) {
            command.run(this);
            return;
        }
    }
}

void PlayController::createPlayList()
{
    QString path;
    if (PlayListDialog::createNewPlayList(path)) {
        openPlayList(path); // a cancelled dialog gives an empty path: nothing opens
        return;
    }
    QMessageBox::critical(
        mainWindow(), QStringLiteral("Error"), QStringLiteral("Cannot create file for writing"), QMessageBox::Ok);
}

void PlayController::deletePlayList()
{
    QWidget* parent = mainWindow();
    const QString path = PlayListDialog::getPlayListPath(parent);
    if (path.isEmpty())
        return;
    const auto answer = QMessageBox::question(parent, QStringLiteral("Delete PlayList"),
        QStringLiteral("Are you sure you want to delete %1 ?").arg(path), QMessageBox::Yes | QMessageBox::No,
        QMessageBox::NoButton);
    if (answer != QMessageBox::Yes)
        return;
    if (!QFile::remove(path))
        QMessageBox::information(parent, QStringLiteral("Error"),
            QStringLiteral("Cannot delete the PlayList %1").arg(path), QMessageBox::Ok);
}

void PlayController::importPlayList()
{
    QWidget* parent = mainWindow();
    QString path;
    {
        // A window of its own that is never shown, only for the import.
        PlayListDialog importer(parent, this);
        path = importer.importPlayList(parent);
    }
    // The import may have written into the playlist open in the window: load it again.
    if (!path.isEmpty() && m_playListDlg)
        m_playListDlg->clearPlayListPath();
    openPlayList(path);
}

void PlayController::openPlayList(const QString& path)
{
    if (path.isEmpty())
        return;
    if (!m_playListDlg) {
        m_playListDlg = new PlayListDialog(mainWindow(), this);
        connect(m_playListDlg.data(), &PlayListDialog::sigOpenMediafile, this, &PlayController::sigDroppedFile);
    }
    m_playListDlg->selectPlayList(path);
    m_playListDlg->showNormal();
    m_playListDlg->raise();
    m_playListDlg->activateWindow();
}

PlayListDialog* PlayController::playListDialog() const
{
    return m_playListDlg;
}

void PlayController::onPlayListBtnChecked(int state)
{
    if (!m_playListDlg)
        return;
    if (state == 0) {
        m_playListDlg->showMinimized();
        m_playListDlg->hide();
    } else if (!m_playListDlg->isVisible()) {
        openPlayList(CGlobals::getInstance().playListPath());
        m_playListDlg->resize(m_playListDlg->width(), m_playListDlg->height() + 1);
    }
}

void PlayController::switchLogging()
{
    QObject* menu = m_root ? lookupQml(m_root, "rowTopMenu", kController) : nullptr;
    if (!menu)
        return;
    QVariant value;
    QMetaObject::invokeMethod(menu, "getLogOnOffValue", Q_RETURN_ARG(QVariant, value));
    QSettings* s = CGlobals::getInstance().settings;
    const bool on = value.toBool();
    // An absent key counts as different, so the first use always stores the state.
    if (s->contains(SettingsKey::logs) && s->value(SettingsKey::logs).toBool() == on)
        return;
    enableLoginHandler(on);
    s->setValue(SettingsKey::logs, on);
}

void PlayController::showLogFolder()
{
    CGlobals& g = CGlobals::getInstance();
    const QString folder = g.settings->contains(SettingsKey::logsFolder)
        ? g.settings->value(SettingsKey::logsFolder).toString()
        : g.getTempAppPath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::toNativeSeparators(folder)));
}

ShiftDialogUI* PlayController::shiftDialog() const
{
    return m_shiftDlg;
}
