// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"

// Converts decoded pictures to YUV420P of a fixed size (bilinear), and supplies black pictures.
// A picture already YUV420P of that size is handed back as it is.
class CVideoFrameConverter
{
public:
    CVideoFrameConverter(int pixelFormat, int width, int height);
    ~CVideoFrameConverter();
    CVideoFrameConverter(const CVideoFrameConverter&) = delete;
    CVideoFrameConverter& operator=(const CVideoFrameConverter&) = delete;

    // The converted picture (owned, overwritten by the next call), the input itself, or null.
    AVFrame* convert(AVFrame* in);

    // A new frame with 32-byte aligned buffers, filled black (Y 16, U and V 128); null on failure.
    static AVFrame* alloc_picture(int pixelFormat, int width, int height);
    static void clean_picture(AVFrame* picture, int width, int height);

private:
    // As alloc_picture, the buffers left as they come.
    static AVFrame* allocUncleared(int pixelFormat, int width, int height);

    ff::FramePtr m_picture;
    ff::SwsContextPtr m_swsContext;
    int m_width = 0;
    int m_height = 0;
};
