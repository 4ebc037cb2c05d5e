// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/rgb2yuv.h"

#include <QDebug>

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

void clean_picture(AVFrame* picture, int width, int height)
{
    // The class name is needed here: unqualified, the call would find this function again and
    // recurse.
    Rgb2Yuv::clean_picture(picture, width, height);
}

Rgb2Yuv::Rgb2Yuv(int srcWidth, int srcHeight, int dstWidth, int dstHeight)
    : m_srcWidth(srcWidth)
    , m_srcHeight(srcHeight)
    , m_dstWidth(dstWidth)
    , m_dstHeight(dstHeight)
{
    // Allocated once and reused by each convert(). If it fails, the pointer stays null and
    // convert() returns null.
    m_picture.reset(alloc_picture(AV_PIX_FMT_YUV420P, dstWidth, dstHeight));
}

Rgb2Yuv::~Rgb2Yuv() = default;

AVFrame* Rgb2Yuv::alloc_picture(enum AVPixelFormat pixFmt, int width, int height)
{
    // The holder frees the frame if the buffer allocation fails; release() hands it to the caller,
    // who then owns it.
    ff::FramePtr picture(av_frame_alloc());
    if (picture && width > 0 && height > 0) {
        picture->format = pixFmt;
        picture->width = width;
        picture->height = height;
        // Format, width and height must be set before this call, as the plane sizes are computed
        // from them.
        if (av_frame_get_buffer(picture.get(), 16) >= 0)
            return picture.release();
    }
    qDebug() << "Could not allocate the video frame data";
    return nullptr;
}

void Rgb2Yuv::clean_picture(AVFrame* picture, int /*width*/, int height)
{
    if (!picture || height <= 0 || !picture->data[0])
        return;
    // The chroma planes of 4:2:0 have half the lines: height × line size / 2 bytes each.
    std::memset(picture->data[0], 16, size_t(height) * size_t(picture->linesize[0]));
    // For a height of 240 and a chroma line size of 160, each plane gets 240 × 160 / 2 = 19200
    // bytes, which is 120 lines.
    for (int plane = 1; plane < 3; ++plane) {
        if (picture->data[plane] && picture->linesize[plane] > 0)
            std::memset(picture->data[plane], 128, size_t(height) * size_t(picture->linesize[plane]) / 2);
    }
}

AVFrame* Rgb2Yuv::convert(const uint8_t* src, int srcLineSize)
{
    // RGB24 takes 3 bytes per pixel, so a source 300 pixels wide needs lines of at least 900
    // bytes. A negative line size is refused as well.
    if (!m_picture || !src || srcLineSize < m_srcWidth * 3)
        return nullptr;
    // Made on the first conversion and kept, since the sizes are fixed by the constructor. After a
    // failure the next call tries again.
    if (!m_sws) {
        m_sws.reset(sws_getContext(m_srcWidth, m_srcHeight, AV_PIX_FMT_RGB24, m_dstWidth, m_dstHeight,
            AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!m_sws) {
            qDebug() << "Could not allocate sws_getContext()";
            return nullptr;
        }
    }
    const uint8_t* srcPlanes[4] = {src, nullptr, nullptr, nullptr};
    const int srcLineSizes[4] = {srcLineSize, 0, 0, 0};
    // sws_scale reports the number of output lines written: a complete picture has them all.
    const int lines
        = sws_scale(m_sws.get(), srcPlanes, srcLineSizes, 0, m_srcHeight, m_picture->data, m_picture->linesize);
    if (lines != m_dstHeight) {
        qDebug() << "Eror converting RGB --> YUV";
        return nullptr;
    }
    // The caller must not free this picture, and must use or copy it before the next convert().
    return m_picture.get();
}
