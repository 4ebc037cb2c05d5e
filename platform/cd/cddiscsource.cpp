// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cd/cddiscsource.h"

#include "platform/cd/cdimagecheck.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/disc.h>
#include <cdio/logging.h>
#include <cdio/mmc_ll_cmds.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

const char kSubcodeReadMarker[17]
    = {'A', 'U', 'D', 'I', 'O', '_', 'A', 'N', 'D', '_', 'S', 'U', 'B', 'C', 'O', 'D', 'E'};

namespace {

constexpr long kRawSector = 2352;
constexpr long kSubSector = 96;
constexpr long kMarkedSector = kRawSector + kSubSector;

std::string& sourceSetting()
{
    static std::string s;
    return s;
}

bool endsWithNoCase(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, tail, n) == 0;
}

std::string firstDrive()
{
    std::string result;
    std::lock_guard<std::recursive_mutex> lock(CdDiscSource::libraryMutex());
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    if (devices && devices[0])
        result = devices[0];
    if (devices)
        cdio_free_device_list(devices);
    return result;
}

// The sidecar of an image: the image path with its extension replaced by ".sub96".
std::string sidecarPath(const std::string& image)
{
    const size_t slash = image.rfind('/');
    const size_t dot = image.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return image + ".sub96";
    return image.substr(0, dot) + ".sub96";
}

// Fills n groups of 96 bytes for the sectors from lsn from the image's sidecar; zeros where the
// sidecar is missing or short.
void readSidecar(int32_t lsn, long n, uint8_t* out, long stride)
{
    for (long i = 0; i < n; ++i)
        std::memset(out + i * stride, 0, kSubSector);
    if (lsn < 0)
        return;
    FILE* f = std::fopen(sidecarPath(CdDiscSource::resolvedSource()).c_str(), "rb");
    if (!f)
        return;
    if (fseeko(f, static_cast<off_t>(lsn) * kSubSector, SEEK_SET) == 0) {
        for (long i = 0; i < n; ++i) {
            if (std::fread(out + i * stride, 1, kSubSector, f) != static_cast<size_t>(kSubSector))
                break;
        }
    }
    std::fclose(f);
}

// Reads up to n sectors of a disc image from lsn, one at a time, and stops at the first that the
// image does not hold: the count read, 0 when the first is missing. libcdio's image readers
// report a read that runs past the end of the data file as a success and leave the rest of the
// buffer as it was, so a read of several sectors at once cannot tell where a cut image ends. A
// sector cut in its middle reads as its bytes followed by zeros.
long readImageSectors(CdIo_t* cdio, uint8_t* out, int32_t lsn, long n)
{
    long got = 0;
    for (; got < n; ++got) {
        uint8_t* sector = out + got * kRawSector;
        std::memset(sector, 0, kRawSector);
        if (cdio_read_audio_sectors(cdio, sector, lsn + static_cast<int32_t>(got), 1) != DRIVER_OP_SUCCESS)
            break;
    }
    return got;
}

// A disc's sectors as far as its addresses reach (99:59:74 and the lead-in); a track is read
// whole into memory, so an image declaring more is refused.
constexpr int32_t kMaxDiscSectors = 450150;

thread_local std::string t_openProblem;

// Refuses an image, once open, whose tracks or lead-out lie past the sectors a CD addresses (a
// sparse data file of a huge size, a sheet with far addresses).
std::string declaredSizeProblem(CdIo_t* cdio, const std::string& path)
{
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK)
        return std::string();
    const lsn_t leadOut = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    lsn_t last = leadOut;
    for (int t = first; t < first + count; ++t)
        last = std::max(last, cdio_get_track_last_lsn(cdio, static_cast<track_t>(t)));
    if (leadOut != CDIO_INVALID_LSN && last <= kMaxDiscSectors)
        return std::string();
    return "The disc image " + path + " declares " + std::to_string(static_cast<long long>(last) + 1)
        + " sectors, more than the " + std::to_string(kMaxDiscSectors) + " a CD holds: it is not read.";
}

std::mutex& readHookMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<const CdDiscSource::ReadHook>& readHookSetting()
{
    static std::shared_ptr<const CdDiscSource::ReadHook> hook;
    return hook;
}

