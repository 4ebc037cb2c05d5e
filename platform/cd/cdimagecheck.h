// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// Looks at a disc image before libcdio reads it, and refuses what libcdio 2.1's image readers
// cannot take: what makes them stop the process (a failed assertion, a division by zero) or
// write outside their track table, and sheets far larger than any disc's. The answer is a
// sentence for the user that names the file, or empty when the image may be opened; an image
// that libcdio turns down by itself (a missing file, an unknown keyword, no NRG footer) is left
// to it.
class CdImageCheck
{
public:
    enum class Format { Cue, Toc, Nrg };

    // A sheet (.cue or cdrdao .toc) holds at most this many bytes; a real one is a few kilobytes.
    static constexpr long kMaxSheetBytes = 1 << 20;
    // libcdio reads a sheet line by line into a buffer of 4096 bytes (.cue) or 512 (.toc) with its
    // terminating NUL; what lies beyond is read as a line of its own. A line is taken as long as
    // everything on it but blanks and its line end lies within the first 4095 or 511 bytes.
    static constexpr size_t kMaxCueLine = 4095;
    static constexpr size_t kMaxTocLine = 511;
    // A CD has at most 99 tracks; libcdio's track table has room for 99 and the lead-out.
    static constexpr int kMaxTracks = 99;
    // libcdio reads an NRG image's chunk table (from the offset its footer gives to the end of
    // the file) into one buffer and stops the process when it is larger than this.
    static constexpr long long kMaxNrgTableBytes = 4096;

    // Why the image at path must not be handed to libcdio, naming the file; empty when it may.
    static std::string problem(const std::string& path, Format format);

    // The CUE sheet libcdio reads for a BIN file at path: the path with its ending "bin" (or
    // "BIN") changed to "cue" ("CUE"); empty for a path without that ending.
    static std::string sheetOfBin(const std::string& path);
    // The BIN file libcdio reads a CUE sheet's data from, whatever the sheet's FILE line names:
    // the path with its ending "cue" (or "CUE") changed to "bin" ("BIN"); empty for a path
    // without that ending.
    static std::string binOfSheet(const std::string& path);

    // The same for an image already read into memory (path only names it in the answer).
    static std::string sheetProblem(const std::string& path, const std::string& text, bool toc);
    static std::string nrgTableProblem(const std::string& path, const uint8_t* table, size_t size);
};
