#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

class BassAudioOutput;
class EQDlg;
class CMediaSource;
class PlayListDialog;
class PressAndHoldHelper;
class QThread;
class QVideoFrame;
class ShiftDialogUI;
class VideoFrameProvider;
class WaveFormData;
class WaveFormRectangle;

// The process-wide player: owns the opened song (media source and its decode thread), the
// audio output that is the playback clock, the waveform job, the queue of pending audio
// re-positionings and the key/tempo repeaters; binds the player controls of the main view by
// object name and writes the view's root properties. GUI thread, except where noted.
class PlayController : public QObject
{
    Q_OBJECT

public:
    // A pending re-positioning of the audio, carried out by the playback tick.
    struct EditOperationItem
    {
        int type; // 1 tempo change or audio shift, 2 key change, 3 formant-preservation change
        int pos;  // play position when the edit was made (informative)
    };

    // The one player, created on the first call (after start-up has stored the main window).
    static PlayController* getInstance();

    // Opens a working pair (video path empty for a song without pictures).
    bool openMediaFiles(const QString& audioFilePath, const QString& videoFilePath);
    void closeMedia();
    // Moves the play position to frame index, as a seek-slider change does.
    void seek(unsigned int frame);
    void checkToPlay();
    void executeShortcut(const QString& name, int param);
    // Shows a playlist in the player's playlist window, created on first use; nothing for an
    // empty path.
    void openPlayList(const QString& path);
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
    bool isPlaying() const { return m_playing; }
    quint32 playPosition() const { return m_playPosition; }
    quint32 songEnd() const { return m_songEnd; }
    quint32 songLength() const { return m_songLength; }
    float tempoFactor() const { return m_tempoFactor; }
    float key() const { return m_key; }
    float frameRate() const { return m_frameRate; }
    int editQueueSize() const { return m_editQueue.size(); }
    CMediaSource* mediaSource() const { return m_pMediaSource; }
    BassAudioOutput* audioOutput() const { return m_audioOutput; }
    ShiftDialogUI* shiftDialog() const;
    WaveFormData* waveFormJob() const { return m_waveFormData; }
    bool exportRunning() const { return m_exportRunning; }

signals:
    void sigDroppedFile(QString path);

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
    PlayController();
    ~PlayController() override;

    void bindControls();
    void createPlayList();
    void deletePlayList();
    void importPlayList();
    void processQueuedOperation();
    void skipTo(quint32 target);
    // Empties the stream and positions the audio source, the engine and the clock at p.
    void repositionAudio(quint32 p, bool clearEngine);
    // The same at an exact output-stream sample frame (resuming after a pause).
    void repositionAudioAt(quint64 streamSampleFrame, bool clearEngine);
    void showFrame(QVideoFrame& frame);
    void drawWaveForms();
    quint64 sourceFrame(quint32 p) const; // working-audio sample frame of position p
    quint64 streamFrame(quint32 p) const; // output-stream sample frame of position p
    void setLevel(int side, int level);
    void setRoot(const char* name, const QVariant& value);
    QVariant root(const char* name) const;
    void setPlayingState(const char* state);
    void switchLogging();
    void showLogFolder();

    CMediaSource* m_pMediaSource;
    QThread* m_decodeThread;
    // QML objects of the view; the view may go before the player (the player lives until exit).
    QPointer<QObject> m_qmlTimer;
    quint32 m_songLength = 0;
    quint32 m_songEnd = 0;
    quint32 m_playPosition = 0;
    float m_frameRate = 25.0f;
    int m_sampleRate = 0;
    int m_channels = 0;
    float* m_audioData = nullptr;
    BassAudioOutput* m_audioOutput;
    QPointer<QObject> m_root;
    QPointer<QObject> m_seekBarCtrl;
    QPointer<QObject> m_seekSlider;
    QPointer<QObject> m_waveFormPanel;
    QPointer<QObject> m_switchShiftAudioButton;
    QPointer<VideoFrameProvider> m_provider;
    bool m_wasRunning = false;
    bool m_playing = false;
    float m_tempoFactor = 1.0f;
    float m_key = 0.0f;
    bool m_ehq = false;
    QPointer<EQDlg> m_eqDlg;
    bool m_levelGuard = false;
    quint32 m_exportPosition = 0;
    bool m_exportRunning = false;
    WaveFormData* m_waveFormData = nullptr;
    QPointer<WaveFormRectangle> m_waveLeft;
    QPointer<WaveFormRectangle> m_waveRight;
    bool m_channelsSwapped = false;
    bool m_loop = false;
    PressAndHoldHelper* m_keyRepeater;
    PressAndHoldHelper* m_tempoRepeater;
    QString m_audioPath;
    QString m_videoPath;
    QString m_indexPath;
    int m_lastShownSecond = -1;
    QList<EditOperationItem> m_editQueue;
    double m_volume = 50.0;
    bool m_mute = false;
    int m_dragWinX = 0, m_dragWinY = 0, m_dragCurX = 0, m_dragCurY = 0;
    QPointer<ShiftDialogUI> m_shiftDlg;
    QPointer<PlayListDialog> m_playListDlg;
    int m_shiftBeforeDlg = 0;
    // Songs without working audio advance by the elapsed time since play.
    QElapsedTimer m_playClock;
    quint32 m_playClockStart = 0;
    bool m_shutDown = false;
    // Exact output-stream sample frame where a pause stopped the sound; resuming continues there
    // (the position p is rounded down to a video frame). -1 when a seek or edit moved since.
    qint64 m_resumeFrame = -1;
};