std::shared_ptr<const CdDiscSource::ReadHook> currentReadHook()
{
    std::lock_guard<std::mutex> lock(readHookMutex());
    return readHookSetting();
}

} // namespace

void CdDiscSource::setReadHook(ReadHook hook)
{
    std::shared_ptr<const ReadHook> next;
    if (hook)
        next = std::make_shared<const ReadHook>(std::move(hook));
    std::lock_guard<std::mutex> lock(readHookMutex());
    readHookSetting().swap(next);
}

bool CdDiscSource::readHook(int32_t lsn, long n)
{
    const std::shared_ptr<const ReadHook> hook = currentReadHook();
    return !hook || (*hook)(lsn, n);
}

std::recursive_mutex& CdDiscSource::libraryMutex()
{
    static std::recursive_mutex m;
    static std::once_flag quiet;
    std::call_once(quiet, [] { cdio_loglevel_default = CDIO_LOG_ERROR; });
    return m;
}

void CdDiscSource::setSource(const std::string& path)
{
    sourceSetting() = path;
}

std::string CdDiscSource::source()
{
    return sourceSetting();
}

std::string CdDiscSource::resolvedSource()
{
    if (!sourceSetting().empty())
        return sourceSetting();
    // A disc image or folder named in the environment stands in for the drive (trying the rip
    // window out without a drive).
    if (const char* env = std::getenv("TUNELANCE_CD_SOURCE"); env && *env)
        return env;
    return firstDrive();
}

CdDiscSource::Kind CdDiscSource::kind()
{
    const std::string path = resolvedSource();
    if (path.empty())
        return Kind::None;
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Kind::Folder;
        if (S_ISREG(st.st_mode))
            return Kind::Image;
        return Kind::Device;
    }
    // A path that does not exist yet: an image by its ending, a drive otherwise.
    if (endsWithNoCase(path, ".cue") || endsWithNoCase(path, ".toc") || endsWithNoCase(path, ".nrg"))
        return Kind::Image;
    return Kind::Device;
}

CdIo_t* CdDiscSource::open()
{
    std::lock_guard<std::recursive_mutex> lock(libraryMutex());
    const Kind k = kind();
    if (k == Kind::None || k == Kind::Folder)
        return nullptr;
    const std::string path = resolvedSource();
    t_openProblem.clear();
    if (k == Kind::Image) {
        // The reader is chosen here, never left to libcdio's guess: that would hand any file to
        // its NRG reader in the end.
        driver_id_t driver = DRIVER_NRG;
        if (endsWithNoCase(path, ".cue")) {
            t_openProblem = CdImageCheck::problem(path, CdImageCheck::Format::Cue);
            driver = DRIVER_BINCUE;
        } else if (endsWithNoCase(path, ".toc")) {
            t_openProblem = CdImageCheck::problem(path, CdImageCheck::Format::Toc);
            driver = DRIVER_CDRDAO;
        } else if (const std::string sheet = CdImageCheck::sheetOfBin(path); !sheet.empty()) {
            // A BIN file is read through the CUE sheet of the same name.
            t_openProblem = CdImageCheck::problem(sheet, CdImageCheck::Format::Cue);
            driver = DRIVER_BINCUE;
        } else {
            t_openProblem = CdImageCheck::problem(path, CdImageCheck::Format::Nrg);
        }
        CdIo_t* cdio = t_openProblem.empty() ? cdio_open(path.c_str(), driver) : nullptr;
        if (cdio) {
            t_openProblem = declaredSizeProblem(cdio, path);
        } else if (t_openProblem.empty() && ::access(path.c_str(), F_OK) == 0) {
            // libcdio turned it down; its own words went to the log at most. It reads a CUE
            // sheet's data from the BIN file of the sheet's own name, whatever its FILE line
            // says, and a BIN file through the sheet of its name.
            const std::string bin = CdImageCheck::binOfSheet(path);
            const std::string sheet = CdImageCheck::sheetOfBin(path);
            if (!bin.empty() && ::access(bin.c_str(), F_OK) != 0)
                t_openProblem = "The disc image sheet " + path + " cannot be read: its data is read from " + bin
                    + ", the sheet's own name with the ending .bin, and there is no such file.";
            else if (!sheet.empty() && ::access(sheet.c_str(), F_OK) != 0)
                t_openProblem = "The disc image " + path + " cannot be read: it is read through the sheet " + sheet
                    + ", and there is no such file.";
            else
                t_openProblem = "The disc image " + path
                    + " cannot be read: it is damaged, is not a disc image, or a file it names is missing.";
        }
        if (!t_openProblem.empty()) {
            std::fprintf(stderr, "%s\n", t_openProblem.c_str());
            if (cdio)
                cdio_destroy(cdio);
            return nullptr;
        }
        return cdio;
    }
    return cdio_open(path.c_str(), DRIVER_DEVICE);
}

