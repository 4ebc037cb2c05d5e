// SPDX-License-Identifier: GPL-3.0-or-later
// Disc images: a CUE sheet or a cdrdao TOC file opened as the CD reader opens its source, its
// audio tracks, CD-Text titles, lead-out and CDDB disc id, reads of audio with the subchannel
// from the ".sub96" sidecar, and the video CD folder listing.
//
// Input: first byte bit 1 set: the rest is an NRG image "disc.nrg" (its chunk table and footer
// at its end). Otherwise bit 0 = TOC (1) or CUE (0); then the image text up to the first NUL; the
// bytes after the NUL are both the data file "disc.bin" and the sidecar "disc.sub96". Image
// texts with a '/' or '\' are passed over: a FILE line may only name files in the sandbox, so a
// mutated image can never open a real device or a file of the user's.
#include "fuzzcommon.h"

#include "platform/cd/cddiscsource.h"
#include "platform/cd/cdvideocdreader.h"
#include "rip/cddba.h"

#include <QFile>

#include <cdio/cdio.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tlfuzz::init();
    return 0;
}

namespace {

void readSome(CdIo_t* cdio, int32_t lsn, long n)
{
    std::vector<uint8_t> buf(size_t(n) * 2448);
    std::memcpy(buf.data(), kSubcodeReadMarker, sizeof kSubcodeReadMarker);
    const long marked = tlcdReadAudioSectors(cdio, buf.data(), lsn, n);
    std::memset(buf.data(), 0, buf.size());
    const long plain = tlcdReadAudioSectors(cdio, buf.data(), lsn, n);
    // A read gives at most the sectors asked for, and only sectors the image holds.
    for (const long got : {marked, plain}) {
        if (got > n || (got > 0 && !CdDiscSource::holdsSector(cdio, lsn + int32_t(got) - 1)))
            __builtin_trap();
    }
}

void readImage();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 2) {
        const QString image = tlfuzz::writeInput(QStringLiteral("disc.nrg"), data + 1, size - 1);
        CdDiscSource::setSource(image.toStdString());
        readImage();
        return 0;
    }
    const bool toc = data[0] & 1;
    const uint8_t* text = data + 1;
    const size_t rest = size - 1;
    const void* nul = std::memchr(text, 0, rest);
    const size_t textSize = nul ? size_t(static_cast<const uint8_t*>(nul) - text) : rest;
    if (std::memchr(text, '/', textSize) || std::memchr(text, '\\', textSize))
        return -1; // not added to the corpus
    const uint8_t* payload = nul ? text + textSize + 1 : text + rest;
    const size_t payloadSize = size_t(data + size - payload);

    const QString image = tlfuzz::writeInput(toc ? QStringLiteral("disc.toc") : QStringLiteral("disc.cue"), text,
        textSize);
    tlfuzz::writeInput(QStringLiteral("disc.bin"), payload, payloadSize);
    tlfuzz::writeInput(QStringLiteral("disc.sub96"), payload, payloadSize);
    QFile::remove(tlfuzz::path(toc ? QStringLiteral("disc.cue") : QStringLiteral("disc.toc")));
    CdDiscSource::setSource(image.toStdString());

    // libcdio looks for a TOC file's data files from the working folder (a CUE sheet's from
    // its own folder): the sandbox while the image is read.
    const int cwd = ::open(".", O_RDONLY | O_DIRECTORY);
    if (cwd < 0 || ::chdir(tlfuzz::sandbox().toLocal8Bit().constData()) != 0)
        std::abort();
    readImage();
    if (::fchdir(cwd) != 0)
        std::abort();
    ::close(cwd);
    return 0;
}

namespace {

void readImage()
{
    CdDiscSource::discPresent();
    CdIo_t* cdio = CdDiscSource::open();
    if (!cdio)
        return;
    const std::vector<CdDiscSource::AudioTrack> tracks = CdDiscSource::audioTracks(cdio);
    const std::vector<std::string> titles = CdDiscSource::cdTextTitles(cdio);
    if (titles.size() != tracks.size())
        __builtin_trap(); // one title a track
    CdDiscSource::leadOut(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    if (count != CDIO_INVALID_TRACK)
        cddb_discid(cdio, count);
    int reads = 0;
    for (const CdDiscSource::AudioTrack& t : tracks) {
        if (t.first > t.last)
            __builtin_trap();
        if (++reads > 8)
            break;
        readSome(cdio, t.first, std::min<long>(4, long(t.last) - t.first + 1));
        readSome(cdio, t.last, 1);
    }
    CdVideoCdReader::listFolder(cdio, "/MPEGAV");
    cdio_destroy(cdio);
}

} // namespace
