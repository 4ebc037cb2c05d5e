// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cd/cdsubcodecapture.h"

#include "platform/cd/cddiscsource.h"

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr long kRawSector = 2352;
constexpr long kSubSector = 96;
constexpr long kMarkedSector = kRawSector + kSubSector;
// The drive is read in blocks of at most this many sectors.
constexpr int kReadBlock = 8;

struct SubcodeTable
{
    int32_t first = 0;
    int32_t last = 0;
    uint8_t* table = nullptr;
};

bool m_readsubcodes = false;
SubcodeTable m_subcodes;
long g_captured = 0;
std::atomic<bool> g_abort {false};
// Failed drive reads in a row at the same place, the first sector of the first of them, and
// whether the reads have been given up there.
int g_failedInARow = 0;
std::atomic<int32_t> g_failedSector {0};
std::atomic<bool> g_gaveUp {false};

long captureRead(cdrom_drive_t* d, void* p, lsn_t begin, long sectors)
{
    if (g_abort.load() || g_gaveUp.load()) {
        // libcdio-paranoia gives up on a read that fails with ENOMEDIUM instead of retrying.
        errno = ENOMEDIUM;
        return -1;
    }
    if (sectors <= 0)
        return 0;
    timespec t0 {};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    std::vector<uint8_t> block(static_cast<size_t>(sectors * kMarkedSector));
    std::memcpy(block.data(), kSubcodeReadMarker, sizeof kSubcodeReadMarker);
    const long got = tlcdReadAudioSectors(d->p_cdio, block.data(), begin, sectors);
    timespec t1 {};
    clock_gettime(CLOCK_MONOTONIC, &t1);
    d->last_milliseconds = static_cast<int>((t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000);
    if (got <= 0) {
        if (g_failedInARow == 0)
            g_failedSector = begin;
        if (++g_failedInARow >= CdSubcodeCapture::kMaxFailedReads) {
            // The sector cannot be read: make this and every further read of the reading fail
            // for good, so that the library stops retrying it.
            g_gaveUp = true;
            errno = ENOMEDIUM;
            return -1;
        }
        errno = EIO;
        return -1;
    }
    // A read that gets past the failing sector ends the run of failures; a read of sectors
    // before it (the library re-reading what it has) does not.
    if (g_failedInARow > 0 && begin + got > g_failedSector)
        g_failedInARow = 0;
    uint8_t* audio = static_cast<uint8_t*>(p);
    for (long i = 0; i < got; ++i) {
        const uint8_t* sector = block.data() + i * kMarkedSector;
        if (audio)
            std::memcpy(audio + i * kRawSector, sector, kRawSector);
        const int32_t lsn = begin + static_cast<int32_t>(i);
        if (m_readsubcodes && m_subcodes.table && lsn >= m_subcodes.first && lsn <= m_subcodes.last) {
            std::memcpy(m_subcodes.table + static_cast<size_t>(lsn - m_subcodes.first) * kSubSector,
                sector + kRawSector, kSubSector);
            ++g_captured;
        }
    }
    return got;
}

} // namespace

extern "C" uint8_t* init_subcodes(int32_t first, int32_t last)
{
    release_subcodes();
    if (last < first)
        return nullptr;
    const size_t bytes = static_cast<size_t>(last - first) * kSubSector + kSubSector;
    m_subcodes.table = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!m_subcodes.table)
        return nullptr;
    m_subcodes.first = first;
    m_subcodes.last = last;
    m_readsubcodes = true;
    return m_subcodes.table;
}

extern "C" void release_subcodes(void)
{
    std::free(m_subcodes.table);
    m_subcodes = SubcodeTable();
    m_readsubcodes = false;
}

extern "C" const uint8_t* get_subcode(int32_t lsn)
{
    if (!m_subcodes.table || lsn < m_subcodes.first || lsn > m_subcodes.last)
        return nullptr;
    return m_subcodes.table + static_cast<size_t>(lsn - m_subcodes.first) * kSubSector;
}

void CdSubcodeCapture::install(cdrom_drive_s* drive)
{
    if (!drive)
        return;
    drive->read_audio = captureRead;
    if (drive->nsectors > kReadBlock || drive->nsectors <= 0)
        drive->nsectors = kReadBlock;
    g_captured = 0;
    CdSubcodeCapture::resetFailures();
}

void CdSubcodeCapture::resetFailures()
{
    g_failedInARow = 0;
    g_failedSector = 0;
    g_gaveUp = false;
}

bool CdSubcodeCapture::gaveUp()
{
    return g_gaveUp.load();
}

int32_t CdSubcodeCapture::failedSector()
{
    return g_failedSector;
}

std::atomic<bool>& CdSubcodeCapture::abortFlag()
{
    return g_abort;
}

long CdSubcodeCapture::capturedSectors()
{
    return g_captured;
}
