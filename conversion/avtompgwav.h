// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/mediaconverter.h"

#include <memory>

class CMpeg1Writer;
class CVideoFrameConverter;
class WavFileWriter;

// Turns any file FFmpeg can read into a working pair: the best video stream re-encoded as MPEG-1
// on a fixed picture grid, the best audio stream as 16-bit stereo WAV at the source's rate.
class AvToMpgWav : public MediaConverter
{
    Q_OBJECT
public:
    explicit AvToMpgWav(QObject* parent = nullptr);
    ~AvToMpgWav() override;

    // True when the video stream's frame rate is above 0 and below 65 pictures per second. The
    // file stays open for a convert() of the same file that follows (it is not read again).
    bool hasReadableFrameRate(const QString& srcPath);
    // Whether the file last given to hasReadableFrameRate has a video stream with a decoder
    // (a file without one is converted as sound, whatever its frame rate).
    bool probedVideoStream() const { return m_probedVideoStream; }
    // An empty mpgPath converts the audio only, an empty wavPath the video only. The pair lasts
    // as long as the longer stream: the last picture is held to the end of the sound, and the
    // sound is padded with silence to the end of the pictures (a source without sound gets a
    // silent working audio file). The thread's stop request (QThread::requestInterruption) is
    // looked at once per packet and per held picture: the conversion then stops, removes what
    // it wrote and returns false.
    // The calling thread reads the file and decodes the pictures (the decoder adds a thread); the
    // MPEG-1 encoding and the sound (decoding, resampling and the WAV file) each run on a thread
    // of their own, the encoding handing runs of pictures on to one thread per core. They look at
    // the calling thread's stop request too and are joined before convert returns.
    bool convert(const QString& srcPath, const QString& wavPath, const QString& mpgPath);
    // The threads the pictures are encoded on (0, the default: one per core). The working video
    // file's bytes do not depend on it.
    void setEncodingThreads(int threads) { m_encodingThreads = threads; }
    void close();

    // Pictures written into the working video file by the last convert(); 0 when the source had
    // no picture that could be decoded (its video file is then of no use).
    int64_t picturesWritten() const { return m_outputPictures; }

private:
    struct Workers;
    struct DirectPictures;

    bool openVideo(const QString& srcPath, const QString& mpgPath, QString* details);
    bool openAudio(const QString& wavPath, QString* details);
    // Has the video decoder make its pictures laid out as the encoder's own, which it then takes
    // without copying them.
    void decodeForEncoder();
    void setProgressSource(const AVStream* stream, int index);
    void onVideoFrame(AVFrame* frame);
    void onAudioFrame(AVFrame* frame);
    void encodeOnGrid(AVFrame* picture, double until);
    // Hands the encoding thread a reference to picture as the next picture of the grid.
    void pushPicture(const AVFrame* picture);
    // The helper threads' work: encoding the pictures handed over, and turning the sound's
    // packets into the working audio file.
    void encodeLoop(Workers& workers, const QThread* owner);
    void soundLoop(Workers& workers, const QThread* owner);
    void padToEnd();
    // Keeps a reference to picture, just handed to the encoder, for holding it at the end.
    void keepAsLast(const AVFrame* picture);
    // Holds the last picture to the end of the sound and pads the sound to the end of the
    // pictures; false when stopped by a cancel point.
    bool matchLengths(const QString& wavPath);
    void removeOutputs(const QString& wavPath, const QString& mpgPath);

    int m_videoFrameCount = 0;
    // The audio decoder's sample format; -1 while no audio stream is open.
    int m_sampleFormat = -1;
    bool m_probedVideoStream = false;
    int m_progressStreamIndex = -1;
    std::unique_ptr<CVideoFrameConverter> m_videoConverter;
    // The video decoder's picture buffers; outlives the decoder, which calls on it.
    std::unique_ptr<DirectPictures> m_directPictures;
    // A reference to the source's picture encoded last.
    ff::FramePtr m_lastPicture;
    // The hand-overs to the helper threads while convert runs; null otherwise.
    Workers* m_workers = nullptr;
    CMpeg1Writer* m_mpegWriter = nullptr;
    WavFileWriter* m_wavWriter = nullptr;
    int m_frameRateMode = 0;
    double m_frameStep = 0;
    double m_nextFrameTime = 0;
    double m_gridEnd = 0;
    int64_t m_outputPictures = 0;
    double m_outputRate = 30;
    int m_encodingThreads = 0;
};
