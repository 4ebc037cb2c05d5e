// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct _CdIo CdIo_t;

// Reads the track files of a video CD straight from the disc. The MPEG files of "MPEGAV" lie in
// Mode 2 Form 2 sectors, which the system's ISO 9660 file system cannot read, so a mounted disc
// lists them but fails to copy them. This reader finds them in the disc's ISO 9660 directory
// (Form 1 sectors) and reads their 2324-byte Form 2 payloads.
class CdVideoCdReader
{
public:
    struct File
    {
        std::string name; // as on the disc, without the ";1" version
        int32_t lsn = 0;
        uint32_t sectors = 0;
    };

    // The plain files of the folder at path (for example "/MPEGAV"), in directory order; empty
    // when the disc has no such folder or no ISO 9660 file system.
    static std::vector<File> listFolder(CdIo_t* cdio, const std::string& path);
    // The payload of sectors [lsn, lsn + n): n * 2324 bytes; false when a sector cannot be read.
    static bool readPayload(CdIo_t* cdio, int32_t lsn, uint32_t n, std::vector<uint8_t>& out);

    static constexpr int kPayload = 2324;
};
