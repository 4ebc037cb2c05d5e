// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

#include "conversion/ui/songplayer.h"
#include "player/playbackengine.h"

class BassAudioOutput;
class EQDlg;
class QMessageBox;
class CMediaSource;
class PlayListDialog;
class QVideoFrame;
class ShiftDialogUI;
class WaveFormData;
class PlayerTransport;
class PlayerEdits;
class AudioShiftControl;
class PlayerMenuCommands;
class PlayerPlaylistLink;
class PlayerPictures;
class PlayerExportHooks;

// The process-wide player view: owns the playback engine (the song, the audio clock, the edits),
// binds the player controls of the main view by object name, writes the view's root properties,
// shows the pictures and the waveform and runs the player's windows and dialogs; the sound work
// goes to the engine, which the view's timer ticks. GUI thread, except where noted.
// Each job has a class of its own (transport, edits, audio shift, menu commands, playlist window,
// pictures, export hand-over); this class composes them, keeps opening and closing, the volume
// and the equalizer, and its public members and slots forward to the job that does the work.
class PlayController : public SongPlayer
{
    Q_OBJECT

public:
    // The one player, created on the first call (after start-up has stored the main window).
    static PlayController* getInstance();

    // Opens a working pair (video path empty for a song without pictures) and waits for it.
    bool openMediaFiles(const QString& audioFilePath, const QString& videoFilePath);
    // The same without holding the window: what plays stops at once, the engine reads the pair
    // and makes the time-stretcher on a worker thread, and songOpened(audioFilePath, ok) follows
    // once the view shows the new song as openMediaFiles leaves it. A later open supersedes one
    // under way (only the latest reports); what the user does meanwhile waits for the open and
    // then applies to the new song. False at once, with no report, while an export holds the song.
    bool beginOpenMediaFiles(const QString& audioFilePath, const QString& videoFilePath) override;
    void closeMedia();
    // Moves the play position to frame index, as a seek-slider change does.
    void seek(unsigned int frame) override;
    void checkToPlay() override;
    void executeShortcut(const QString& name, int param) override;
    // Shows a playlist in the player's playlist window, created on first use; nothing for an
    // empty path.
    void openPlayList(const QString& path) override;
    // The player's playlist window; null until a playlist was first opened.
    PlayListDialog* playListDialog() const;

    // Export hooks: between the two the tick pulls neither frames nor audio.
    void onStartExport();
    void onEndExport();
    void getPlayContext(unsigned& end, float& tempoFactor, float& frameRate) const;
    void applyEQLevelDataForExport(unsigned stream);
    void resetEQPreset(bool keep);
    EQDlg* equalizer() const;

    void play();
    void pause();
    void stop();

    // Shows a valid picture through the video frame provider; nothing for an invalid one.
    void presentFrame(QVideoFrame* frame);
    // Frees the audio output's stream.
    void closeAudioOutput();

    // Appliers used by the undo commands.
    void setTempoUndoRedo(float tempo);
    void setPitchUndoRedo(float key);
    void setEhqHqRedo(bool ehq);
    void setFPRedo(bool fp);
    static double CalculateFormantValue(double key);

    // Stops the decode thread, the waveform job and the audio layer and deletes the working
    // files; runs when the application is about to quit (and is harmless twice).
    void shutdown();

    // State, for the main view's helpers and for tests.
    bool isPlaying() const { return m_engine->isPlaying(); }
    quint32 playPosition() const { return m_engine->playPosition(); }
    quint32 songEnd() const { return m_engine->songEnd(); }
    quint32 songLength() const { return m_engine->songLength(); }
    float tempoFactor() const { return m_engine->tempoFactor(); }
    float key() const { return m_engine->key(); }
    float frameRate() const { return m_engine->frameRate(); }
    CMediaSource* mediaSource() const { return m_engine->mediaSource(); }
    BassAudioOutput* audioOutput() const { return m_engine->audioOutput(); }
    ShiftDialogUI* shiftDialog() const;
    WaveFormData* waveFormJob() const { return m_engine->waveFormJob(); }
    bool exportRunning() const { return m_engine->exportRunning(); }
    // The sound side: song, clock, edits.
    PlaybackEngine* engine() const { return m_engine; }

