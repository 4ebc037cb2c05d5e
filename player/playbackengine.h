// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "player/caudiosourcefile.h"
#include "player/ktsprocessing.h"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class BassAudioOutput;
class CMediaSource;
class EqSound;
class QThread;
class QVideoFrame;
class WaveFormData;

// The sound side of the player: owns the opened song (media source and its decode thread), the
// audio output that is the playback clock, the waveform job, the song's numbers and the applied
// tempo/key/EHQ/FP. An edit made while the song plays is applied at once from the sample frame
// being heard, so nothing is repeated or dropped. It knows nothing of a view:
// what happened is reported through signals (queued when they cross threads) and return values.
// Lives on the thread that created it (the GUI thread in the application).
//
// Its playback tick runs either from its own timer (self-clocked, the default: a headless
// player) or from whoever drives it through tick() (the player view, whose timer paces the
// pictures).
class PlaybackEngine : public QObject
{
    Q_OBJECT

public:
    // Receives the picture of the sound being heard (songs with video); may be empty.
    using PictureSink = std::function<void(QVideoFrame&)>;

    // What one playback tick did.
    struct TickResult
    {
        bool ran = false;        // playing, no export, a media source
        bool atEnd = false;      // the position had reached the song's end: nothing was played
        bool gotPicture = false; // a valid picture went to the sink
    };

    explicit PlaybackEngine(QObject* parent = nullptr);
    ~PlaybackEngine() override;

    // Self-clocked: play() starts the engine's own tick timer, and the end of the song stops
    // playback (or starts it again from the top when looping). Off: the owner calls tick().
    void setSelfClocked(bool on);
    bool selfClocked() const { return m_selfClocked; }

    // Stops what plays, deletes the old song's working files and opens a working pair (video
    // path empty for a song without pictures); sets up the output stream for songs with audio.
    // Waits for the pair to be read and the time-stretcher to be made (an open under way by
    // beginOpen is superseded: its pair is deleted and it reports nothing).
    bool openMediaFiles(const QString& audioFilePath, const QString& videoFilePath);
    // The same without waiting: what plays stops and the old song closes at once, the pair is read
    // and the time-stretcher made on a worker thread, and opened(ok) follows (queued) once the
    // engine holds the new song as openMediaFiles leaves it. A later beginOpen supersedes one
    // still under way: the superseded pair is deleted and only the latest reports. While an open
    // is under way there is no song (mediaSource() is null); any call that needs the song first
    // completes the open (finishOpen). False, with no report, while an export holds the song.
    bool beginOpen(const QString& audioFilePath, const QString& videoFilePath);
    bool isOpening() const { return m_opening; }
    // Completes an open under way now: waits for its worker and reports opened() before it
    // returns. Nothing when no open is under way.
    void finishOpen();
    // Runs on the opening thread just before it reads a pair (null: nothing). Lets a test hold an
    // open there while it looks at what the engine's thread does meanwhile.
    using OpenGate = std::function<void(const QString& audioFilePath)>;
    static void setOpenGate(OpenGate gate);
    // Closes the song and deletes its working files.
    void closeMedia();

    // One playback tick: moves the clock and feeds the sound; the picture of the sound heard
    // now goes to `show`.
    TickResult tick(const PictureSink& show = PictureSink());

    // Starts the sound at the play position (or exactly where a pause stopped it).
    void play();
    // Stops the sound where it is; play() resumes there.
    void pause();
    // Stops the sound and drops what was queued, after a fade-out of what is heard (as a pause
    // does); the position stays.
    void halt();
    // halt() and back to the start.
    void stop();
    // Moves the play position to `position`. While stopped the sound and the picture (to `show`)
    // move there at once; returns whether they did (false while playing or exporting).
    bool seekTo(quint32 position, const PictureSink& show = PictureSink());
    // Holds playback for a seek: no sound, nothing queued in the decoder or the output.
    void beginSeek();
    // Fast forward / rewind: holds playback, moves to target and, when `resume`, plays on from there.
    void skipTo(quint32 target, bool resume, const PictureSink& show = PictureSink());
    // Sets the play position only (the caller positions the sound).
    void setPlayPosition(quint32 position) { m_playPosition = position; }

    // Edits. Tempo in percent, key in semitones, each clamped to what the stretcher can do
    // (clampTempo, clampKey). While playing, each re-positions the sound at the sample frame
    // being heard and feeds it at once: the change is heard from that frame on (after a fade of
    // 10 ms from the old sound), with nothing repeated or left out.
    void setTempo(float tempoPercent);
    void setKey(float key);
    static constexpr float kMinTempo = 10.0f;
    static constexpr float kMaxTempo = 1000.0f;
    static constexpr float kMaxKey = 24.0f;
    static float clampTempo(float tempoPercent);
    static float clampKey(float key);
    void setEhq(bool ehq);
    void setFP(bool fp);
    // Moves the audio against the pictures by `ms` in total (at the original tempo); a new song
    // starts without shift.
    void shiftAudio(int ms);
    int audioShiftMs() const { return m_shiftMs; }
    static double CalculateFormantValue(double key);

