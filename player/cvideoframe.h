// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/cframebuffer.h"

#include <QMutex>
#include <QVideoFrame>

#include <memory>

// A video frame over a decoded picture. The frame owns its buffer (as every QVideoFrame does);
// the picture and its lock are shared, so they outlive the object that decoded into them for as
// long as this frame exists.
class CVideoFrame : public QVideoFrame
{
public:
    CVideoFrame(CffVideoBuffer* buffer, const QSize& size, QVideoFrame::PixelFormat format, CffPictureRef picture,
        std::shared_ptr<QMutex> lock);

    void lock_frame();
    void unlock_frame();
    // The picture's first three line sizes and plane addresses; false without a picture or when
    // its first line size is not positive.
    bool get_params(
        int* lineSize0, int* lineSize1, int* lineSize2, uint8_t** plane0, uint8_t** plane1, uint8_t** plane2) const;

private:
    CffPictureRef m_picture;
    std::shared_ptr<QMutex> m_lock;
};