std::string CdDiscSource::openProblem()
{
    return t_openProblem;
}

bool CdDiscSource::subchannelHolds(int32_t lsn, std::string* sidecar)
{
    if (kind() != Kind::Image)
        return true;
    const std::string path = sidecarPath(resolvedSource());
    if (sidecar)
        *sidecar = path;
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return true; // no sidecar: the image carries no subchannel
    return lsn < 0 || st.st_size >= (static_cast<off_t>(lsn) + 1) * kSubSector;
}

bool CdDiscSource::haveDrive()
{
    return kind() != Kind::None;
}

bool CdDiscSource::discPresent()
{
    switch (kind()) {
    case Kind::None:
        return false;
    case Kind::Folder:
        return true;
    case Kind::Image: {
        CdIo_t* cdio = open();
        if (!cdio)
            return false;
        const bool tracks = cdio_get_num_tracks(cdio) != CDIO_INVALID_TRACK;
        cdio_destroy(cdio);
        return tracks;
    }
    case Kind::Device: {
        const int fd = ::open(resolvedSource().c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
        ::close(fd);
        return status == CDS_DISC_OK;
    }
    }
    return false;
}

std::string CdDiscSource::mountPointIn(const std::string& mountInfo, unsigned major, unsigned minor)
{
    const std::string wanted = std::to_string(major) + ":" + std::to_string(minor);
    size_t pos = 0;
    while (pos < mountInfo.size()) {
        size_t end = mountInfo.find('\n', pos);
        if (end == std::string::npos)
            end = mountInfo.size();
        const std::string line = mountInfo.substr(pos, end - pos);
        pos = end + 1;
        // Fields: id, parent id, major:minor, root, mount point, ...
        std::vector<std::string> fields;
        size_t f = 0;
        while (f < line.size() && fields.size() < 5) {
            const size_t blank = line.find(' ', f);
            const size_t stop = blank == std::string::npos ? line.size() : blank;
            fields.push_back(line.substr(f, stop - f));
            f = stop + 1;
        }
        if (fields.size() < 5 || fields[2] != wanted)
            continue;
        std::string out;
        const std::string& raw = fields[4];
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '3' && raw[i + 2] >= '0'
                && raw[i + 2] <= '7' && raw[i + 3] >= '0' && raw[i + 3] <= '7') {
                out += static_cast<char>((raw[i + 1] - '0') * 64 + (raw[i + 2] - '0') * 8 + (raw[i + 3] - '0'));
                i += 3;
            } else {
                out += raw[i];
            }
        }
        return out;
    }
    return std::string();
}

std::string CdDiscSource::mountPoint()
{
    const Kind k = kind();
    if (k == Kind::Folder)
        return resolvedSource();
    if (k != Kind::Device)
        return std::string();
    struct stat st
    {
    };
    if (::stat(resolvedSource().c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return std::string();
    FILE* f = std::fopen("/proc/self/mountinfo", "r");
    if (!f)
        return std::string();
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, got);
    std::fclose(f);
    return mountPointIn(text, major(st.st_rdev), minor(st.st_rdev));
}

bool CdDiscSource::eject()
{
    if (kind() != Kind::Device)
        return false;
    std::lock_guard<std::recursive_mutex> lock(libraryMutex());
    return cdio_eject_media_drive(resolvedSource().c_str()) == DRIVER_OP_SUCCESS;
}

std::vector<CdDiscSource::AudioTrack> CdDiscSource::audioTracks(CdIo_t* cdio)
{
    std::vector<AudioTrack> out;
    if (!cdio)
        return out;
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK)
        return out;
    for (int t = first; t < first + count; ++t) {
        if (cdio_get_track_format(cdio, static_cast<track_t>(t)) != TRACK_FORMAT_AUDIO)
            continue;
        AudioTrack a;
        a.number = t;
        a.first = cdio_get_track_lsn(cdio, static_cast<track_t>(t));
        a.last = cdio_get_track_last_lsn(cdio, static_cast<track_t>(t));
        if (a.first == CDIO_INVALID_LSN || a.last == CDIO_INVALID_LSN || a.last < a.first)
            continue;
        out.push_back(a);
    }
    return out;
}

