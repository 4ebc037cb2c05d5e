// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/filedecoder.h"

#include "platform/bass/bass.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace tlbass {

// Turns one audio stream of a media file into interleaved float samples. open() builds the
// demuxer, decoder and converter, and returns either a complete object or null. read() copies from
// m_pending and, once that is used up, has decodeMore() refill it by feeding packets to the
// decoder and its frames through the converter. m_inputDone marks the end of the file and m_ended
// the end of all output; rewind() clears both so that reading can start over.
std::unique_ptr<FileDecoder> FileDecoder::open(const std::string& path, int& errorCode)
{
    std::unique_ptr<FileDecoder> d(new FileDecoder);
    // The code is set ahead of the steps it describes, so an early return already carries the
    // right one; BASS_OK replaces it only at the very end.
    errorCode = BASS_ERROR_FILEOPEN;
    // Local files only: a name that looks like a URL must not make us open a connection.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int rc = avformat_open_input(&d->m_fmt, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
        return nullptr;
    errorCode = BASS_ERROR_FILEFORM;
    if (avformat_find_stream_info(d->m_fmt, nullptr) < 0)
        return nullptr;
    const AVCodec* codec = nullptr;
    d->m_streamIndex = av_find_best_stream(d->m_fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (d->m_streamIndex < 0 || !codec) {
        errorCode = BASS_ERROR_NOTAUDIO;
        return nullptr;
    }
    AVStream* st = d->m_fmt->streams[d->m_streamIndex];
    d->m_codec = avcodec_alloc_context3(codec);
    if (!d->m_codec || avcodec_parameters_to_context(d->m_codec, st->codecpar) < 0
        || avcodec_open2(d->m_codec, codec, nullptr) < 0)
        return nullptr;
    if (d->m_codec->sample_rate <= 0 || d->m_codec->ch_layout.nb_channels <= 0)
        return nullptr;
    d->m_rate = d->m_codec->sample_rate;
    d->m_channels = d->m_codec->ch_layout.nb_channels == 1 ? 1 : 2;
    d->m_frame = av_frame_alloc();
    d->m_packet = av_packet_alloc();
    if (!d->m_frame || !d->m_packet || !d->setupResampler()) {
        errorCode = BASS_ERROR_MEM;
        return nullptr;
    }
    // The length goes from time base units to frames: 180000 ticks of 1/90000 s are 2 s, or 88200
    // frames at 44100 Hz. The container's duration is the fallback; with neither known, m_length
    // stays 0.
    if (st->duration > 0 && st->time_base.den > 0)
        d->m_length = static_cast<uint64_t>(av_rescale_q(st->duration, st->time_base, AVRational {1, d->m_rate}));
    else if (d->m_fmt->duration > 0)
        d->m_length = static_cast<uint64_t>(av_rescale(d->m_fmt->duration, d->m_rate, AV_TIME_BASE));
    errorCode = BASS_OK;
    return d;
}

FileDecoder::~FileDecoder()
{
    // Also runs for an object open() gave up on halfway; these calls accept members that are still
    // null.
    swr_free(&m_swr);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_fmt);
}

// Builds the converter from the input format now stored in m_codec to float at m_rate and
// m_channels. It is called again after a format change and by rewind(), so the old converter is
// freed first, along with any samples it still held.
bool FileDecoder::setupResampler()
{
    swr_free(&m_swr);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, m_channels);
    int rc = swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_FLT, m_rate, &m_codec->ch_layout,
        m_codec->sample_fmt, m_codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    return rc >= 0 && swr_init(m_swr) >= 0;
}

