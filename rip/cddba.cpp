// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/cddba.h"

#include "platform/cd/cddiscsource.h"
#include "rip/cddbrelay.h"

#include <QDebug>
#include <QScopeGuard>
#include <QTextCodec>

#include <cddb/cddb.h>
#include <cdio/cdio.h>
#include <cdio/audio.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <mutex>

CddbOptions cddb_opts;

namespace {

// CDDB protocol level 6 sends UTF-8; older entries may still be Latin-1.
QString decodeText(const char* text)
{
    if (!text)
        return QString();
    const QByteArray bytes(text);
    QTextCodec::ConverterState state;
    const QString utf8 = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        return QString::fromLatin1(bytes);
    return utf8;
}

// libcddb writes to its socket without MSG_NOSIGNAL: a server that has closed the connection
// would end the whole program with SIGPIPE. While it lives, the signal is blocked for this thread
// (the write fails with EPIPE instead); one that came meanwhile is taken before it is unblocked.
class PipeSignalBlock
{
public:
    PipeSignalBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        m_blocked = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old) == 0;
    }
    ~PipeSignalBlock()
    {
        if (!m_blocked)
            return;
        const timespec now {0, 0};
        while (sigtimedwait(&m_pipe, nullptr, &now) == SIGPIPE) { }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    PipeSignalBlock(const PipeSignalBlock&) = delete;
    PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_blocked = false;
};

} // namespace

void cddb_errmsg(const char* text)
{
    qDebug() << text;
}

uint32_t cddb_discid(CdIo_t* cdio, int numTracks)
{
    if (!cdio || numTracks <= 0)
        return 0;
    const track_t first = cdio_get_first_track_num(cdio);
    auto seconds = [cdio](track_t t) {
        msf_t msf;
        return cdio_get_track_msf(cdio, t, &msf) ? static_cast<long>(cdio_audio_get_msf_seconds(&msf)) : 0L;
    };
    long digits = 0;
    for (int i = 0; i < numTracks; ++i) {
        for (long s = seconds(static_cast<track_t>(first + i)); s > 0; s /= 10)
            digits += s % 10;
    }
    const long length = seconds(CDIO_CDROM_LEADOUT_TRACK) - seconds(first);
    return (static_cast<uint32_t>(digits % 255) << 24) | (static_cast<uint32_t>(length) << 8)
        | static_cast<uint32_t>(numTracks);
}

