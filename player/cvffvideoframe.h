// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/cvideoframe.h"

#include <memory>

// A decoded picture with the video frame that shows it. The decoder fills picture() between
// start_decoding() and end_decoding(); init_frame() then builds the frame over its planes once.
class CVffVideoFrame
{
public:
    CVffVideoFrame();
    ~CVffVideoFrame();
    CVffVideoFrame(const CVffVideoFrame&) = delete;
    CVffVideoFrame& operator=(const CVffVideoFrame&) = delete;

    void start_decoding();
    void end_decoding();
    // Builds the YUV 4:2:0 frame (first line size × height) once the picture has planes. A second
    // call, or a call before the picture has planes, does nothing.
    void init_frame(int height);

    AVFrame* picture() const { return m_picture ? m_picture->frame : nullptr; }
    // Null until init_frame has built it.
    CVideoFrame* videoFrame() const { return m_videoFrame.get(); }

private:
    CffPictureRef m_picture;
    std::shared_ptr<QMutex> m_lock;
    // The buffer belongs to the video frame, which deletes it with its last copy.
    CffVideoBuffer* m_buffer = nullptr;
    std::unique_ptr<CVideoFrame> m_videoFrame;
};
