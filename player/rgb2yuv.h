// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

// Paints a YUV 4:2:0 planar picture black: luma 16, chroma 128. Only the height counts; each
// plane is filled over its own line size, so padding bytes are painted too.
void clean_picture(AVFrame* picture, int width, int height);

// Converts packed RGB24 pictures of one size into YUV 4:2:0 planar pictures of another size
// (bilinear). The output picture is owned by the converter and overwritten by every call.
class Rgb2Yuv
{
public:
    Rgb2Yuv(int srcWidth, int srcHeight, int dstWidth, int dstHeight);
    ~Rgb2Yuv();
    Rgb2Yuv(const Rgb2Yuv&) = delete;
    Rgb2Yuv& operator=(const Rgb2Yuv&) = delete;

    // A new picture with 16-byte aligned planes; null when it cannot be allocated.
    static AVFrame* alloc_picture(enum AVPixelFormat pixFmt, int width, int height);
    static void clean_picture(AVFrame* picture, int width, int height);

    // src holds srcHeight lines of srcLineSize bytes each. Returns the converted picture, or
    // null when the scaler cannot be made or did not produce every output line.
    AVFrame* convert(const uint8_t* src, int srcLineSize);

private:
    int m_srcWidth;
    int m_srcHeight;
    int m_dstWidth;
    int m_dstHeight;
    ff::SwsContextPtr m_sws;
    ff::FramePtr m_picture;
};