namespace {

// The server the options name, or the public one.
QByteArray serverName()
{
    return (cddb_opts.server.isEmpty() ? QStringLiteral("gnudb.gnudb.org") : cddb_opts.server).toUtf8();
}

// One exchange with a server at a time in the process: libcddb keeps state of its own outside a
// connection. A lookup that waits here and is abandoned meanwhile ends as soon as it gets its turn.
std::mutex& exchangeLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

std::unique_ptr<CddbRelay> cddb_relay()
{
    if (cddb_opts.http)
        return nullptr;
    const int perRead = cddb_opts.timeout >= 0 ? cddb_opts.timeout : 10; // libcddb's default
    return std::make_unique<CddbRelay>(
        serverName().toStdString(), cddb_opts.port, std::max(1, perRead) * kCddbLookupTimeouts, cddb_opts.maxReply);
}

bool init_cddb(CdIo_t* cdio, cddb_conn_s** conn, cddb_disc_s** disc, void (*errmsg)(const char*), int firstTrack,
    int numTracks, int* matches, const CddbRelay* relay)
{
    // libcddb compiles its answer patterns into globals on the first connection it makes, with
    // nothing to keep two threads apart: two lookups starting together (the window's and the
    // CD+G check's) could both compile them and leave them broken. The first connection is
    // made once, alone.
    static std::once_flag patternsCompiled;
    std::call_once(patternsCompiled, [] {
        if (cddb_conn_t* first = cddb_new())
            cddb_destroy(first);
    });
    *conn = cddb_new();
    *disc = nullptr;
    *matches = -1;
    if (!*conn) {
        errmsg("unable to initialize libcddb");
        return false;
    }
    const QByteArray email
        = (cddb_opts.email.isEmpty() ? QStringLiteral("tunelance@localhost") : cddb_opts.email).toUtf8();
    const QByteArray server = serverName();
    cddb_set_email_address(*conn, email.constData());
    const bool relayed = relay && relay->port() > 0 && !cddb_opts.http;
    cddb_set_server_name(*conn, relayed ? "127.0.0.1" : server.constData());
    if (cddb_opts.timeout >= 0)
        cddb_set_timeout(*conn, static_cast<unsigned>(cddb_opts.timeout));
    cddb_set_server_port(*conn, relayed ? relay->port() : cddb_opts.port);
    if (cddb_opts.http)
        cddb_http_enable(*conn);
    else
        cddb_http_disable(*conn);
    if (!cddb_opts.cacheDir.isEmpty())
        cddb_cache_set_dir(*conn, cddb_opts.cacheDir.toUtf8().constData());
    if (cddb_opts.noCache)
        cddb_cache_disable(*conn);

    *disc = cddb_disc_new();
    if (!*disc) {
        errmsg("unable to create CDDB disc structure");
        cddb_destroy(*conn);
        *conn = nullptr;
        return false;
    }
    for (int t = firstTrack; t < firstTrack + numTracks; ++t) {
        cddb_track_t* track = cddb_track_new();
        if (!track)
            continue;
        cddb_track_set_frame_offset(track, cdio_get_track_lba(cdio, static_cast<track_t>(t)));
        cddb_disc_add_track(*disc, track);
    }
    cddb_disc_set_length(*disc, static_cast<unsigned>(cdio_get_track_lba(cdio, CDIO_CDROM_LEADOUT_TRACK) / 75));
    if (!cddb_disc_calc_discid(*disc)) {
        errmsg("libcddb calc discid failed.");
        cddb_disc_destroy(*disc);
        cddb_destroy(*conn);
        *disc = nullptr;
        *conn = nullptr;
        return false;
    }
    *matches = cddb_query(*conn, *disc);
    if (*matches == -1)
        errmsg(cddb_error_str(cddb_errno(*conn)));
    else if (*matches > 0 && !(relayed && relay->cutOff()))
        cddb_read(*conn, *disc);
    return true;
}

cddba::cddba(QObject* parent)
    : QObject(parent)
{ }

cddba::~cddba() = default;

bool cddba::getCddbInfo()
{
    qDebug() << "cddba::getCddbInfo()";
    m_strGenre.clear();
    m_titles.clear();
    m_nMatches = 0;
    m_bQueryFailed = false;
    m_failure.clear();
    CdIo_t* cdio = CdDiscSource::open();
    if (!cdio) {
        qDebug() << "Couldn't find a driver.. leaving.\n";
        return false;
    }
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) {
        cdio_destroy(cdio);
        return false;
    }
    const std::lock_guard<std::mutex> alone(exchangeLock());
    const PipeSignalBlock quietPipe;
    const std::unique_ptr<CddbRelay> relay = cddb_relay();
    {
        std::lock_guard<std::mutex> lock(m_relayLock);
        m_relay = relay.get();
        if (m_relay && m_aborted.load())
            m_relay->abort();
    }
    const auto forgetRelay = qScopeGuard([this] {
        std::lock_guard<std::mutex> lock(m_relayLock);
        m_relay = nullptr;
    });
    cddb_conn_t* conn = nullptr;
    cddb_disc_t* disc = nullptr;
    int matches = -1;
    if (!init_cddb(cdio, &conn, &disc, cddb_errmsg, first, count, &matches, relay.get())) {
        cdio_destroy(cdio);
        return false;
    }
    bool result = true;
    if (matches == -1) {
        qDebug() << cddb_error_str(cddb_errno(conn));
        fail(tr("The CDDB server cannot be reached: no track names."));
        result = false;
    } else {
        m_nMatches = matches;
        // A cut answer is no answer: the matches it listed are not read one by one (a flood
        // lists tens of thousands).
        for (int i = 1; i <= matches && !(relay && relay->cutOff()); ++i) {
            m_strGenre = decodeText(cddb_disc_get_genre(disc));
            // Every match describes the same tracks: the titles are the first (best) match's, one
            // per track, so a disc with several entries still lists each of its tracks once.
            if (i == 1)
                for (cddb_track_t* t = cddb_disc_get_track_first(disc); t; t = cddb_disc_get_track_next(disc))
                    m_titles << decodeText(cddb_track_get_title(t));
            cddb_query_next(conn, disc);
            if (i < matches)
                cddb_read(conn, disc);
        }
    }
    cddb_disc_destroy(disc);
    cddb_destroy(conn);
    cdio_destroy(cdio);
    if (relay && relay->cutOff()) {
        // What came before the cut is no answer: a title may be the start of an endless one.
        m_strGenre.clear();
        m_titles.clear();
        m_nMatches = 0;
        switch (relay->cut()) {
        case CddbRelay::TooLarge:
            fail(tr("The CDDB server's answer is larger than %1 KiB: no track names.").arg(relay->maxBytes() / 1024));
            break;
        case CddbRelay::TooSlow:
            fail(tr("The CDDB server's answer took longer than %1 s: no track names.").arg(relay->budgetSeconds()));
            break;
        default:
            fail(tr("The CDDB lookup was abandoned."));
            break;
        }
        return false;
    }
    return result;
}

