// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cd/cdimagecheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/types.h>
#include <utility>

namespace {

std::string sheetName(const std::string& path)
{
    return "The disc image sheet " + path;
}

std::string nrgName(const std::string& path)
{
    return "The NRG disc image " + path;
}

// Splits a line the way libcdio's readers do (strtok on blanks and line ends, up to a NUL).
class Words
{
public:
    explicit Words(const std::string& line)
        : m_line(line.substr(0, line.find('\0')))
    { }
    // The next word, empty at the end.
    std::string next()
    {
        static const char* const blanks = " \t\n\r";
        const size_t start = m_line.find_first_not_of(blanks, m_pos);
        if (start == std::string::npos) {
            m_pos = m_line.size();
            return std::string();
        }
        const size_t end = std::min(m_line.find_first_of(blanks, start), m_line.size());
        m_pos = end;
        return m_line.substr(start, end - start);
    }

private:
    std::string m_line;
    size_t m_pos = 0;
};

// The number sscanf("%d") reads at the start of word; false when there is none.
bool leadingNumber(const std::string& word, long* number)
{
    const char* s = word.c_str();
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    if (end == s)
        return false;
    *number = n;
    return true;
}

// The track modes of a cdrdao TRACK line for which libcdio 2.1 sets a sector size. For the other
// modes it leaves the size at 0 and later divides a data file's length by it.
bool tocModeHasSectorSize(const std::string& mode)
{
    return mode == "AUDIO" || mode == "MODE1" || mode == "MODE1_RAW" || mode == "MODE2_FORM_MIX"
        || mode == "MODE2_RAW";
}

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t be64(const uint8_t* p)
{
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}

constexpr uint32_t tag(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8)
        | uint32_t(uint8_t(s[3]));
}

std::string tagText(uint32_t id)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((id >> shift) & 0xFF);
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

} // namespace

std::string CdImageCheck::sheetProblem(const std::string& path, const std::string& text, bool toc)
{
    if (text.size() > size_t(kMaxSheetBytes))
        return sheetName(path) + " is larger than " + std::to_string(kMaxSheetBytes >> 20)
            + " MiB, more than any disc's sheet holds: it is not read.";
    const size_t maxLine = toc ? kMaxTocLine : kMaxCueLine;
    int tracks = 0;
    long firstNumber = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        // The reader takes at most maxLine bytes of a line at a time; a piece beyond them that
        // holds a word would be read as a line of its own.
        for (size_t piece = pos + maxLine; piece < end; piece += maxLine) {
            std::string rest = text.substr(piece, std::min(maxLine, end - piece));
            if (toc) {
                const size_t comment = rest.find("//");
                if (comment != std::string::npos)
                    rest.resize(comment);
            }
            if (!Words(rest).next().empty())
                return sheetName(path) + " has a line longer than " + std::to_string(maxLine)
                    + " bytes: it is not read.";
        }
        std::string line = text.substr(pos, std::min(maxLine, end - pos));
        pos = end;
        if (toc) {
            const size_t comment = line.substr(0, line.find('\0')).find("//");
            if (comment != std::string::npos)
                line.resize(comment); // cdrdao comments run to the end of the line
        }
        Words words(line);
        if (words.next() != "TRACK")
            continue;
        if (toc) {
            const std::string mode = words.next();
            if (++tracks > kMaxTracks)
                break;
            if (mode.empty())
                return sheetName(path) + " names track " + std::to_string(tracks)
                    + " without its mode: it is not read.";
            if (!tocModeHasSectorSize(mode))
                return sheetName(path) + " names track " + std::to_string(tracks) + " with the mode " + mode
                    + ", whose sector size is not known: it is not read.";
            continue;
        }
        // The reader takes the number of the first track as the disc's first, and counts a
        // track once its mode is named; a number outside 1 to 99 or a missing mode makes it turn
        // the sheet down by itself.
        long number = 0;
        const bool numbered = leadingNumber(words.next(), &number) && number >= 1 && number <= 99;
        if (tracks == 0 && numbered)
            firstNumber = number;
        if (!words.next().empty() && ++tracks > kMaxTracks)
            break;
    }
    if (tracks > kMaxTracks)
        return sheetName(path) + " lists more than " + std::to_string(kMaxTracks)
            + " tracks, more than a CD holds: it is not read.";
    if (tracks == 0)
        return sheetName(path) + " lists no track: it is not read.";
    // The reader keeps the last track's length at the place of track (count - first number).
    if (!toc && firstNumber > tracks)
        return sheetName(path) + " begins with track " + std::to_string(firstNumber) + " but lists "
            + std::to_string(tracks) + (tracks == 1 ? " track" : " tracks") + ": it is not read.";
    return std::string();
}

