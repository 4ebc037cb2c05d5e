// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cd/cdvideocdreader.h"

#include "platform/cd/cddiscsource.h"

#include <cdio/cdio.h>

#include <cstring>
#include <strings.h>

namespace {

// User bytes in a Form 1 sector; extents are read and file sizes converted in this unit.
constexpr int kBlock = 2048;
constexpr int kForm2Raw = 2336; // 8 subheader bytes, 2324 payload bytes, 4 EDC bytes
constexpr int kSubheader = 8;
// A directory larger than this is not a video CD's.
constexpr uint32_t kMaxDirBytes = 64 * kBlock;

// Each byte is widened before its shift, so a top byte of 0x80 or more stays unsigned; bytes 00 08
// 00 00 give 2048.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool readBlocks(CdIo_t* cdio, int32_t lsn, uint32_t n, std::vector<uint8_t>& out)
{
    // Sized up front, so out keeps its full length after a failed read and only the return value
    // tells the two apart.
    out.assign(static_cast<size_t>(n) * kBlock, 0);
    std::lock_guard<std::recursive_mutex> lock(CdDiscSource::libraryMutex());
    for (uint32_t i = 0; i < n; ++i) {
        if (cdio_read_mode2_sector(cdio, out.data() + i * kBlock, lsn + static_cast<int32_t>(i), false)
            != DRIVER_OP_SUCCESS)
            return false;
    }
    return true;
}

struct Record
{
    std::string name;
    int32_t lsn;
    uint32_t size;
    bool dir;
};

// The records of the directory whose extent is lsn/size; the "." and ".." entries left out.
std::vector<Record> readDirectory(CdIo_t* cdio, int32_t lsn, uint32_t size)
{
    std::vector<Record> out;
    if (size == 0 || size > kMaxDirBytes)
        return out;
    std::vector<uint8_t> dir;
    // Rounded up to whole blocks: a size of 5000 reads 3, so dir may be longer than size.
    if (!readBlocks(cdio, lsn, (size + kBlock - 1) / kBlock, dir))
        return out;
    size_t at = 0;
    while (at < size) {
        const uint8_t len = dir[at];
        if (len == 0) { // records never cross a block: go on at the next one
            // From 2010 this goes to 2048 and from 2048 to 4096, so an empty block still moves the
            // walk on.
            at = (at / kBlock + 1) * kBlock;
            continue;
        }
        // The shortest record is 33 fixed bytes and one name byte. A bad length ends the walk but
        // keeps the records already found.
        if (len < 34 || at + len > dir.size())
            break;
        const uint8_t* r = dir.data() + at;
        const uint8_t nameLen = r[32];
        // The name must fit inside its record; the one-byte names 0 and 1 stand for the directory
        // itself and its parent.
        if (33u + nameLen <= len && !(nameLen == 1 && (r[33] == 0 || r[33] == 1))) {
            Record rec;
            rec.name.assign(reinterpret_cast<const char*>(r + 33), nameLen);
            const size_t semi = rec.name.find(';');
            if (semi != std::string::npos)
                rec.name.resize(semi);
            // ISO 9660 stores the extent and the size in both byte orders, little-endian first, so
            // le32 reads the first copy.
            rec.lsn = static_cast<int32_t>(le32(r + 2));
            rec.size = le32(r + 10);
            rec.dir = (r[25] & 0x02) != 0;
            out.push_back(rec);
        }
        at += len;
    }
    return out;
}

} // namespace

std::vector<CdVideoCdReader::File> CdVideoCdReader::listFolder(CdIo_t* cdio, const std::string& path)
{
    std::vector<File> files;
    if (!cdio)
        return files;
    std::vector<uint8_t> pvd;
    if (!readBlocks(cdio, 16, 1, pvd) || pvd[0] != 1 || std::memcmp(pvd.data() + 1, "CD001", 5) != 0)
        return files;
    // The root directory's record is embedded at byte 156 of the volume descriptor, and the walk
    // starts from its extent and size.
    int32_t lsn = static_cast<int32_t>(le32(pvd.data() + 156 + 2));
    uint32_t size = le32(pvd.data() + 156 + 10);
    size_t from = 0;
    while (from < path.size()) {
        const size_t slash = path.find('/', from);
        const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        from = slash == std::string::npos ? path.size() : slash + 1;
        // "/MPEGAV" splits into an empty part and "MPEGAV"; a path with only empty parts lists the
        // root.
        if (part.empty())
            continue;
        bool found = false;
        for (const Record& r : readDirectory(cdio, lsn, size)) {
            if (r.dir && strcasecmp(r.name.c_str(), part.c_str()) == 0) {
                lsn = r.lsn;
                size = r.size;
                found = true;
                break;
            }
        }
        if (!found)
            return files;
    }
    for (const Record& r : readDirectory(cdio, lsn, size)) {
        if (r.dir)
            continue;
        File f;
        f.name = r.name;
        f.lsn = r.lsn;
        // The directory size is taken as 2048 bytes per sector, although readPayload yields 2324
        // for each: 4097 gives 3 sectors.
        f.sectors = (r.size + kBlock - 1) / kBlock;
        files.push_back(f);
    }
    return files;
}

bool CdVideoCdReader::readPayload(CdIo_t* cdio, int32_t lsn, uint32_t n, std::vector<uint8_t>& out)
{
    out.clear();
    if (!cdio || lsn < 0)
        return false; // nothing lies before the disc
    // Asked once for the whole range, before the library lock is taken; a refusal leaves out
    // empty.
    if (!CdDiscSource::readHook(lsn, static_cast<long>(n)))
        return false;
    out.reserve(static_cast<size_t>(n) * kPayload);
    uint8_t raw[kForm2Raw];
    std::lock_guard<std::recursive_mutex> lock(CdDiscSource::libraryMutex());
    for (uint32_t i = 0; i < n; ++i) {
        if (cdio_read_mode2_sector(cdio, raw, lsn + static_cast<int32_t>(i), true) != DRIVER_OP_SUCCESS)
            return false;
        // Drops the subheader and the EDC. If a later sector fails, out still holds the payloads
        // before it.
        out.insert(out.end(), raw + kSubheader, raw + kSubheader + kPayload);
    }
    return true;
}