    // Volume 0..100, mute, channel swap, loop.
    void setMainVolume(double value);
    void setMainVolumeMute(bool mute);
    void setChannelsSwapped(bool swapped);
    void setLoop(bool loop);
    // A level slider's 0..100 as the dB of its preamp (-60..0).
    static double levelToDb(int level);

    // The waveform envelopes of the song: dropWaveForm() forgets the old job, startWaveForm()
    // starts a new one; waveFormsReady() reports that the current one finished.
    void dropWaveForm();
    void startWaveForm(const QString& audioFilePath);

    // Export hooks: between the two the tick pulls neither frames nor audio. onStartExport
    // returns whether playback was running (it is paused).
    bool onStartExport();
    void onEndExport();
    void getPlayContext(unsigned& end, float& tempoFactor, float& frameRate) const;
    quint32 exportPosition() const { return m_exportPosition; }

    // Stops the decode thread and the waveform job and closes the song (harmless twice).
    void stopWorkers();
    // stopWorkers(), then closes the audio layer.
    void shutdown();
    // Frees the audio output's stream (the song plays on without sound until the next open).
    void closeAudioOutput();

    // State.
    bool isPlaying() const { return m_playing; }
    quint32 playPosition() const { return m_playPosition; }
    quint32 songEnd() const { return m_songEnd; }
    quint32 songLength() const { return m_songLength; }
    float tempoFactor() const { return m_tempoFactor; }
    float key() const { return m_key; }
    bool ehq() const { return m_ehq; }
    bool fp() const;
    // The formant factor of the key in force (CalculateFormantValue); applied while fp() is on.
    double formantFactor() const { return m_formantFactor; }
    // What the stretcher is made with: the layout, the formant preservation and factor.
    TimeStretchSettings stretchSettings() const;
    float frameRate() const { return m_frameRate; }
    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    // The exact output-stream sample frame of the play position (playing: the one being heard).
    quint64 exactStreamFrame() const;
    double volume() const { return m_volume; }
    bool isMuted() const { return m_mute; }
    bool channelsSwapped() const { return m_channelsSwapped; }
    bool loop() const { return m_loop; }
    QString audioPath() const { return m_audioPath; }
    QString videoPath() const { return m_videoPath; }
    QString indexPath() const { return m_indexPath; }
    // Null while an open is under way (the worker owns the source until it is done).
    CMediaSource* mediaSource() const { return m_opening ? nullptr : m_pMediaSource; }
    BassAudioOutput* audioOutput() const { return m_audioOutput; }
    WaveFormData* waveFormJob() const { return m_waveFormData; }
    // The equalizer's sound on the playback and export streams; lives as long as the engine.
    EqSound* eqSound() const { return m_eqSound.get(); }
    bool exportRunning() const { return m_exportRunning; }

signals:
    // The decoder has a picture ready in its cache (frame index).
    void videoFrameReady(quint32 frameIdx);
    // The current waveform job finished.
    void waveFormsReady();
    // The playback tick moved the play position.
    void positionChanged(quint32 position);
    // Self-clocked playback reached the end of the song and stopped (not when looping).
    void finished();
    // The open that beginOpen started is done: ok, the engine holds the new song (stopped at its
    // start); not ok, there is no song.
    void opened(bool ok);

private:
    void onOwnTick();
    // Stops what plays and closes the old song: the first half of an open. The memory freed is
    // returned to the system once the open is done (returnFreeMemoryLater).
    void prepareOpen();
    // closeMedia; returnMemory false leaves the freed memory in the process for now.
    void closeSong(bool returnMemory);
    // Returns the freed memory to the system on a thread of its own: after a conversion that
    // trim takes a good part of a second, which the song being opened does not wait for.
    void returnFreeMemoryLater();
    // Takes in a source that opened (or not): the song's numbers and the output stream.
    bool completeOpen(bool opened, const QString& audioFilePath, const QString& videoFilePath);
    void startOpenWorker(const QString& audioFilePath, const QString& videoFilePath);
    // The worker's report, on the engine's thread.
    Q_INVOKABLE void onOpenWorkerDone(quint64 id);
    // Waits for the worker; returns whether its source opened.
    bool joinOpenWorker();
    // Closes what the superseded worker opened and deletes its pair.
    void dropOpenedPair();
    // Ends an open under way without a report: its pair and a waiting one are deleted.
    void discardOpen();
    void onWaveFormJobReady();
    // An edit while playing: the sound goes on with the new settings from the frame heard, which
    // `ratio` takes onto the new timeline (a tempo change rescales it), and the output is fed at
    // once. The stretcher starts over a settle length before that frame (its lead-in is
    // discarded), so nothing it made with the old settings is heard from there on; the first
    // milliseconds fade over from the old sound queued for the same musical point.
    void applyLive(bool clearEngine, double ratio = 1.0);
    // Playing a song with working audio, no export: an edit is applied to the sound at once.
    bool isLive() const;
    // Feeds the output up to its fill target; false when the song's audio has run out.
    bool feedAudio(quint32* wanted = nullptr);
    // Queues what the output holds when playing starts (BassAudioOutput::framesToStart()).
    void primeAudio();
    // Pushes up to `wanted` frames of the source; false once the song has nothing left to play.
    bool pushAudio(quint32 wanted);
    // Empties the stream and positions the audio source, the engine and the clock at p.
    void repositionAudio(quint32 p, bool clearEngine);
    // The same at an exact output-stream sample frame (resuming after a pause).
    void repositionAudioAt(quint64 streamSampleFrame, bool clearEngine);
    quint64 sourceFrame(quint32 p) const;                // working-audio sample frame of position p
    quint64 streamFrame(quint32 p) const;                // output-stream sample frame of position p
    quint32 positionOf(quint64 streamSampleFrame) const; // timeline frame of an output frame
    // The output frame at which the song's sound ends on the current timeline (songs without
    // pictures; 0 for the others).
    quint64 songEndFrame() const;
    // Fades the sound out from the frame heard and lets the output run dry there (pause, seek).
    void fadeOutHere();
    // How much of a fade-out the output has played, while the clock still counts its frames.
    void noteCutHeard();
    // The history restarts at `streamSampleFrame`: after a fade-out, the new sound takes over from
    // what of it was heard (or fades in from silence); otherwise it starts as it is.
    void restartSplice(quint64 streamSampleFrame);
    // The media source reads on from the song's start at its end while the loop is on (songs
    // without pictures, no export).
    void applyLooping();
    // Once the next pass is heard, the clock counts from the song's start again.
    void settleWrap();
    // The key's formant factor becomes `factor`, here and in the media source (not applied yet).
    void setFormantFactor(double factor);