std::string CdImageCheck::nrgTableProblem(const std::string& path, const uint8_t* table, size_t size)
{
    const std::string name = nrgName(path);
    const auto broken = [&](size_t at, const std::string& why) {
        return name + " has a broken chunk table (" + why + " at byte " + std::to_string(at)
            + " of the table): it is not read.";
    };
    int tracks = 0;
    bool trackList = false;
    const auto addTrack = [&]() { return ++tracks <= kMaxTracks; };
    const std::string tooManyTracks
        = name + " lists more than " + std::to_string(kMaxTracks) + " tracks, more than a CD holds: it is not read.";
    size_t pos = 0;
    while (pos < size) {
        if (size - pos < 8)
            return broken(pos, "a chunk cut short");
        const uint32_t id = be32(table + pos);
        const uint32_t len = be32(table + pos + 4);
        if (len > size - pos - 8)
            return broken(pos, "the chunk " + tagText(id) + " runs past its end");
        const uint8_t* data = table + pos + 8;
        switch (id) {
        case tag("CUES"):
        case tag("CUEX"): {
            if (std::exchange(trackList, true))
                return broken(pos, "a second track list");
            if (len % 8 != 0 || len < 8)
                return broken(pos, "a cue list of " + std::to_string(len) + " bytes");
            const uint32_t entries = len / 8;
            const auto entry = [&](uint32_t i) { return data + size_t(i) * 8; };
            if (id == tag("CUES")) {
                for (uint32_t i = 1; i + 1 < entries; i += 2) {
                    if (entry(i)[1] != entry(i + 1)[1] || entry(i)[2] / 16 != 0)
                        return broken(pos, "a cue entry it cannot read");
                    if (!addTrack())
                        return tooManyTracks;
                }
            } else {
                if (int32_t(be32(entry(0) + 4)) != -150 || entries % 2 != 0)
                    return broken(pos, "a cue list it cannot read");
                for (uint32_t i = 2; i + 1 < entries; i += 2) {
                    if ((entry(i)[2] >> 4) > 1 || entry(i)[1] == entry(i + 1)[1])
                        return broken(pos, "a cue entry it cannot read");
                    if (!addTrack())
                        return tooManyTracks;
                }
            }
            break;
        }
        case tag("ETNF"):
        case tag("ETN2"): {
            if (std::exchange(trackList, true))
                return broken(pos, "a second track list");
            const bool wide = id == tag("ETN2");
            const uint32_t entrySize = wide ? 32 : 20;
            if (len % entrySize != 0)
                return broken(pos, "a track list of " + std::to_string(len) + " bytes");
            for (uint32_t i = 0; i < len / entrySize; ++i) {
                const uint8_t* e = data + size_t(i) * entrySize;
                const uint32_t mode = be32(e + (wide ? 16 : 8));
                uint32_t blockSize = 0;
                switch (mode) {
                case 0:
                case 2:
                    blockSize = 2048;
                    break;
                case 3:
                    blockSize = 2336;
                    break;
                case 6:
                case 0x20:
                    blockSize = wide ? 0 : 2336;
                    break;
                case 7:
                    blockSize = 2352;
                    break;
                default:
                    break;
                }
                if (blockSize == 0)
                    return std::string(); // a track mode the reader turns the image down for
                if (!wide) {
                    // Sizes in 32 bits, as the reader computes them.
                    const uint32_t length = be32(e + 4);
                    const uint32_t start = be32(e + 12);
                    if (length % blockSize != 0 || uint32_t(start * blockSize) != be32(e))
                        return broken(pos, "a track whose size is not in whole sectors");
                }
                if (!addTrack())
                    return tooManyTracks;
            }
            break;
        }
        case tag("DAOX"):
        case tag("DAOI"): {
            // A 22-byte head, then one entry a track; the first is read even before any track.
            const size_t entrySize = id == tag("DAOX") ? 42 : 30;
            if (len < 22 + entrySize * size_t(tracks > 0 ? tracks : 1))
                return broken(pos, "a disc-at-once chunk too short for its tracks");
            break;
        }
        case tag("NERO"):
        case tag("NER5"):
            return std::string(); // the reader turns the image down
        case tag("END!"):
            pos = size;
            continue;
        case tag("SINF"):
        case tag("MTYP"):
            if (len != 4)
                return broken(pos, "a " + tagText(id) + " chunk of " + std::to_string(len) + " bytes");
            break;
        case tag("CDTX"):
            if (len % 18 != 0)
                return broken(pos, "CD-Text of " + std::to_string(len) + " bytes");
            break;
        default:
            break;
        }
        pos += 8 + size_t(len);
    }
    if (tracks == 0)
        return name + " lists no track: it is not read.";
    return std::string();
}

