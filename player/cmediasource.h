// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"
#include "player/caudiosourcefile.h"
#include "player/playcommands.h"

#include <QObject>
#include <QString>
#include <QVideoFrame>

#include <atomic>
#include <memory>

struct AVStream;
class CFrameBuffer;
class CffVideoIndexFile;

// The opened song as the player and the export see it: the working video (decoded on the
// decode thread into the frame cache) and the working audio (through the time-stretched audio
// source). Lives on the decode thread; its public calls other than doWork come from the GUI
// thread, or from the export thread while an export runs.
class CMediaSource : public QObject
{
    Q_OBJECT
public:
    explicit CMediaSource(QObject* parent = nullptr);
    ~CMediaSource() override;

    // What the open song has; the values are those stored and compared as numbers elsewhere.
    enum Mode { NoMedia = -1, AudioOnly = 0, VideoOnly = 1, VideoAndAudio = 2 };
    Q_ENUM(Mode)

    Mode mode() const { return m_mode; }
    bool openMediaFiles(const QString& wavPath, const QString& mpegPath);
    QString lastError() const { return m_lastError; }
    QString indexFilePath() const { return m_indexPath; }

    quint32 nrVideoFrames() const { return m_nrVideoFrames; }
    float getVideoFps() const;
    bool getVideoFps(int& num, int& den) const;
    qint64 videoBitRate() const { return m_videoBitRate; }

    QVideoFrame getVideoFrameFromCache(quint32 idx);
    // The cached picture, or an invalid frame and a queued seek (answered by sigVideoFrameReady).
    QVideoFrame vseek(quint32 idx);
    // The cached picture (or an invalid frame) and read-ahead of the next pictures.
    QVideoFrame getVideoFrameForPlay(quint32 idx);
    void deleteOldPlayCommands();

    // Audio, forwarded to the audio source; without one they do nothing and report false or 0.
    bool getAudioParams(int* bits, int* rate, int* channels) const;
    quint64 nrAudioSamples() const;
    void aseek(quint64 sampleFrame);
    // The song's start follows its end in the audio the engine reads (the player's loop).
    void setLooping(bool looping);
    void shiftAudio(qint64 shiftFrames, quint64 sampleFrame);
    int getAudioData(int n, float** out);
    // Resets the engine; clear also drops its processing history.
    void ktsReset(bool clear = true);
    void changeTempo(float timeFactor);
    void changePitch(float semitones);
    // The time-stretch settings are held here too, so that the audio of the next song opened
    // starts with them.
    void setEHQMode(bool ehq);
    // Holds the formant preservation and factor (see CAudioSourceFile::setFormant); changeFP
    // applies them.
    void setFormant(bool preserved, double factor);
    int changeFP();
    const TimeStretchSettings& stretchSettings() const { return m_stretch; }
    void setChannelsInverted(bool inverted);
    void closeAudio();
    bool hasAudio() const { return m_fAudioSrc != nullptr; }
    CAudioSourceFile* audioSource() const { return m_fAudioSrc.get(); }

    static double calculatePitch(double semitones);
    static double ConvertUserPitchToKts(double semitones);

    // Number of get-frame/seek commands queued (for tests and diagnostics).
    int queuedCommands() { return m_cmds.count(); }

public slots:
    void closeMedia();

public:
    // Closes the song as closeMedia does, but leaves the freed memory in the process: the caller
    // returns it to the system (CFrameBuffer::returnFreeMemory) when that holds up nothing.
    void releaseMedia();

public slots:
    void doWork();
    void stopWork();
    void pause() { }
    void stop() { }

signals:
    void sigVideoFrameReady(quint32 frameIdx);

private:
    bool openVideo(const QString& mpegPath);
    void execute(const PlayItemCommand& cmd);
    bool seekFrame(quint32 n);
    bool decodeNextFrame(quint32 n);
    bool decode_untill_pts(qint64 target);
    qint64 frameTime(quint64 n) const;
    void setError(const QString& text);

    ff::CodecContextPtr m_videoDecCtx;
    AVStream* m_videoStream = nullptr;
    int m_videoStreamIdx = -1;
    ff::InputContextPtr m_fmtCtx;
    std::unique_ptr<CAudioSourceFile> m_fAudioSrc;
    TimeStretchSettings m_stretch;
    ff::FramePtr m_frame;
    ff::PacketPtr m_pkt;
    std::atomic<bool> m_stop {false};
    CFrameBuffer* m_frameBuffer;
    int m_fpsNum = 0;
    int m_fpsDen = 0;
    qint64 m_videoBitRate = 400000;
    PlayCommands m_cmds;
    std::unique_ptr<CffVideoIndexFile> m_indexFile;
    QString m_indexPath;
    quint32 m_nrVideoFrames = 0;
    Mode m_mode = NoMedia;
    bool m_decoderDrained = false;
    qint64 m_lastFrameDts = 0;
    qint64 m_frameDuration = 0;
    // Index of the picture the decoder produced last (decode thread); -1 when unknown.
    qint64 m_lastDecodedIdx = -1;
    QString m_lastError;
};
