// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <condition_variable>
#include <mutex>

// A command of the decode thread's queue.
struct PlayItemCommand
{
    quint32 idx = 0;
    bool seek = false;
    bool notify = false;
    bool next = false;
    quint64 serial = 0; // which queued command this is
};

// The decode thread's command queue. Commands are values: the decode thread executes a copy of
// the oldest one, which stays queued until it is done (so the frame it decodes counts as
// buffered meanwhile), and another thread dropping queued commands can never free the one being
// executed. A busy flag lets closeMedia wait until the decode thread has finished the command in
// hand.
class PlayCommands
{
public:
    PlayCommands() = default;
    ~PlayCommands();
    PlayCommands(const PlayCommands&) = delete;
    PlayCommands& operator=(const PlayCommands&) = delete;

    // Queues get-frame commands for from..to (both included), skipping indexes already queued
    // by a command that is not a seek.
    void pushGetFrameCmd(quint32 from, quint32 to);
    void pushSeekCmd(quint32 idx);
    void pushNextFrameCmd(quint32 idx);

    // Blocks while the queue is empty and no wake-up was requested.
    void wait();
    // Wakes every waiter of wait() (used to stop the decode thread).
    void wakeAll();

    // Decode thread: a copy of the oldest command, which stays queued; marks the queue busy.
    // False when empty.
    bool first(PlayItemCommand* cmd);
    // Decode thread: `cmd` (from first()) is done: removed if it is still queued.
    void removeCmd(const PlayItemCommand& cmd);
    // Blocks until the decode thread holds no command.
    void waitIdle();

    void deleteOldPlayCommands();
    void clean();
    bool isBuffered(quint32 idx);
    int count();

private:
    // Standard primitives, so the thread sanitizer build sees every hand-over.
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::condition_variable m_idleCond;
    QList<PlayItemCommand> m_cmds;
    quint64 m_serial = 0;
    bool m_busy = false;
    bool m_wake = false;
};