namespace {

// path with its last three letters, when they are from (or from in capitals), changed to to.
std::string changedEnding(const std::string& path, const char* from, const char* to, const char* fromUpper,
    const char* toUpper)
{
    if (path.size() <= 3)
        return std::string();
    const std::string tail = path.substr(path.size() - 3);
    if (tail == from)
        return path.substr(0, path.size() - 3) + to;
    if (tail == fromUpper)
        return path.substr(0, path.size() - 3) + toUpper;
    return std::string();
}

} // namespace

std::string CdImageCheck::sheetOfBin(const std::string& path)
{
    return changedEnding(path, "bin", "cue", "BIN", "CUE");
}

std::string CdImageCheck::binOfSheet(const std::string& path)
{
    return changedEnding(path, "cue", "bin", "CUE", "BIN");
}

std::string CdImageCheck::problem(const std::string& path, Format format)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::string(); // libcdio reports the missing file itself
    const std::unique_ptr<FILE, int (*)(FILE*)> closer(f, &std::fclose);
    if (format != Format::Nrg) {
        std::string text;
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            text.append(chunk, got);
            if (text.size() > size_t(kMaxSheetBytes))
                break;
        }
        return sheetProblem(path, text, format == Format::Toc);
    }

    // The footer: the last 12 bytes. libcdio looks for the older form first ("NERO" and a 32-bit
    // offset in its last 8 bytes), then the newer ("NER5" and a 64-bit offset).
    long long size = -1;
    if (fseeko(f, 0, SEEK_END) == 0)
        size = ftello(f);
    uint8_t tail[12] = {};
    if (size < 12 || fseeko(f, off_t(size - 12), SEEK_SET) != 0 || std::fread(tail, 1, 12, f) != 12)
        return nrgName(path) + " is too short to hold an NRG footer: it is not read.";
    unsigned long long offset = 0;
    if (std::memcmp(tail + 4, "NERO", 4) == 0)
        offset = be32(tail + 8);
    else if (std::memcmp(tail, "NER5", 4) == 0)
        offset = be64(tail + 4);
    else
        return std::string(); // no NRG footer: libcdio turns it down
    const unsigned long long fileSize = static_cast<unsigned long long>(size);
    if (offset >= fileSize)
        return nrgName(path) + " places its chunk table at byte " + std::to_string(offset)
            + ", outside the file of " + std::to_string(fileSize) + " bytes: it is not read.";
    const unsigned long long tableSize = fileSize - offset;
    if (tableSize > static_cast<unsigned long long>(kMaxNrgTableBytes))
        return nrgName(path) + " declares a chunk table of " + std::to_string(tableSize)
            + " bytes, more than the " + std::to_string(kMaxNrgTableBytes) + " an NRG image holds: it is not read.";
    uint8_t table[kMaxNrgTableBytes];
    if (fseeko(f, off_t(offset), SEEK_SET) != 0 || std::fread(table, 1, size_t(tableSize), f) != tableSize)
        return nrgName(path) + " cannot be read: it is not read.";
    return nrgTableProblem(path, table, size_t(tableSize));
}
