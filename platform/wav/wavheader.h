// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The canonical 44-byte WAV header: "RIFF", the RIFF size, "WAVE", a 16-byte "fmt " chunk, then
// "data" and the data size, all numbers little-endian. Every part of the program that writes or
// reads a WAV file builds and checks the header here. Functions on bytes only: no I/O beyond the
// size patch of an open C stream, and no Qt, so the audio layer and the application share it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tlwav {

constexpr std::size_t kHeaderBytes = 44;
constexpr long kRiffSizeOffset = 4;
constexpr long kDataSizeOffset = 40;

using Header = std::array<uint8_t, kHeaderBytes>;

enum class SampleFormat : uint16_t { Pcm = 1, Float = 3 };

struct Format
{
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    SampleFormat sampleFormat = SampleFormat::Pcm;

    // Bytes of one frame (a sample of every channel) and of one second.
    uint32_t blockAlign() const { return uint32_t(channels) * (bitsPerSample / 8u); }
    uint32_t byteRate() const { return sampleRate * blockAlign(); }
};

// The two size fields. Both 0 mark a file that is still being written.
struct Sizes
{
    uint32_t riff = 0;
    uint32_t data = 0;
};

// The sizes of a file with dataBytes of samples after the header; beyond the 32-bit fields they
// are held at their largest value.
inline Sizes sizesForData(uint64_t dataBytes)
{
    const uint64_t max = 0xFFFFFFFFull;
    const uint64_t data = dataBytes < max ? dataBytes : max;
    const uint64_t riff = data + (kHeaderBytes - 8) < max ? data + (kHeaderBytes - 8) : max;
    return {uint32_t(riff), uint32_t(data)};
}

// The sizes of a whole file of fileBytes: the RIFF size is the length − 8, the data size the
// length − 44, each held to 0 … 0xFFFFFFFF.
inline Sizes sizesForFile(int64_t fileBytes)
{
    const auto clamp = [](int64_t v) { return uint32_t(v < 0 ? 0 : v > 0xFFFFFFFFll ? 0xFFFFFFFFll : v); };
    return {clamp(fileBytes - 8), clamp(fileBytes - int64_t(kHeaderBytes))};
}

inline void putLe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

inline uint16_t getLe16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t getLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Sets the two size fields of a header in memory.
inline void patchSizes(Header& h, Sizes sizes)
{
    putLe32(h.data() + kRiffSizeOffset, sizes.riff);
    putLe32(h.data() + kDataSizeOffset, sizes.data);
}

// The header for samples of the given format; the byte rate and block align follow from
// channels, rate and bits, so the header always describes the data.
inline Header makeHeader(const Format& format, Sizes sizes)
{
    Header h {};
    std::memcpy(h.data(), "RIFF", 4);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    putLe32(h.data() + 16, 16);
    putLe16(h.data() + 20, uint16_t(format.sampleFormat));
    putLe16(h.data() + 22, format.channels);
    putLe32(h.data() + 24, format.sampleRate);
    putLe32(h.data() + 28, format.byteRate());
    putLe16(h.data() + 32, uint16_t(format.blockAlign()));
    putLe16(h.data() + 34, format.bitsPerSample);
    std::memcpy(h.data() + 36, "data", 4);
    patchSizes(h, sizes);
    return h;
}

// Writes the two size fields into an open WAV file and flushes it; the position is left behind
// the RIFF size's field or the data size's. False when a seek, write or flush fails.
inline bool writeSizes(std::FILE* f, Sizes sizes)
{
    uint8_t b[4];
    putLe32(b, sizes.riff);
    if (std::fseek(f, kRiffSizeOffset, SEEK_SET) != 0 || std::fwrite(b, 1, 4, f) != 4)
        return false;
    putLe32(b, sizes.data);
    return std::fseek(f, kDataSizeOffset, SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4 && std::fflush(f) == 0;
}

enum class ParseResult {
    Ok,
    TooShort,          // fewer than 44 bytes
    NotRiff,           // no "RIFF" at the start
    NotWave,           // no "WAVE" form type
    NoFormatChunk,     // no 16-byte "fmt " chunk at byte 12
    UnsupportedFormat, // neither PCM nor IEEE float
    BadFormat,         // no channels, no rate or one past 2^31 − 1, bits not 8/16/24/32 (PCM) or
                       // 32/64 (float), or a byte rate or block align
                       // that does not follow from them
    NoDataChunk,       // no "data" chunk at byte 36
};

inline const char* describe(ParseResult r)
{
    switch (r) {
    case ParseResult::Ok:
        return "a valid WAV header";
    case ParseResult::TooShort:
        return "shorter than a WAV header (44 bytes)";
    case ParseResult::NotRiff:
        return "not a RIFF file";
    case ParseResult::NotWave:
        return "a RIFF file but not WAVE";
    case ParseResult::NoFormatChunk:
        return "no 16-byte format chunk after the RIFF header";
    case ParseResult::UnsupportedFormat:
        return "samples neither PCM nor IEEE float";
    case ParseResult::BadFormat:
        return "a format chunk that does not describe its samples";
    case ParseResult::NoDataChunk:
        return "no data chunk after the format chunk";
    }
    return "unknown";
}

struct HeaderInfo
{
    Format format;
    Sizes sizes;
};

// Reads and checks the canonical header from the first size bytes at bytes (which may be null
// when size is 0). The sizes are taken as written: a file still being written has 0 in both.
inline ParseResult parseHeader(const uint8_t* bytes, std::size_t size, HeaderInfo& out)
{
    if (!bytes || size < kHeaderBytes)
        return ParseResult::TooShort;
    if (std::memcmp(bytes, "RIFF", 4) != 0)
        return ParseResult::NotRiff;
    if (std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return ParseResult::NotWave;
    if (std::memcmp(bytes + 12, "fmt ", 4) != 0 || getLe32(bytes + 16) != 16)
        return ParseResult::NoFormatChunk;
    HeaderInfo info;
    const uint16_t tag = getLe16(bytes + 20);
    if (tag != uint16_t(SampleFormat::Pcm) && tag != uint16_t(SampleFormat::Float))
        return ParseResult::UnsupportedFormat;
    info.format.sampleFormat = SampleFormat(tag);
    info.format.channels = getLe16(bytes + 22);
    info.format.sampleRate = getLe32(bytes + 24);
    info.format.bitsPerSample = getLe16(bytes + 34);
    const uint16_t bits = info.format.bitsPerSample;
    const bool bitsOk = info.format.sampleFormat == SampleFormat::Float
        ? (bits == 32 || bits == 64)
        : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    // The byte rate is compared in 64 bits so that an absurd rate cannot wrap into a match.
    if (info.format.channels == 0 || info.format.sampleRate == 0 || info.format.sampleRate > 0x7FFFFFFFu || !bitsOk
        || getLe16(bytes + 32) != info.format.blockAlign()
        || uint64_t(getLe32(bytes + 28)) != uint64_t(info.format.sampleRate) * info.format.blockAlign())
        return ParseResult::BadFormat;
    if (std::memcmp(bytes + 36, "data", 4) != 0)
        return ParseResult::NoDataChunk;
    info.sizes = {getLe32(bytes + kRiffSizeOffset), getLe32(bytes + kDataSizeOffset)};
    out = info;
    return ParseResult::Ok;
}

} // namespace tlwav
