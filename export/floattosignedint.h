#pragma once

struct SwrContext;

// Converts interleaved 32-bit float sample frames into interleaved signed 16-bit ones.
class FloatToSignedInt
{
public:
    FloatToSignedInt(int channels, int sampleRate);
    ~FloatToSignedInt();
    FloatToSignedInt(const FloatToSignedInt&) = delete;
    FloatToSignedInt& operator=(const FloatToSignedInt&) = delete;

    bool isValid() const { return m_ctx != nullptr; }
    // frames sample frames from source into *destination (frames * channels * 2 bytes). Without a
    // context the float bytes are copied unchanged (frames * channels * 4) and false is returned.
    bool convert(void* source, int frames, void** destination);

private:
    SwrContext* m_ctx = nullptr;
    int m_channels = 0;
};