    // Its signals sigDroppedFile and songOpened are the SongPlayer's.

public slots:
    void onUiElementUsed(QString elementName, QVariant param);
    void onDroppedFile(QUrl url);
    void onDragMainWindow(int x, int y, int pressed);
    void onVideoFrameReady(quint32 frameIdx);
    void onWaveFormsReady();
    void onEqClicked();
    void onRestartPlay();
    void onVideoTimerTimeout1();
    void onVideoTimerTimeout() { }
    void onAudioOutputStalled() { }
    // Shows the current position again after the picture area changed size: as a press and
    // release of the seek slider while playing (playback goes on), as two presses otherwise.
    void onVideoSizeChanged(bool changed);

    // Transport and volume.
    void onPlayButtonClicked();
    void onStopButtonClicked();
    void onSeekSliderChanged(int value);
    void onSeekSliderPresed(bool pressed);
    void onFastForwardButtonClicked();
    void onFastRewindButtonClicked();
    void onPlayLoopChecked(int checked);
    void onMainVolumeChanged(double value);
    void onMainVolumeMute(int mute);
    void onLeftVolumeChanged(int level);
    void onRightVolumeChanged(int level);
    void onResetVolumeChanged() { }
    void on_eqPreampChanged();
    void onSwitchAudioChanels(int channInverted);
    void onPlayListBtnChecked(int state);

    // Edits.
    void onUiTempoChanged(int major, int minor);
    void onUiPitchChanged(int major, int minor);
    void onPressAndHoldTempoClicked(int major, int minor);
    void onPresAndHoldClicked(int major, int minor);
    void onEhqHqChanged();
    void onFPChanged();
    void onShiftAudio(int locked);
    void onShiftClicked(int ms);
    void onShiftDlgAccepted();
    void onShiftDlgRejected();

private:
    friend class PlayerTransport;
    friend class PlayerEdits;
    friend class AudioShiftControl;
    friend class PlayerMenuCommands;
    friend class PlayerPlaylistLink;
    friend class PlayerPictures;
    friend class PlayerExportHooks;

    PlayController();
    ~PlayController() override;

    void bindControls();
    // The two halves of an open: stop the view's tick; show the new song (or the failure).
    void beforeOpen();
    bool afterOpen(bool opened, const QString& audioFilePath);
    void onEngineOpened(bool ok);
    // Completes an open under way before a control acts on the song.
    void settleOpen();
    void setLevel(int side, int level);
    void setRoot(const char* name, const QVariant& value);
    QVariant root(const char* name) const;
    // Tells the user that an edit was refused because an export holds the song.
    void tellRefused(const QString& what);
    // Tells the user, once per loss, that the output device went away.
    void onOutputDeviceLost();

    PlaybackEngine* m_engine;
    // The root of the main view; the view may go before the player (the player lives until exit).
    QPointer<QObject> m_root;
    std::unique_ptr<PlayerTransport> m_transport;
    std::unique_ptr<PlayerEdits> m_edits;
    std::unique_ptr<AudioShiftControl> m_shift;
    std::unique_ptr<PlayerMenuCommands> m_menu;
    std::unique_ptr<PlayerPlaylistLink> m_playList;
    std::unique_ptr<PlayerPictures> m_pictures;
    std::unique_ptr<PlayerExportHooks> m_export;
    QPointer<EQDlg> m_eqDlg;
    bool m_levelGuard = false;
    bool m_shutDown = false;
    QPointer<QMessageBox> m_refusedBox;
    QPointer<QMessageBox> m_deviceLostBox;
    // The pair beginOpenMediaFiles is opening (empty: none).
    QString m_openingAudio;
    // The view showed "playing" when the last open began (it shows "paused" from then on).
    bool m_playingBeforeOpen = false;
};
