// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"

#include <QString>
#include <functional>

extern "C" {
#include <libavutil/avutil.h>
}

// An opened media file with up to one decoder per stream type, shared by the converters.
// Decoding goes through the send/receive calls; every opened decoder is drained at the end.
class FfSource
{
public:
    FfSource();
    ~FfSource();
    FfSource(const FfSource&) = delete;
    FfSource& operator=(const FfSource&) = delete;

    // Opens the file and reads its stream information. On failure errorText gets
    // "Could not open source file %1\n" or "Could not find stream information\n".
    bool open(const QString& path, QString* errorText);

    // Opens a decoder for the best stream of the type; 0 on success, a negative error otherwise,
    // with the reason in message. decoderName picks a decoder by name when it exists. threads: 1
    // decodes on the calling thread, 0 lets the decoder use as many threads as it sees fit.
    int openDecoder(AVMediaType type, AVCodecContext** decoder, int* streamIndex, QString* message,
        const char* decoderName = nullptr, int threads = 1);

    // Sends a packet (null: drain) and hands every decoded frame to onFrame, releasing it after.
    // Returns the send error (< 0) or the number of frames that came out.
    static int decode(
        AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame, const std::function<void(AVFrame*)>& onFrame);

    // Reads the next packet; false at the end of the input or on a read error.
    bool readPacket(AVPacket* packet);

    // After the decoders are opened: prints the format description, and fails with
    // "Could not find audio or video stream in the input, aborting\n" when neither stream is open.
    bool startDemuxing(const QString& path, bool hasVideo, bool hasAudio, QString* errorText) const;
    // How far the stream runs in its own time base: its duration, else the container's, else 0.
    int64_t span(const AVStream* stream) const;

    AVFormatContext* context() const { return m_formatContext.get(); }
    AVStream* stream(int index) const;
    void dumpFormat(const QString& path) const;
    void close();

    // The stream's start in its time base, 0 when unknown.
    static int64_t startTime(const AVStream* stream);
    // The MPEG-1 encoder's bit rate for a source video stream: the stream's own when known and at
    // least 1,024 bit/s, otherwise 400,000.
    static int64_t encoderBitRate(const AVStream* stream);
    // The frame's presentation time, falling back to its pts and its packet dts.
    static int64_t frameTime(const AVFrame* frame);

private:
    ff::InputContextPtr m_formatContext;
};