bool FileDecoder::decodeMore()
{
    while (!m_ended) {
        int rc = avcodec_receive_frame(m_codec, m_frame);
        if (rc == 0) {
            // A decoder may change layout or format mid-stream; follow it.
            if (av_channel_layout_compare(&m_frame->ch_layout, &m_codec->ch_layout) != 0
                || m_frame->format != m_codec->sample_fmt || m_frame->sample_rate != m_rate) {
                if (m_frame->sample_rate != m_rate) {
                    av_frame_unref(m_frame);
                    continue; // rate changes are not followed: skip such frames
                }
                // m_codec doubles as the record of what the converter was built for:
                // setupResampler() reads its input format here, and later frames are compared with
                // it.
                m_codec->sample_fmt = static_cast<AVSampleFormat>(m_frame->format);
                av_channel_layout_uninit(&m_codec->ch_layout);
                av_channel_layout_copy(&m_codec->ch_layout, &m_frame->ch_layout);
                if (!setupResampler()) {
                    m_ended = true;
                    return false;
                }
            }
            // This is an upper bound, so the buffer is sized for it and then cut to what
            // swr_convert() really wrote; a negative result counts as no samples.
            const int outMax = swr_get_out_samples(m_swr, m_frame->nb_samples);
            if (outMax > 0) {
                m_pending.resize(static_cast<size_t>(outMax) * m_channels);
                uint8_t* out = reinterpret_cast<uint8_t*>(m_pending.data());
                const int n = swr_convert(
                    m_swr, &out, outMax, const_cast<const uint8_t**>(m_frame->extended_data), m_frame->nb_samples);
                m_pending.resize(static_cast<size_t>(std::max(0, n)) * m_channels);
                m_pendingPos = 0;
            }
            av_frame_unref(m_frame);
            // read() empties m_pending before calling, so samples here come from this frame. A
            // frame that yields none sends the loop on to the next.
            if (!m_pending.empty())
                return true;
            continue;
        }
        if (rc == AVERROR_EOF) {
            // Drain what the converter still holds.
            const int outMax = swr_get_out_samples(m_swr, 0);
            // Set before the drain, so the tail is handed out once and the next call returns false
            // straight away.
            m_ended = true;
            if (outMax > 0) {
                m_pending.resize(static_cast<size_t>(outMax) * m_channels);
                uint8_t* out = reinterpret_cast<uint8_t*>(m_pending.data());
                const int n = swr_convert(m_swr, &out, outMax, nullptr, 0);
                m_pending.resize(static_cast<size_t>(std::max(0, n)) * m_channels);
                m_pendingPos = 0;
                return !m_pending.empty();
            }
            return false;
        }
        if (rc != AVERROR(EAGAIN)) {
            m_ended = true;
            return false;
        }
        if (m_inputDone) {
            m_ended = true;
            return false;
        }
        // The decoder wants input.
        for (;;) {
            rc = av_read_frame(m_fmt, m_packet);
            if (rc < 0) {
                m_inputDone = true;
                // The null packet switches the decoder to draining: it gives out the frames it
                // held back, then reports AVERROR_EOF, which leads to the branch above.
                avcodec_send_packet(m_codec, nullptr);
                break;
            }
            if (m_packet->stream_index == m_streamIndex) {
                rc = avcodec_send_packet(m_codec, m_packet);
                av_packet_unref(m_packet);
                // A damaged packet does not end the stream; the outer loop asks for a frame again
                // and goes on with the next packet.
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                    m_ended = true;
                    return false;
                }
                break;
            }
            av_packet_unref(m_packet);
        }
    }
    return false;
}

int FileDecoder::read(float* dst, int frames)
{
    int done = 0;
    while (done < frames) {
        if (m_pendingPos >= m_pending.size()) {
            m_pending.clear();
            m_pendingPos = 0;
            if (!decodeMore())
                break;
        }
        // m_pending counts samples, not frames: with 2 channels, 2048 samples and 512 delivered,
        // 768 frames are left. A result below `frames` means that decoding has ended.
        const size_t availFrames = (m_pending.size() - m_pendingPos) / m_channels;
        const int n = static_cast<int>(std::min<size_t>(availFrames, static_cast<size_t>(frames - done)));
        std::memcpy(dst + static_cast<size_t>(done) * m_channels, m_pending.data() + m_pendingPos,
            static_cast<size_t>(n) * m_channels * sizeof(float));
        m_pendingPos += static_cast<size_t>(n) * m_channels;
        done += n;
    }
    return done;
}

bool FileDecoder::rewind()
{
    if (av_seek_frame(m_fmt, m_streamIndex, 0, AVSEEK_FLAG_BACKWARD) < 0
        && avformat_seek_file(m_fmt, -1, INT64_MIN, 0, 0, 0) < 0)
        return false;
    // Without the flush the decoder would stay in draining mode after a full play and refuse new
    // packets. Leftover samples and the old converter go too, so nothing from before the seek is
    // heard after it.
    avcodec_flush_buffers(m_codec);
    m_pending.clear();
    m_pendingPos = 0;
    m_inputDone = false;
    m_ended = false;
    return setupResampler();
}

} // namespace tlbass
