// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/cvideoframeconverter.h"

#include <QDebug>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

CVideoFrameConverter::CVideoFrameConverter(int pixelFormat, int width, int height)
    : m_width(width)
    , m_height(height)
{
    if (pixelFormat == AV_PIX_FMT_YUV420P)
        return;
    m_swsContext.reset(sws_getContext(width, height, AVPixelFormat(pixelFormat), width, height, AV_PIX_FMT_YUV420P,
        SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_swsContext) {
        qDebug() << "Could not allocate sws_getContext()";
        return;
    }
    m_picture.reset(alloc_picture(AV_PIX_FMT_YUV420P, width, height));
    if (!m_picture)
        qDebug() << "Cannot allocate AV_PIX_FMT_YUV420P picture(" << width << "," << height << ")";
}

CVideoFrameConverter::~CVideoFrameConverter() = default;

AVFrame* CVideoFrameConverter::alloc_picture(int pixelFormat, int width, int height)
{
    AVFrame* f = allocUncleared(pixelFormat, width, height);
    if (f && pixelFormat == AV_PIX_FMT_YUV420P)
        clean_picture(f, width, height);
    return f;
}

AVFrame* CVideoFrameConverter::allocUncleared(int pixelFormat, int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    ff::FramePtr f(av_frame_alloc());
    if (!f)
        return nullptr;
    f->format = pixelFormat;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), 32) < 0) {
        qDebug() << "Could not allocate the video frame data";
        return nullptr;
    }
    return f.release();
}

void CVideoFrameConverter::clean_picture(AVFrame* picture, int width, int height)
{
    Q_UNUSED(width)
    if (!picture || !picture->data[0])
        return;
    std::memset(picture->data[0], 16, size_t(height) * size_t(picture->linesize[0]));
    const size_t chromaRows = size_t((height + 1) / 2);
    std::memset(picture->data[1], 128, chromaRows * size_t(picture->linesize[1]));
    std::memset(picture->data[2], 128, chromaRows * size_t(picture->linesize[2]));
}

AVFrame* CVideoFrameConverter::convert(AVFrame* in)
{
    if (!in || in->width <= 0 || in->height <= 0)
        return nullptr;
    const bool sameShape = in->width == m_width && in->height == m_height;
    if (sameShape && in->format == AV_PIX_FMT_YUV420P)
        return in;
    // Pictures of another size or format (a stream may change mid-way) are scaled to the
    // encoder's size instead of being read with the wrong geometry.
    // sws_getCachedContext frees the context it is given when it cannot reuse it.
    m_swsContext.reset(sws_getCachedContext(m_swsContext.release(), in->width, in->height, AVPixelFormat(in->format),
        m_width, m_height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_swsContext) {
        qDebug() << "Could not allocate sws_getContext()";
        return nullptr;
    }
    if (!m_picture)
        m_picture.reset(alloc_picture(AV_PIX_FMT_YUV420P, m_width, m_height));
    // The last picture may still wait for the encoder: the next one is scaled into a fresh buffer,
    // not into a copy of the one still held (every pixel is written anyway).
    if (m_picture && !av_frame_is_writable(m_picture.get()))
        m_picture.reset(allocUncleared(AV_PIX_FMT_YUV420P, m_width, m_height));
    if (!m_picture)
        return nullptr;
    const int rows
        = sws_scale(m_swsContext.get(), in->data, in->linesize, 0, in->height, m_picture->data, m_picture->linesize);
    if (rows != m_height) {
        qDebug() << "Eror converting YUV-->RGB";
        return nullptr;
    }
    return m_picture.get();
}
