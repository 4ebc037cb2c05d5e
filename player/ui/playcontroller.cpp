// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/playcontroller.h"

#include "base/cglobals.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "equalizer/ui/eqdlg.h"
#include "player/bassaudiooutput.h"
#include "player/cmediasource.h"
#include "player/playbackengine.h"
#include "player/ui/audioshiftcontrol.h"
#include "player/ui/playeredits.h"
#include "player/ui/playerexporthooks.h"
#include "player/ui/playermenucommands.h"
#include "player/ui/playerpictures.h"
#include "player/ui/playerplaylistlink.h"
#include "player/ui/playertransport.h"
#include "player/ui/undoredo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

PlayController* PlayController::getInstance()
{
    static PlayController instance;
    return &instance;
}

PlayController::PlayController()
    : m_engine(new PlaybackEngine(this))
    , m_transport(std::make_unique<PlayerTransport>(*this))
    , m_edits(std::make_unique<PlayerEdits>(*this))
    , m_shift(std::make_unique<AudioShiftControl>(*this))
    , m_menu(std::make_unique<PlayerMenuCommands>(*this))
    , m_playList(std::make_unique<PlayerPlaylistLink>(*this))
    , m_pictures(std::make_unique<PlayerPictures>(*this))
    , m_export(std::make_unique<PlayerExportHooks>(*this))
{
    // The view's timer paces the playback tick (onVideoTimerTimeout1).
    m_engine->setSelfClocked(false);
    connect(m_engine, &PlaybackEngine::videoFrameReady, this, &PlayController::onVideoFrameReady);
    connect(m_engine, &PlaybackEngine::waveFormsReady, this, &PlayController::onWaveFormsReady);
    connect(m_engine, &PlaybackEngine::opened, this, &PlayController::onEngineOpened);
    connect(m_engine->audioOutput(), &BassAudioOutput::outputDeviceLost, this, &PlayController::onOutputDeviceLost);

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
    m_transport->stopTimer();
    if (m_engine->mediaSource())
        m_shift->songClosed();
    m_engine->stopWorkers();
    // The dialogs go while the audio layer still runs (the equalizer removes its effects).
    m_shift->closeDialog();
    delete m_eqDlg;
    m_engine->shutdown();
}

namespace {

// What the player itself takes from the main view: the equalizer and the volume controls.
const QmlBinding kSoundBindings[] = {
    {"EqButton", "clicked()", "onEqClicked()"},
    {"mainVolumeCtrl", "qmlMainVolumeChanged(double)", "onMainVolumeChanged(double)"},
    {"mainVolumeCtrl", "qmlMainVolumeMutted(int)", "onMainVolumeMute(int)"},
    {"volumeBalance", "qmlLeftVolumeChanged(int)", "onLeftVolumeChanged(int)"},
    {"volumeBalance", "qmlRightVolumeChanged(int)", "onRightVolumeChanged(int)"},
    {"volumeBalance", "qmlResetVolumeChanged()", "onResetVolumeChanged()"},
};
const char kController[] = "PlayController";

} // namespace

