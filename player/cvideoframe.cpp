// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/cvideoframe.h"

// Presents a decoded picture's buffer as a QVideoFrame while sharing the picture and its mutex;
// get_params takes no lock itself, so callers bracket it with lock_frame and unlock_frame.
CVideoFrame::CVideoFrame(CffVideoBuffer* buffer, const QSize& size, QVideoFrame::PixelFormat format,
    CffPictureRef picture, std::shared_ptr<QMutex> lock)
    : QVideoFrame(buffer, size, format)
    , m_picture(std::move(picture))
    , m_lock(std::move(lock))
{ }

void CVideoFrame::lock_frame()
{
    if (m_lock)
        m_lock->lock();
}

void CVideoFrame::unlock_frame()
{
    if (m_lock)
        m_lock->unlock();
}

bool CVideoFrame::get_params(
    int* lineSize0, int* lineSize1, int* lineSize2, uint8_t** plane0, uint8_t** plane1, uint8_t** plane2) const
{
    const AVFrame* f = m_picture ? m_picture->frame : nullptr;
    // Checked before anything is written, so on false the caller's variables keep their values.
    if (!f || f->linesize[0] <= 0)
        return false;
    *lineSize0 = f->linesize[0];
    *lineSize1 = f->linesize[1];
    *lineSize2 = f->linesize[2];
    *plane0 = f->data[0];
    *plane1 = f->data[1];
    *plane2 = f->data[2];
    return true;
}