std::vector<std::string> CdDiscSource::cdTextTitles(CdIo_t* cdio)
{
    std::vector<std::string> out;
    const std::vector<AudioTrack> tracks = audioTracks(cdio);
    cdtext_t* text = cdio ? cdio_get_cdtext(cdio) : nullptr;
    for (const AudioTrack& t : tracks) {
        const char* title = text ? cdtext_get_const(text, CDTEXT_FIELD_TITLE, static_cast<track_t>(t.number)) : nullptr;
        out.push_back(title ? std::string(title) : std::string());
    }
    return out;
}

int32_t CdDiscSource::leadOut(CdIo_t* cdio)
{
    if (!cdio)
        return -1;
    const lsn_t l = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
    return l == CDIO_INVALID_LSN ? -1 : l;
}

bool CdDiscSource::holdsSector(CdIo_t* cdio, int32_t lsn)
{
    if (!cdio || kind() != Kind::Image)
        return true;
    if (lsn < 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(libraryMutex());
    uint8_t sector[kRawSector];
    return readImageSectors(cdio, sector, lsn, 1) == 1;
}

long tlcdReadAudioSectors(CdIo_t* cdio, void* buf, int32_t lsn, long n)
{
    if (!cdio || !buf || n <= 0)
        return -1;
    if (const std::shared_ptr<const CdDiscSource::ReadHook> hook = currentReadHook()) {
        if (!(*hook)(lsn, n))
            return -1;
    }
    if (lsn < 0)
        return -1; // before the disc: nothing to read there
    std::lock_guard<std::recursive_mutex> lock(CdDiscSource::libraryMutex());
    uint8_t* out = static_cast<uint8_t*>(buf);
    const bool marked = std::memcmp(out, kSubcodeReadMarker, sizeof kSubcodeReadMarker) == 0;
    if (!marked) {
        if (CdDiscSource::kind() == CdDiscSource::Kind::Image) {
            const long got = readImageSectors(cdio, out, lsn, n);
            return got > 0 ? got : -1;
        }
        return cdio_read_audio_sectors(cdio, out, lsn, static_cast<uint32_t>(n)) == DRIVER_OP_SUCCESS ? n : -1;
    }

    if (CdDiscSource::kind() == CdDiscSource::Kind::Device) {
        // READ CD with raw P-W subchannel: 2352 audio bytes then 96 subchannel bytes a block.
        long done = 0;
        while (done < n) {
            const long chunk = std::min<long>(n - done, 25);
            const int rc = mmc_read_cd(cdio, out + done * kMarkedSector, lsn + done, CDIO_MMC_READ_TYPE_CDDA, false,
                false, 0, true, false, 0, 1, kMarkedSector, static_cast<uint32_t>(chunk));
            if (rc != DRIVER_OP_SUCCESS)
                return done > 0 ? done : -1;
            done += chunk;
        }
        return n;
    }
    // An image: the audio from libcdio, the subchannel from the sidecar, laid out as a drive
    // would return them.
    std::unique_ptr<uint8_t[]> audio(new uint8_t[static_cast<size_t>(n * kRawSector)]);
    const long got = readImageSectors(cdio, audio.get(), lsn, n);
    if (got <= 0)
        return -1;
    for (long i = 0; i < got; ++i)
        std::memcpy(out + i * kMarkedSector, audio.get() + i * kRawSector, kRawSector);
    readSidecar(lsn, got, out + kRawSector, kMarkedSector);
    return got;
}
