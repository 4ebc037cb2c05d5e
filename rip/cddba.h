// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QThread>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

typedef struct _CdIo CdIo_t;
struct cddb_conn_s;
struct cddb_disc_s;
class CddbRelay;

// Bounds of a whole lookup through cddb_opts: its time, timeout (per read) times this, and what the
// server may send in all unless the options say otherwise (a disc's entry is a few kilobytes).
constexpr int kCddbLookupTimeouts = 3;
constexpr std::size_t kCddbMaxReply = 1024 * 1024;

// The CDDB settings of every lookup (CDDBP protocol, libcddb's local cache on unless asked
// otherwise). Read by the lookup only; tests point it at a server of their own.
struct CddbOptions
{
    QString email = QStringLiteral("tunelance@localhost");
    QString server = QStringLiteral("gnudb.gnudb.org");
    int port = 8880;
    bool http = false;
    int timeout = 10; // seconds; negative keeps libcddb's default
    QString cacheDir; // empty: libcddb's default folder
    bool noCache = false;
    std::size_t maxReply = kCddbMaxReply; // bytes the server may send in one lookup
};
extern CddbOptions cddb_opts;

// A relay for one lookup through cddb_opts, or none over HTTP.
std::unique_ptr<CddbRelay> cddb_relay();

// Creates a connection configured from cddb_opts and a disc from the TOC of cdio, queries the
// server and reads the first match. On true the caller destroys *conn and *disc; *matches is the
// number of matches, -1 on a query error.
// With a relay, libcddb talks to the server through it (CDDBP only: over HTTP the request names
// its host); the relay must outlive *conn.
bool init_cddb(CdIo_t* cdio, cddb_conn_s** conn, cddb_disc_s** disc, void (*errmsg)(const char*), int firstTrack,
    int numTracks, int* matches, const CddbRelay* relay = nullptr);
// The published CDDB disc id of the disc in cdio.
uint32_t cddb_discid(CdIo_t* cdio, int numTracks);
void cddb_errmsg(const char* text);

// The CDDB lookup of the disc in the drive: its genre and track titles.
class cddba : public QObject
{
    Q_OBJECT
public:
    explicit cddba(QObject* parent = nullptr);
    ~cddba() override;

    // True when the server answered (also with no match); false when the lookup failed.
    bool getCddbInfo();
    // Title of track i, empty out of range.
    QString getTrackTitle(int i) const;
    int nrAudioTracks() const;
    // Number of matches of the last successful lookup.
    int matches() const { return m_nMatches; }
    // The last lookup reached no answer from the server (it could not be reached, or broke off);
    // a lookup without a disc to look up is not one.
    bool queryFailed() const { return m_bQueryFailed; }
    // Why the last lookup got no answer, as the rip window says it; empty when it answered.
    QString failure() const { return m_failure; }
    // Ends a lookup under way on another thread at once (it fails), and any later one of this
    // object. Over HTTP, which has no relay, the lookup runs to its own time-out.
    void abort();

    // Diagnostics: the source libcdio reads the disc from (the drive's device, or an image's
    // data file: the BIN file of a CUE sheet), empty when there is none; and a lookup that prints the disc id and every match,
    // false when there is no disc to look up.
    QString getSourceDevice();
    bool getDiskType();

    QString m_strGenre;
    QStringList m_titles;

private:
    void fail(const QString& why);

    int m_nMatches = 0;
    bool m_bQueryFailed = false;
    QString m_failure;
    std::mutex m_relayLock; // guards m_relay against abort() from another thread
    CddbRelay* m_relay = nullptr;
    std::atomic<bool> m_aborted {false};
};

// One lookup of the disc in the drive on a thread of its own, so that no window waits on the
// server: the answer is there once finished() has come (queued to the receiver's thread).
// abort() ends the lookup at once; the destructor aborts and waits for the thread.
class CddbLookupThread : public QThread
{
    Q_OBJECT
public:
    explicit CddbLookupThread(QObject* parent = nullptr);
    ~CddbLookupThread() override;

    void abort() { m_lookup.abort(); }
    // Once finished: whether the server answered, and the lookup with its titles.
    bool answered() const { return m_answered; }
    const cddba& lookup() const { return m_lookup; }

protected:
    void run() override;

private:
    cddba m_lookup;
    bool m_answered = false;
};
