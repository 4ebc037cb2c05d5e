// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>

struct cdrom_drive_s;

// The subcode capture: a side table of 96 raw subchannel bytes per sector for the sectors
// first..last of the positioned track, filled by every drive read that libcdio-paranoia makes
// while the capture is on. One table exists at a time in the process; the CD reader opens one
// reading at a time, so the table is not locked.
extern "C" {
// Frees any table in place, allocates (last - first) * 96 + 96 zeroed bytes, records the range
// and switches the capture on; returns the table (null when last < first).
uint8_t* init_subcodes(int32_t first, int32_t last);
// Frees the table and switches the capture off.
void release_subcodes(void);
// The 96 bytes of sector lsn when first <= lsn <= last, otherwise null.
const uint8_t* get_subcode(int32_t lsn);
}

class CdSubcodeCapture
{
public:
    // Replaces the drive's read function so that each read also fetches the subchannel and
    // stores it in the table. Install after cdio_cddap_open and before cdio_paranoia_init.
    // The drive reads at most 8 sectors at a time afterwards.
    static void install(cdrom_drive_s* drive);

    // While set, every drive read fails as if the medium were gone, so that a verified read
    // that would retry a bad sector for ever returns at once. Cleared by the reader.
    static std::atomic<bool>& abortFlag();

    // A drive read that keeps failing at the same place is given up after this many tries in a
    // row: that read and every later one of the reading fail at once, as after an abort, so a
    // sector that cannot be read (a damaged disc, or a sector before the start of the disc)
    // ends the reading instead of being retried for ever.
    static constexpr int kMaxFailedReads = 16;
    // The reads have been given up; failedSector() is the first sector of the first failed read
    // of the run. Both are cleared by install() and resetFailures().
    static bool gaveUp();
    static int32_t failedSector();
    static void resetFailures();

    // Sectors that a read through the hook has copied into the table since install().
    static long capturedSectors();
};
