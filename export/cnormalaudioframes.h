// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

#include <memory>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct AVFrame;
class CAudioResampler;

// A ring of three encoder frames that collects pushed interleaved float PCM, converted to the
// encoder's sample format, until each frame holds a full encoder frame of samples.
class CNormalAudioFrames
{
public:
    // One encoder frame with its buffers, how many bytes of each plane are filled, and whether
    // it is full.
    class CAudioFrameItem
    {
    public:
        CAudioFrameItem(AVSampleFormat format, const AVChannelLayout& layout, int sampleRate, int samples);
        ~CAudioFrameItem();
        CAudioFrameItem(const CAudioFrameItem&) = delete;
        CAudioFrameItem& operator=(const CAudioFrameItem&) = delete;

        AVFrame* frame = nullptr;
        int fill = 0; // bytes per plane
        bool full = false;
    };

    CNormalAudioFrames(AVSampleFormat format, const AVChannelLayout& layout, int sampleRate, int samplesPerFrame);
    ~CNormalAudioFrames();
    CNormalAudioFrames(const CNormalAudioFrames&) = delete;
    CNormalAudioFrames& operator=(const CNormalAudioFrames&) = delete;

    bool isValid() const;
    // Bytes of interleaved float PCM that fill the ring's free space (never more is taken).
    int freeFloatBytes() const;
    // Takes bytes of interleaved float PCM (whole sample frames); returns the bytes taken.
    int pushFrame(const char* data, int bytes);
    AVFrame* getFullFrame() const;
    // Empties the frame and moves it to the end of the ring.
    void finalizeFrame(AVFrame* frame);

private:
    int planeBytes() const; // bytes per plane of one full frame
    int bytesPerSampleFrameInPlane() const;

    QList<CAudioFrameItem*> m_ring;
    std::unique_ptr<CAudioResampler> m_converter;
    std::unique_ptr<CAudioFrameItem> m_temp;
    AVSampleFormat m_format;
    int m_channels;
    int m_samples;
};
