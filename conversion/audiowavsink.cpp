// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/audiowavsink.h"

#include "conversion/caudioframeconverter.h"
#include "conversion/base/wavfilewriter.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// The size of the pieces the samples are written in.
constexpr size_t kPieceBytes = 256 * 1024;

} // namespace

// Converts decoded frames to 16-bit samples and gathers them in m_pending, so that the writer gets
// large pieces. begin() or beginSilent() resets the state and creates the file; write() and
// writeSilence() then both go through append(), and finish() flushes the rest and closes. A failed
// write sets m_writeFailed, which refuses further samples until the next begin.
AudioWavSink::AudioWavSink(WavFileWriter* writer)
    : m_writer(writer)
{ }

// Whatever was gathered still reaches the file, as it did when every frame went straight to it.
AudioWavSink::~AudioWavSink()
{
    // The writer must outlive this object, since gathered samples still go to it here.
    flush();
}

bool AudioWavSink::flush()
{
    if (m_pending.empty())
        return true;
    // After a failed write the gathered bytes are dropped, not written behind a gap.
    const bool ok = !m_writeFailed && m_writer->pushData(m_pending.data(), int(m_pending.size()));
    m_pending.clear();
    if (!ok)
        m_writeFailed = true;
    return ok;
}

bool AudioWavSink::append(const void* data, size_t bytes)
{
    if (m_writeFailed)
        return false;
    // Older samples go out first, which keeps the order even when the new block bypasses the
    // buffer below. With 200000 bytes gathered, 70000 more would pass 262144, so the 200000 are
    // written now.
    if (m_pending.size() + bytes > kPieceBytes && !flush())
        return false;
    if (bytes >= kPieceBytes) {
        if (m_writer->pushData(data, int(bytes)))
            return true;
        m_writeFailed = true;
        return false;
    }
    if (m_pending.capacity() < kPieceBytes)
        m_pending.reserve(kPieceBytes);
    const size_t at = m_pending.size();
    m_pending.resize(at + bytes);
    std::memcpy(m_pending.data() + at, data, bytes);
    return true;
}

bool AudioWavSink::begin(const AVCodecContext* decoder, const QString& wavPath, bool alwaysStereo)
{
    const int rate = decoder->sample_rate > 0 ? decoder->sample_rate : 44100;
    const int srcChannels = decoder->ch_layout.nb_channels > 0 ? decoder->ch_layout.nb_channels : 2;
    const int convChannels = srcChannels > 2 ? 2 : srcChannels;
    // The converter then delivers one channel while the header says two; write() doubles each
    // sample to match.
    m_duplicateMono = alwaysStereo && convChannels == 1;
    m_channels = alwaysStereo ? 2 : convChannels;
    m_rate = rate;
    m_samples = 0;
    m_writeFailed = false;
    m_pending.clear();
    m_audioConverter = std::make_unique<CAudioFrameConverter>(decoder->sample_fmt, decoder->ch_layout, rate,
        decoder->frame_size > 0 ? decoder->frame_size : 50000, convChannels);
    return m_writer->createFile(wavPath, m_channels, 16, rate, rate * m_channels * 2);
}

bool AudioWavSink::beginSilent(const QString& wavPath, int channels, int rate)
{
    // Without a converter write() refuses frames, so this file takes only silence.
    m_audioConverter.reset();
    m_duplicateMono = false;
    m_channels = channels;
    m_rate = rate;
    m_samples = 0;
    m_writeFailed = false;
    m_pending.clear();
    return m_writer->createFile(wavPath, channels, 16, rate, rate * channels * 2);
}

bool AudioWavSink::write(AVFrame* frame)
{
    if (!m_audioConverter)
        return false;
    AVFrame* out = m_audioConverter->convert(frame);
    if (!out || !out->data[0])
        return false;
    const int n = out->nb_samples;
    // A conversion that yields no samples is not an error.
    if (n <= 0)
        return true;
    bool ok;
    if (m_duplicateMono) {
        const auto* in = reinterpret_cast<const int16_t*>(out->data[0]);
        m_interleaveBuffer.resize(size_t(n) * 2);
        for (int i = 0; i < n; ++i)
            m_interleaveBuffer[2 * size_t(i)] = m_interleaveBuffer[2 * size_t(i) + 1] = in[i];
        ok = append(m_interleaveBuffer.data(), size_t(n) * 4);
    } else {
        ok = append(out->data[0], size_t(n) * 2 * size_t(m_audioConverter->outChannels()));
    }
    // Counts samples per channel, so dividing by the rate gives seconds, whatever the channel
    // count.
    if (ok)
        m_samples += n;
    return ok;
}

bool AudioWavSink::writeSilence(int64_t frames)
{
    if (m_writeFailed || m_channels <= 0)
        return false;
    constexpr int64_t kChunkFrames = 8192;
    const std::vector<int16_t> zeros(size_t(kChunkFrames) * size_t(m_channels), 0);
    while (frames > 0) {
        // 20000 frames go out as 8192, 8192 and 3616; zero or fewer write nothing and succeed.
        const int64_t n = frames < kChunkFrames ? frames : kChunkFrames;
        if (!append(zeros.data(), size_t(n) * 2 * size_t(m_channels)))
            return false;
        m_samples += n;
        frames -= n;
    }
    return true;
}

bool AudioWavSink::finish()
{
    const bool written = flush();
    // The file is closed even when the flush failed.
    const bool closed = m_writer->closeFile();
    if (!closed)
        m_writeFailed = true;
    return written && closed;
}

QString AudioWavSink::errorText() const
{
    return m_writer->errorText();
}

int sampleFormatBits(int sampleFormat, int otherBits)
{
    switch (sampleFormat) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
        return 8;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
        return 16;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
        return 32;
    default:
        // Float, double and 64-bit formats end here; openAudio() passes 32 for them.
        return otherBits;
    }
}

QString audioDetails(const AVCodecContext* decoder, int bits)
{
    // A 128000 bit/s stereo source at 44100 Hz with 16 bits gives " Audio 128.0Kbps 16Bits 44100Hz
    // Stereo".
    return QString::asprintf(
               " Audio %.1fKbps %dBits %dHz", double(decoder->bit_rate) / 1000.0, bits, decoder->sample_rate)
        + (decoder->ch_layout.nb_channels == 1 ? QStringLiteral(" Mono") : QStringLiteral(" Stereo"));
}
