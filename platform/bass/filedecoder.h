// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/source.h"

#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct SwrContext;
struct AVFrame;
struct AVPacket;

namespace tlbass {

// Decodes the first audio stream of a media file with FFmpeg (send/receive API), converted to
// interleaved float at the file's own rate, mono kept mono, anything wider mixed to stereo.
class FileDecoder : public Source
{
public:
    ~FileDecoder() override;
    // Null with errorCode set (a BASS_ERROR_* value) when the file cannot be opened or has no audio.
    static std::unique_ptr<FileDecoder> open(const std::string& path, int& errorCode);

    int rate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    uint64_t lengthFrames() const override { return m_length; }
    int read(float* dst, int frames) override;
    bool rewind() override;

private:
    FileDecoder() = default;
    bool setupResampler();
    // Decodes until some frames are pending or the file ends.
    bool decodeMore();

    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwrContext* m_swr = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_streamIndex = -1;
    int m_rate = 0;
    int m_channels = 0;
    uint64_t m_length = 0;
    bool m_inputDone = false; // demuxer exhausted, decoder flushed
    bool m_ended = false;     // decoder drained
    std::vector<float> m_pending;
    size_t m_pendingPos = 0; // samples of m_pending already delivered
};

} // namespace tlbass
