// SPDX-License-Identifier: GPL-3.0-or-later
#include "discreads.h"

#include "platform/cd/cddiscsource.h"
#include "platform/cd/cdsubcodecapture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// Watches and steers the drive reads that CdDiscSource reports through its read hook. Reading
// threads enter onRead(), which logs the read, may fail it and may block one read, while the test
// thread sets the limits, waits for the hold and ends it. One mutex guards all fields, and the
// condition variable carries news both ways. Limits must be set before the reads they are meant to
// catch.
struct DiscReads::State
{
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    int32_t holdFrom = -1;
    int32_t failFrom = -1;
    bool held = false;
    int32_t heldAt = -1;
    bool released = false;
    bool lookAtAbort = false;
    bool ignoreAbort = false;
    int inside = 0;
    int mostAtOnce = 0;
    std::vector<Read> reads;

    bool onRead(int32_t lsn, long n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++inside;
        // The mutex is let go only while a read is held, so this exceeds 1 only if another read
        // arrives during the hold.
        mostAtOnce = std::max(mostAtOnce, inside);
        Read r;
        r.first = lsn;
        r.count = n;
        r.thread = std::this_thread::get_id();
        // Fails a read that touches failFrom or anything after it. With failFrom = 100, 25 sectors
        // from 75 pass and 25 from 76 fail.
        r.failed = failFrom >= 0 && lsn + n > failFrom;
        reads.push_back(r);
        // Holds one read at most, since heldAt stays set afterwards. The first sector decides: a
        // read that starts before holdFrom and runs across it goes through.
        if (!r.failed && !released && holdFrom >= 0 && lsn >= holdFrom && heldAt < 0) {
            held = true;
            heldAt = lsn;
            changed.notify_all();
            // The reader's abort request is a plain flag with nothing to wake this thread: the
            // test wakes it (lookAtAbort) once it has asked for the abort.
            changed.wait(lock, [this] {
                // The abort flag must be set before lookAtAbort() is called, or the wake-up finds
                // nothing to do. A read let go by an abort still reports success.
                return released || (!ignoreAbort && lookAtAbort && CdSubcodeCapture::abortFlag().load());
            });
            held = false;
            changed.notify_all();
        }
        --inside;
        return !r.failed;
    }
};

DiscReads::DiscReads()
    : m_state(std::make_shared<State>())
{
    std::shared_ptr<State> state = m_state;
    // The hook owns a share of the state rather than pointing at this object, so a read inside it
    // can outlast the DiscReads.
    CdDiscSource::setReadHook([state](int32_t lsn, long n) { return state->onRead(lsn, n); });
}

DiscReads::~DiscReads()
{
    // Frees a held reader first; nobody could wake it once this object is gone.
    release();
    CdDiscSource::setReadHook(CdDiscSource::ReadHook());
}

void DiscReads::holdFrom(int32_t sector)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->holdFrom = sector;
}

void DiscReads::holdIgnoringAbort(int32_t sector)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->holdFrom = sector;
    m_state->ignoreAbort = true;
}

void DiscReads::failFrom(int32_t sector)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->failFrom = sector;
}

bool DiscReads::waitUntilHeld(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // Returns at once if a read is already held, and false on timeout. A hold that has already
    // ended does not count; heldAt() still shows it.
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_state->held; });
}

bool DiscReads::isHeld() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->held;
}

int32_t DiscReads::heldAt() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->heldAt;
}

void DiscReads::release()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Never reset, so no later read is held either.
    m_state->released = true;
    m_state->changed.notify_all();
}

void DiscReads::lookAtAbort()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->lookAtAbort = true;
    m_state->changed.notify_all();
}

std::vector<DiscReads::Read> DiscReads::reads() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->reads;
}

int DiscReads::failedReads() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    int n = 0;
    for (const Read& r : m_state->reads)
        n += r.failed ? 1 : 0;
    return n;
}

int DiscReads::mostAtOnce() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->mostAtOnce;
}

QString DiscReads::describe() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const std::vector<Read>& r = m_state->reads;
    // Counted here because failedReads() would lock the same non-recursive mutex again and
    // deadlock.
    int failed = 0;
    for (const Read& x : r)
        failed += x.failed ? 1 : 0;
    QString out = QStringLiteral("%1 drive reads (%2 failed)").arg(r.size()).arg(failed);
    if (!r.empty())
        out += QStringLiteral(", first at sector %1, last at sector %2 (%3 sectors)")
                   .arg(r.front().first)
                   .arg(r.back().first)
                   .arg(r.back().count);
    out += m_state->heldAt >= 0 ? QStringLiteral(", held at sector %1").arg(m_state->heldAt)
                                : QStringLiteral(", none held");
    if (m_state->held)
        out += QStringLiteral(" (still held)");
    return out;
}