void cddba::fail(const QString& why)
{
    m_bQueryFailed = true;
    m_failure = why;
    qWarning().noquote() << why << "(server" << cddb_opts.server << "port" << cddb_opts.port << ")";
}

void cddba::abort()
{
    std::lock_guard<std::mutex> lock(m_relayLock);
    m_aborted = true;
    if (m_relay)
        m_relay->abort();
}

QString cddba::getTrackTitle(int i) const
{
    return i >= 0 && i < m_titles.size() ? m_titles.at(i) : QString();
}

int cddba::nrAudioTracks() const
{
    return m_titles.size();
}

QString cddba::getSourceDevice()
{
    CdIo_t* cdio = CdDiscSource::open();
    if (!cdio) {
        qDebug() << "-- Problem in trying to find a driver.\n\n";
        return QString();
    }
    const char* source = cdio_get_arg(cdio, "source");
    const QString device = source ? QString::fromLocal8Bit(source) : QString();
    cdio_destroy(cdio);
    qDebug() << "srcDevice =" << device;
    return device;
}

bool cddba::getDiskType()
{
    CdIo_t* cdio = CdDiscSource::open();
    if (!cdio) {
        std::printf("Couldn't find a driver.. leaving.\n");
        return false;
    }
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) {
        cdio_destroy(cdio);
        std::printf("Couldn't find a driver.. leaving.\n");
        return false;
    }
    std::printf("Audio CD, CDDB disc ID is %08x\n", cddb_discid(cdio, count));
    const std::lock_guard<std::mutex> alone(exchangeLock());
    const PipeSignalBlock quietPipe;
    const std::unique_ptr<CddbRelay> relay = cddb_relay();
    cddb_conn_t* conn = nullptr;
    cddb_disc_t* disc = nullptr;
    int matches = -1;
    if (init_cddb(cdio, &conn, &disc, cddb_errmsg, first, count, &matches, relay.get())) {
        if (matches == -1) {
            std::printf(" %s\n", cddb_error_str(cddb_errno(conn)));
        } else {
            std::printf("Found %d matches in CDDB\n", matches);
            for (int i = 1; i <= matches && !(relay && relay->cutOff()); ++i) {
                const char* genre = cddb_disc_get_category_str(disc);
                const char* artist = cddb_disc_get_artist(disc);
                const char* title = cddb_disc_get_title(disc);
                std::printf("  %8s  %08x  %s - %s\n", genre ? genre : "", cddb_disc_get_discid(disc),
                    artist ? artist : "", title ? title : "");
                if (i < matches && cddb_query_next(conn, disc))
                    cddb_read(conn, disc);
            }
        }
        cddb_disc_destroy(disc);
        cddb_destroy(conn);
    }
    cdio_destroy(cdio);
    std::fflush(stdout);
    return true;
}

CddbLookupThread::CddbLookupThread(QObject* parent)
    : QThread(parent)
{ }

CddbLookupThread::~CddbLookupThread()
{
    abort();
    wait();
}

void CddbLookupThread::run()
{
    m_answered = m_lookup.getCddbInfo();
}
