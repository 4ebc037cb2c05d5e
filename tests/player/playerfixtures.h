#pragma once

#include <QString>
#include <QVideoFrame>

#include <functional>

namespace playerfix {

// Stamped working pair video: `frames` pictures of 384 x 64 at `fps`, picture n carrying n as a
// 12-bit code in 32 x 32 luma blocks, written by the working-pair writer with its frame index.
bool makeStampedVideo(const QString& mpegPath, int frames, int fps = 25);

// The code of a stamped picture, or -1 when the frame cannot be read.
int readStamp(const QVideoFrame& frame);

// A 16-bit WAV of `frames` frames; sample(frame, channel) gives the value.
bool makeWav(const QString& path, int rate, int channels, qint64 frames,
             const std::function<qint16(qint64, int)>& sample);

// Sine tones: left at fl Hz, right at fr Hz, amplitude in 16-bit units.
bool makeToneWav(const QString& path, int rate, double seconds, double fl, double fr, int amplitude = 8000);

} // namespace playerfix
