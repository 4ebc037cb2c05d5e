// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// Watches and steers the CD reader's audio reads through the disc source's read hook, for as
// long as it lives (one at a time in the process). Every read is recorded with its thread.
//
// A read that begins at or after the hold sector waits in the hook until release(), or until the
// test, having asked for the reader's abort (what a cancel does), tells it to look at it. So a
// test stops a rip in the middle of a track, and sees its progress, whatever the speed of the
// machine: the job cannot finish before the test has acted. Nothing else ends a hold but the end
// of this object, which lets it go.
// A read that reaches the fail sector fails, as a read of a damaged disc does.
class DiscReads
{
public:
    struct Read
    {
        int32_t first = 0;
        long count = 0;
        std::thread::id thread;
        bool failed = false;
    };

    DiscReads();
    ~DiscReads(); // lets a held read go and takes the hook away
    DiscReads(const DiscReads&) = delete;
    DiscReads& operator=(const DiscReads&) = delete;

    // Holds the first read that begins at or after sector (-1: holds nothing). One read is held.
    void holdFrom(int32_t sector);
    // The same hold, but a slow drive's: the abort request does not end it, only release() (or
    // the end of this object) does. Shows that a cancel returns without waiting for the read.
    void holdIgnoringAbort(int32_t sector);
    // Fails every read that reaches sector or beyond (-1: fails nothing).
    void failFrom(int32_t sector);

    // Blocks until a read is held: true, or false when timeoutMs passes first.
    bool waitUntilHeld(int timeoutMs) const;
    bool isHeld() const;
    // The first sector of the held read, or of the last held one; -1 when none was held.
    int32_t heldAt() const;
    // Lets the held read go; no further read is held.
    void release();
    // Has a held read (holdFrom), and any later one, look at the reader's abort request now: it
    // ends when the request has been made, and stays held otherwise.
    void lookAtAbort();

    std::vector<Read> reads() const;
    int failedReads() const;
    // The most reads that were inside the hook at one time.
    int mostAtOnce() const;
    // A one-line account for failure messages: reads, failures, where a read was held.
    QString describe() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
