// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/cvffvideoframe.h"

// Pairs one decoded picture and its mutex with a video frame built over the picture's planes,
// sharing both with that frame.
CVffVideoFrame::CVffVideoFrame()
    : m_lock(std::make_shared<QMutex>())
{
    if (AVFrame* f = av_frame_alloc())
        m_picture = std::make_shared<CffPicture>(f);
}

CVffVideoFrame::~CVffVideoFrame() = default;

void CVffVideoFrame::start_decoding()
{
    m_lock->lock();
}

void CVffVideoFrame::end_decoding()
{
    m_lock->unlock();
}

void CVffVideoFrame::init_frame(int height)
{
    AVFrame* f = picture();
    if (m_buffer || !f || height <= 0)
        return;
    // The width is the full line size, padding included: a 320-pixel picture stored in 352-byte
    // lines makes a frame 352 wide.
    const int width = f->linesize[0];
    if (width <= 0 || !f->data[0] || !f->data[1] || !f->data[2])
        return;
    int lineSizes[4] = {f->linesize[0], f->linesize[1], f->linesize[2], 0};
    uchar* planes[4] = {f->data[0], f->data[1], f->data[2], nullptr};
    m_buffer = new CffVideoBuffer(lineSizes, planes, height, m_picture);
    m_videoFrame
        = std::make_unique<CVideoFrame>(m_buffer, QSize(width, height), QVideoFrame::Format_YUV420P, m_picture, m_lock);
}
