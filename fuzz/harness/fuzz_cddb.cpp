// SPDX-License-Identifier: GPL-3.0-or-later
// CDDB answers: the disc lookup of the rip window on a disc image, answered from libcddb's local
// cache, where the input is stored as the disc's entry. The server is a closed port on this
// machine, so an answer the cache cannot give fails at once and nothing leaves the machine.
#include "fuzzcommon.h"

#include "platform/cd/cddiscsource.h"
#include "rip/cddba.h"

#include <QDir>

#include <cddb/cddb.h>
#include <cdio/cdio.h>

namespace {

QString g_entryPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tlfuzz::init();
    cddb_log_set_level(CDDB_LOG_NONE);
    // A disc of three audio tracks (2 s, 3 s, 4 s).
    const int sectors = 9 * 75;
    tlfuzz::writeInput(QStringLiteral("disc.bin"), QByteArray(sectors * 2352, '\0'));
    const QString cue = tlfuzz::writeInput(QStringLiteral("disc.cue"),
        QByteArray("FILE \"disc.bin\" BINARY\n"
                   "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                   "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n"
                   "  TRACK 03 AUDIO\n    INDEX 01 00:05:00\n"));
    CdDiscSource::setSource(cue.toStdString());
    cddb_opts.email = QStringLiteral("fuzz@localhost");
    cddb_opts.server = QStringLiteral("127.0.0.1");
    cddb_opts.port = 1; // nothing listens there: a cache miss is refused at once
    cddb_opts.timeout = 1;
    cddb_opts.http = false;
    cddb_opts.cacheDir = tlfuzz::path(QStringLiteral("cddb"));
    cddb_opts.noCache = false;

    // The entry's name is the disc id libcddb computes for the image.
    CdIo_t* cdio = CdDiscSource::open();
    if (!cdio)
        std::abort();
    cddb_disc_t* disc = cddb_disc_new();
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    for (int t = first; t < first + count; ++t) {
        cddb_track_t* track = cddb_track_new();
        cddb_track_set_frame_offset(track, cdio_get_track_lba(cdio, static_cast<track_t>(t)));
        cddb_disc_add_track(disc, track);
    }
    cddb_disc_set_length(disc, static_cast<unsigned>(cdio_get_track_lba(cdio, CDIO_CDROM_LEADOUT_TRACK) / 75));
    if (!cddb_disc_calc_discid(disc))
        std::abort();
    const QString id = QString::asprintf("%08x", cddb_disc_get_discid(disc));
    cddb_disc_destroy(disc);
    cdio_destroy(cdio);
    QDir().mkpath(cddb_opts.cacheDir + QStringLiteral("/misc"));
    g_entryPath = QStringLiteral("cddb/misc/") + id;
    if (std::getenv("TL_FUZZ_VERBOSE"))
        std::fprintf(stderr, "CDDB entry %s\n", g_entryPath.toLocal8Bit().constData());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tlfuzz::writeInput(g_entryPath, data, size);
    cddba lookup;
    if (lookup.getCddbInfo()) {
        for (int i = -1; i <= lookup.nrAudioTracks(); ++i)
            lookup.getTrackTitle(i);
    }
    return 0;
}