    CMediaSource* m_pMediaSource;
    QThread* m_decodeThread;
    std::mutex m_decodeEnd; // taken by the decode thread as it ends and by stopWorkers after it
    BassAudioOutput* m_audioOutput;
    WaveFormData* m_waveFormData = nullptr;
    std::unique_ptr<EqSound> m_eqSound;
    QTimer m_ownTimer;
    bool m_selfClocked = true;
    quint32 m_songLength = 0;
    quint32 m_songEnd = 0;
    quint32 m_playPosition = 0;
    float m_frameRate = 25.0f;
    int m_sampleRate = 0;
    int m_channels = 0;
    float* m_audioData = nullptr;
    bool m_playing = false;
    float m_tempoFactor = 1.0f;
    float m_key = 0.0f;
    // The time-stretch settings are the engine's own: it hands them down to the media source
    // as they change. CGlobals and g_dFormantValue get a copy for the code that reads them there.
    bool m_ehq = false;
    bool m_fp = false;
    double m_formantFactor = 1.0;
    quint32 m_exportPosition = 0;
    bool m_exportRunning = false;
    bool m_channelsSwapped = false;
    bool m_loop = false;
    QString m_audioPath;
    QString m_videoPath;
    QString m_indexPath;
    double m_volume = 50.0;
    bool m_mute = false;
    // Songs without working audio advance by the elapsed time since play.
    QElapsedTimer m_playClock;
    quint32 m_playClockStart = 0;
    bool m_shutDown = false;
    int m_shiftMs = 0;
    // While not playing: the exact output-stream sample frame of the position (where a pause
    // stopped the sound, or where a seek put it); playing resumes there, and a tempo change
    // rescales it, so the position p (rounded down to a video frame) never drifts. -1: unknown.
    qint64 m_resumeFrame = -1;
    // What was handed to the output since the last re-positioning, and the fade of an edit.
    KtsProcessing m_splice;
    KtsProcessing m_spliceBefore; // m_splice as it was before a live edit began working out its seam
    // A pause or a seek faded the sound out from `frame` over `frames` frames; `heard` of them
    // have played (once `measured`). The next start takes over from there; `sameTimeline` is
    // false once an edit rescaled the frames, `resumeAtCut` when the sound goes on where it stopped.
    struct Cut
    {
        bool active = false;
        bool measured = false;
        bool sameTimeline = true;
        bool resumeAtCut = false;
        quint64 frame = 0;
        quint64 frames = 0;
        quint64 heard = 0;
    };
    Cut m_cut;
    std::vector<float> m_fadeOut;
    std::vector<float> m_firstFrames; // the new sound of a live edit, made before the output is emptied
    // The loop's next pass was fed from this output frame on and is not heard yet (0: none).
    quint64 m_wrapFrame = 0;
    // An open under way (beginOpen): its worker, its pair, its number, and the pair that waits to
    // be opened after it (a later beginOpen).
    bool m_opening = false;
    std::thread m_openWorker;
    bool m_openWorkerResult = false;
    quint64 m_openId = 0;
    QString m_openingAudio;
    QString m_openingVideo;
    bool m_hasPendingOpen = false;
    // The trim of the heap started after the last open (returnFreeMemoryLater).
    std::thread m_memoryReturn;
    QString m_pendingAudio;
    QString m_pendingVideo;
};