void PlayController::bindControls()
{
    // Each job binds its own controls; all of them report to this object's slots.
    m_menu->bind(m_root);
    m_transport->bind(m_root);
    m_edits->bind(m_root);
    bindQml(m_root, kSoundBindings, this, kController);
    m_pictures->bindWaveForms(m_root);
    m_shift->bind(m_root);
    m_playList->bind(m_root);
    m_eqDlg = new EQDlg(mainWindow(), m_engine->eqSound());
    connect(m_eqDlg, &EQDlg::preampChanged, this, &PlayController::on_eqPreampChanged);
    m_eqDlg->hide();
    m_eqDlg->loadPresets(nullptr, true);
    m_pictures->bindVideoPanel(m_root);
    m_transport->bindTimer(m_root);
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

void PlayController::presentFrame(QVideoFrame* frame)
{
    m_pictures->presentFrame(frame);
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
    m_transport->stopTimer();
    if (m_engine->mediaSource())
        m_shift->songClosed(); // the old song closes
    // The sound stops now, and the new song starts at tempo 100 and key 0: the view shows so at
    // once, and what the user changes while the song opens applies on top of it.
    m_playingBeforeOpen = root("uiPlayingState").toString() == QLatin1String("playing");
    if (m_playingBeforeOpen)
        m_transport->setPlayingState("paused");
    setRoot("uiTempoValue", 100.0);
    setRoot("uiPitchValue", 0.0f);
}

bool PlayController::afterOpen(bool opened, const QString& audioFilePath)
{
    if (!opened) {
        const QString state = root("uiPlayingState").toString();
        if (state == QLatin1String("playing") || (m_playingBeforeOpen && state == QLatin1String("paused")))
            m_transport->setPlayingState("stopped");
        return false;
    }
    const CMediaSource::Mode mode = m_engine->mediaSource()->mode();
    m_pictures->songOpened(mode == CMediaSource::AudioOnly);
    if ((mode == CMediaSource::AudioOnly || mode == CMediaSource::VideoAndAudio) && m_eqDlg) {
        m_eqDlg->resetEqualizerFX(m_engine->audioOutput()->getBassStream(), false);
        m_eqDlg->changePreset(g_tlEQPreset);
    }

    // The new song starts at 0: the slider goes there before its range changes, so it never
    // clamps to (and shows) the end of the new song on the way.
    const quint32 songEnd = m_engine->songEnd();
    stop();
    m_transport->setSlider(0, songEnd);
    setRoot("uiPlayDurationR", double(float(songEnd) * 1000.0f / m_engine->frameRate()));
    setRoot("uiPlayPositionR", 0.0);
    setRoot("uiSongName", CGlobals::getInstance().songName());
    setRoot("uiVolumeValue", m_engine->volume());
    m_shift->songOpened();
    onMainVolumeChanged(m_engine->volume());
    onMainVolumeMute(m_engine->isMuted() ? 1 : 0);

    m_engine->dropWaveForm();
    m_pictures->drawWaveForms(); // clears both strips until the new envelopes arrive
    if (mode != CMediaSource::VideoOnly)
        m_engine->startWaveForm(audioFilePath);
    m_pictures->resetChannelSwitch();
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
    m_shift->songClosed();
}

void PlayController::seek(unsigned int frame)
{
    onSeekSliderChanged(int(frame));
}

void PlayController::checkToPlay()
{
    // Only the song picked in the playlist window starts by itself ("app_auto_play" belongs to
    // the open dialog's preview, not to opened songs).
    if (m_playList->mediaSelected())
        QTimer::singleShot(200, this, &PlayController::onRestartPlay);
}

void PlayController::onRestartPlay()
{
    m_transport->restart();
}

void PlayController::executeShortcut(const QString& name, int /*param*/)
{
    m_transport->executeShortcut(name);
}

// --- export hooks -----------------------------------------------------------------------------

void PlayController::onStartExport()
{
    m_export->start();
}

void PlayController::onEndExport()
{
    m_export->end();
}

void PlayController::getPlayContext(unsigned& end, float& tempoFactor, float& frameRate) const
{
    m_export->playContext(end, tempoFactor, frameRate);
}

void PlayController::applyEQLevelDataForExport(unsigned stream)
{
    m_export->applyEqualizer(stream);
}

void PlayController::resetEQPreset(bool keep)
{
    if (m_eqDlg)
        m_eqDlg->resetEqualizerFX(m_engine->audioOutput()->getBassStream(), !keep);
}

// --- pictures and waveform --------------------------------------------------------------------

void PlayController::onVideoFrameReady(quint32 frameIdx)
{
    m_pictures->videoFrameReady(frameIdx);
}

void PlayController::onWaveFormsReady()
{
    // The engine reports only its current job (one replaced meanwhile stays silent).
    m_pictures->drawWaveForms();
}

void PlayController::onSwitchAudioChanels(int channInverted)
{
    m_pictures->switchChannels(channInverted);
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
    m_pictures->dragWindow(pressed);
}

// --- transport --------------------------------------------------------------------------------

void PlayController::onVideoTimerTimeout1()
{
    m_transport->tick();
}

void PlayController::play()
{
    m_transport->play();
}

void PlayController::pause()
{
    m_transport->pause();
}

void PlayController::stop()
{
    m_transport->stop();
}

void PlayController::onPlayButtonClicked()
{
    m_transport->playButtonClicked();
}

void PlayController::onStopButtonClicked()
{
    m_transport->stopButtonClicked();
}

void PlayController::onSeekSliderChanged(int value)
{
    m_transport->seekSliderChanged(value);
}

void PlayController::onSeekSliderPresed(bool pressed)
{
    m_transport->seekSliderPressed(pressed);
}

void PlayController::onVideoSizeChanged(bool)
{
    m_transport->videoSizeChanged();
}

void PlayController::onFastForwardButtonClicked()
{
    m_transport->fastForward();
}

void PlayController::onFastRewindButtonClicked()
{
    m_transport->fastRewind();
}

void PlayController::onPlayLoopChecked(int checked)
{
    m_transport->setLoop(checked != 0);
}

// --- volume and equalizer ---------------------------------------------------------------------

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
    m_edits->tempoChanged(major, minor);
}

void PlayController::onUiPitchChanged(int major, int minor)
{
    m_edits->keyChanged(major, minor);
}

void PlayController::onPressAndHoldTempoClicked(int major, int minor)
{
    m_edits->tempoClicked(major, minor);
}

void PlayController::onPresAndHoldClicked(int major, int minor)
{
    m_edits->keyClicked(major, minor);
}

void PlayController::setTempoUndoRedo(float tempo)
{
    m_edits->applyTempo(tempo);
}

double PlayController::CalculateFormantValue(double key)
{
    return PlaybackEngine::CalculateFormantValue(key);
}

void PlayController::setPitchUndoRedo(float key)
{
    m_edits->applyKey(key);
}

void PlayController::onEhqHqChanged()
{
    m_edits->ehqChanged();
}

void PlayController::setEhqHqRedo(bool ehq)
{
    m_edits->applyEhq(ehq);
}

void PlayController::onFPChanged()
{
    m_edits->fpChanged();
}

void PlayController::setFPRedo(bool fp)
{
    m_edits->applyFp(fp);
}

// --- notices ----------------------------------------------------------------------------------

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

// --- audio shift ------------------------------------------------------------------------------

void PlayController::onShiftAudio(int locked)
{
    m_shift->shiftAudio(locked);
}

void PlayController::onShiftClicked(int ms)
{
    m_shift->shiftClicked(ms);
}

void PlayController::onShiftDlgAccepted()
{
    m_shift->accepted();
}

void PlayController::onShiftDlgRejected()
{
    m_shift->rejected();
}

ShiftDialogUI* PlayController::shiftDialog() const
{
    return m_shift->dialog();
}

// --- menu and playlist window -----------------------------------------------------------------

void PlayController::onUiElementUsed(QString elementName, QVariant /*param*/)
{
    settleOpen();
    m_menu->run(elementName);
}

void PlayController::openPlayList(const QString& path)
{
    m_playList->openPlayList(path);
}

PlayListDialog* PlayController::playListDialog() const
{
    return m_playList->dialog();
}

void PlayController::onPlayListBtnChecked(int state)
{
    m_playList->buttonChecked(state);
}
