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

    // True when the video stream's frame rate is above 0 and below 65 pictures per second.
    bool hasReadableFrameRate(const QString& srcPath);
    // An empty mpgPath converts the audio only, an empty wavPath the video only.
    bool convert(const QString& srcPath, const QString& wavPath, const QString& mpgPath);
    void close();

private:
    bool openVideo(const QString& srcPath, const QString& mpgPath, QString* details);
    bool openAudio(const QString& wavPath, QString* details);
    void setProgressSource(const AVStream* stream, int index);
    void onVideoFrame(AVFrame* frame);
    void onAudioFrame(AVFrame* frame);
    void encodeOnGrid(AVFrame* picture, double until);
    void padToEnd();

    int m_videoFrameCount = 0;
    int m_progressStreamIndex = -1;
    std::unique_ptr<CVideoFrameConverter> m_videoConverter;
    CMpeg1Writer* m_mpegWriter = nullptr;
    WavFileWriter* m_wavWriter = nullptr;
    int m_frameRateMode = 0;
    double m_frameStep = 0;
    double m_nextFrameTime = 0;
    double m_gridEnd = 0;
    int64_t m_outputPictures = 0;
    double m_outputRate = 30;
};
