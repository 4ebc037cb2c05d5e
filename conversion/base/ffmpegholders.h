// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Owning holders for FFmpeg objects: each frees its object with the call FFmpeg pairs with the
// allocation, so no code path has to remember it. Calls that take the object's address to
// allocate or free it (avformat_open_input, swr_alloc_set_opts2, sws_getCachedContext) work on
// a raw pointer released from the holder and put back into it afterwards.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace ff {

// A context opened by avformat_open_input.
struct InputContextDeleter
{
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// A context made by avformat_alloc_output_context2. Its pb, unless the format needs no file, is
// taken to come from avio_open and is closed with it.
struct OutputContextDeleter
{
    void operator()(AVFormatContext* c) const
    {
        if (c->oformat && !(c->oformat->flags & AVFMT_NOFILE))
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecContextDeleter
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsContextDeleter
{
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrContextDeleter
{
    void operator()(SwrContext* c) const { swr_free(&c); }
};

using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;

} // namespace ff
