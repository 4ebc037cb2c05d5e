// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/playcommands.h"

// Emptying the queue first means a thread woken by wakeAll() finds no old command left to execute.
PlayCommands::~PlayCommands()
{
    clean();
    wakeAll();
}

void PlayCommands::pushGetFrameCmd(quint32 from, quint32 to)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The counter is 64 bits wide so the loop can end when `to` is 4294967295; a 32-bit counter
    // would wrap to 0 and run forever. When from is greater than to, nothing is queued.
    for (quint64 i = from; i <= to; ++i) {
        bool queued = false;
        for (const PlayItemCommand& c : qAsConst(m_cmds)) {
            // Next-frame commands count as queued too. With index 5 waiting, a request for 4 to 6
            // appends just 4 and 6.
            if (!c.seek && c.idx == i) {
                queued = true;
                break;
            }
        }
        if (!queued)
            m_cmds.append(PlayItemCommand {quint32(i), false, false, false, ++m_serial});
    }
    m_cond.notify_one();
}

void PlayCommands::pushSeekCmd(quint32 idx)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Seeks are not checked for duplicates; the serial tells two seeks to the same index apart.
    m_cmds.append(PlayItemCommand {idx, true, true, false, ++m_serial});
    m_cond.notify_one();
}

void PlayCommands::pushNextFrameCmd(quint32 idx)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cmds.append(PlayItemCommand {idx, false, false, true, ++m_serial});
    m_cond.notify_one();
}

void PlayCommands::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested under the lock, so a command or wake-up that arrived before this
    // call is not missed.
    m_cond.wait(lock, [this] { return !m_cmds.isEmpty() || m_wake; });
    m_wake = false;
}

void PlayCommands::wakeAll()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake = true;
    m_cond.notify_all();
}

bool PlayCommands::first(PlayItemCommand* cmd)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_cmds.isEmpty())
        return false;
    *cmd = m_cmds.first();
    // Set under the same lock as the copy, so waitIdle() cannot see the queue idle between the
    // two.
    m_busy = true;
    return true;
}

void PlayCommands::removeCmd(const PlayItemCommand& cmd)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (int i = 0; i < m_cmds.size(); ++i) {
        // The index would not do: after clean() the same index may have been queued again as a new
        // command.
        if (m_cmds[i].serial == cmd.serial) {
            m_cmds.removeAt(i);
            break;
        }
    }
    // Cleared even when the command was no longer queued, or waitIdle() would keep blocking.
    m_busy = false;
    m_idleCond.notify_all();
}

void PlayCommands::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idleCond.wait(lock, [this] { return !m_busy; });
}

void PlayCommands::deleteOldPlayCommands()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Walking backwards keeps the indexes still to be visited valid after a removal.
    for (int i = m_cmds.size() - 1; i >= 0; --i) {
        if (!m_cmds.at(i).seek)
            m_cmds.removeAt(i);
    }
}

void PlayCommands::clean()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cmds.clear();
}

bool PlayCommands::isBuffered(quint32 idx)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (const PlayItemCommand& c : qAsConst(m_cmds)) {
        if (!c.seek && c.idx == idx)
            return true;
    }
    return false;
}

int PlayCommands::count()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cmds.size();
}
