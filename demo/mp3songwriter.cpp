// SPDX-License-Identifier: GPL-3.0-or-later
#include "mp3songwriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstdint>

namespace {

// Feeds two float channels through FFmpeg's MP3 encoder into a file. writeMp3 sets up the muxer,
// encoder, stream and output file in that order, then cuts the samples into frames and passes each
// to Encoder::send, which writes the packets that come back. The Encoder destructor frees the
// FFmpeg objects, so writeMp3 can return at any failed step without cleaning up.
struct Encoder
{
    AVFormatContext* out = nullptr;
    AVCodecContext* ctx = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;

    ~Encoder()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
        // The file handle hangs on out, so it has to be closed before out is freed; stream belongs
        // to out and goes with it.
        if (out && out->pb)
            avio_closep(&out->pb);
        avformat_free_context(out);
    }

    // Sends frame (nullptr drains) and writes every packet that comes out.
    bool send(AVFrame* f)
    {
        if (avcodec_send_frame(ctx, f) < 0)
            return false;
        for (;;) {
            const int r = avcodec_receive_packet(ctx, packet);
            // Neither is an error: EAGAIN means that the encoder wants another frame first, EOF
            // that it is drained.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            // avformat_write_header may have changed the stream's time base, so timestamps are
            // converted from the encoder's.
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet) < 0)
                return false;
        }
    }
};

bool supports(const AVCodec* codec, AVSampleFormat fmt)
{
    for (const AVSampleFormat* p = codec->sample_fmts; p && *p != AV_SAMPLE_FMT_NONE; ++p) {
        if (*p == fmt)
            return true;
    }
    return false;
}

} // namespace

bool writeMp3(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int rate,
    std::string& error)
{
    Encoder e;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (!codec) {
        error = "no MP3 encoder in this FFmpeg";
        return false;
    }
    const AVSampleFormat fmt = supports(codec, AV_SAMPLE_FMT_FLTP) ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16P;
    // The 16-bit format was only assumed above as the fallback, so it is checked here.
    if (!supports(codec, fmt)) {
        error = "the MP3 encoder takes neither planar float nor planar 16-bit samples";
        return false;
    }
    if (avformat_alloc_output_context2(&e.out, nullptr, "mp3", path.c_str()) < 0 || !e.out) {
        error = "cannot set up the MP3 muxer";
        return false;
    }
    e.ctx = avcodec_alloc_context3(codec);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.ctx || !e.frame || !e.packet) {
        error = "out of memory";
        return false;
    }
    e.ctx->sample_fmt = fmt;
    e.ctx->sample_rate = rate;
    av_channel_layout_default(&e.ctx->ch_layout, 2);
    e.ctx->bit_rate = 128000;
    e.ctx->time_base = AVRational {1, rate};
    if (avcodec_open2(e.ctx, codec, nullptr) < 0) {
        error = "cannot open the MP3 encoder";
        return false;
    }
    e.stream = avformat_new_stream(e.out, nullptr);
    if (!e.stream || avcodec_parameters_from_context(e.stream->codecpar, e.ctx) < 0) {
        error = "cannot add the audio stream";
        return false;
    }
    e.stream->time_base = e.ctx->time_base;
    if (avio_open(&e.out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        error = "cannot open " + path + " for writing";
        return false;
    }
    if (avformat_write_header(e.out, nullptr) < 0) {
        error = "cannot write the MP3 header";
        return false;
    }

    const size_t total = std::min(left.size(), right.size());
    const int frameSize = e.ctx->frame_size > 0 ? e.ctx->frame_size : 1152;
    for (size_t pos = 0; pos < total; pos += static_cast<size_t>(frameSize)) {
        // The last frame holds what is left: 3000 samples in frames of 1152 give 1152, 1152 and
        // 696.
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(frameSize), total - pos));
        // The encoder may still hold the previous buffer, so each round drops its own reference
        // and gets a new buffer. This also resets the fields, which are therefore set again.
        av_frame_unref(e.frame);
        e.frame->format = fmt;
        e.frame->sample_rate = rate;
        e.frame->nb_samples = n;
        if (av_channel_layout_copy(&e.frame->ch_layout, &e.ctx->ch_layout) < 0 || av_frame_get_buffer(e.frame, 0) < 0) {
            error = "out of memory";
            return false;
        }
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<float>& src = ch == 0 ? left : right;
            for (int i = 0; i < n; ++i) {
                // Mixed notes can exceed full scale, and without the limit the 16-bit conversion
                // would overflow: 1.2 becomes 1.0, then 32767.
                const float v = std::max(-1.0f, std::min(1.0f, src[pos + static_cast<size_t>(i)]));
                if (fmt == AV_SAMPLE_FMT_FLTP)
                    reinterpret_cast<float*>(e.frame->data[ch])[i] = v;
                else
                    reinterpret_cast<int16_t*>(e.frame->data[ch])[i] = static_cast<int16_t>(v * 32767.0f);
            }
        }
        // With a time base of 1/rate a timestamp is a sample position: 44100 is 1 s at 44.1 kHz.
        e.frame->pts = static_cast<int64_t>(pos);
        if (!e.send(e.frame)) {
            error = "the MP3 encoder failed";
            return false;
        }
    }
    // The encoder can hold back some audio, so it is drained before the trailer; otherwise the end
    // of the song could be missing.
    if (!e.send(nullptr) || av_write_trailer(e.out) < 0) {
        error = "cannot finish the MP3 file";
        return false;
    }
    return true;
}
