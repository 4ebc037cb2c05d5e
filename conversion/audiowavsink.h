// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
class CAudioFrameConverter;
class WavFileWriter;

// Writes decoded audio frames of any sample format and channel count into a working audio file
// as 16-bit interleaved samples. Sources of more than two channels are mixed down to stereo; a
// mono source stays mono unless stereo is asked for, in which case left = right. The header's
// channel count always equals the data written. One thread at a time writes; writeFailed() may be
// asked from any.
class AudioWavSink
{
public:
    explicit AudioWavSink(WavFileWriter* writer);
    ~AudioWavSink();
    AudioWavSink(const AudioWavSink&) = delete;
    AudioWavSink& operator=(const AudioWavSink&) = delete;

    // Creates the file for the decoder's rate; false when it cannot be created.
    bool begin(const AVCodecContext* decoder, const QString& wavPath, bool alwaysStereo);
    // Creates the file for silence only (writeSilence), without a decoder.
    bool beginSilent(const QString& wavPath, int channels, int rate);
    // Converts and appends one frame; false when it could not be converted or written.
    bool write(AVFrame* frame);
    // Appends frames sample frames of silence (every channel 0); false when the write failed.
    bool writeSilence(int64_t frames);
    // Writes what is gathered and completes the file; false when it or any write before it
    // failed (errorText() says why).
    bool finish();

    // A write into the file failed: the conversion cannot go on.
    bool writeFailed() const { return m_writeFailed.load(std::memory_order_acquire); }
    // The file and the system's reason of the failed write, create or finish.
    QString errorText() const;

    int channels() const { return m_channels; }
    int sampleRate() const { return m_rate; }
    // Samples handed to the file: finish() writes the last of them.
    int64_t samplesWritten() const { return m_samples; }

private:
    // Samples are gathered and written in large pieces: one system call per piece, not per frame.
    bool append(const void* data, size_t bytes);
    bool flush();

    WavFileWriter* m_writer;
    std::unique_ptr<CAudioFrameConverter> m_audioConverter;
    std::vector<int16_t> m_interleaveBuffer;
    std::vector<char> m_pending;
    int m_channels = 0;
    int m_rate = 0;
    bool m_duplicateMono = false;
    int64_t m_samples = 0;
    std::atomic<bool> m_writeFailed {false};
};

// The bits of a sample format as the media details text names them: 8, 16 or 32 for unsigned
// 8-bit, signed 16-bit and signed 32-bit (packed or planar), otherBits for anything else.
int sampleFormatBits(int sampleFormat, int otherBits);

// The audio pieces of the media details text: " Audio %.1fKbps %dBits %dHz", then " Mono" for one
// channel or " Stereo" for more.
QString audioDetails(const AVCodecContext* decoder, int bits);
