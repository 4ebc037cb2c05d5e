#include "player/playcommands.h"

#include <QMutexLocker>

PlayCommands::~PlayCommands()
{
    clean();
    wakeAll();
}

void PlayCommands::pushGetFrameCmd(quint32 from, quint32 to)
{
    QMutexLocker lock(&m_mutex);
    for (quint64 i = from; i <= to; ++i) {
        bool queued = false;
        for (const PlayItemCommand& c : qAsConst(m_cmds)) {
            if (!c.seek && c.idx == i) {
                queued = true;
                break;
            }
        }
        if (!queued)
            m_cmds.append(PlayItemCommand {quint32(i), false, false, false});
    }
    m_cond.wakeOne();
}

void PlayCommands::pushSeekCmd(quint32 idx)
{
    QMutexLocker lock(&m_mutex);
    m_cmds.append(PlayItemCommand {idx, true, true, false});
    m_cond.wakeOne();
}

void PlayCommands::pushNextFrameCmd(quint32 idx)
{
    QMutexLocker lock(&m_mutex);
    m_cmds.append(PlayItemCommand {idx, false, false, true});
    m_cond.wakeOne();
}

void PlayCommands::wait()
{
    QMutexLocker lock(&m_mutex);
    while (m_cmds.isEmpty() && !m_wake)
        m_cond.wait(&m_mutex);
    m_wake = false;
}

void PlayCommands::wakeAll()
{
    QMutexLocker lock(&m_mutex);
    m_wake = true;
    m_cond.wakeAll();
}

bool PlayCommands::takeFirst(PlayItemCommand* cmd)
{
    QMutexLocker lock(&m_mutex);
    if (m_cmds.isEmpty())
        return false;
    *cmd = m_cmds.takeFirst();
    m_busy = true;
    return true;
}

void PlayCommands::commandDone()
{
    QMutexLocker lock(&m_mutex);
    m_busy = false;
    m_idleCond.wakeAll();
}

void PlayCommands::waitIdle()
{
    QMutexLocker lock(&m_mutex);
    while (m_busy)
        m_idleCond.wait(&m_mutex);
}

void PlayCommands::deleteOldPlayCommands()
{
    QMutexLocker lock(&m_mutex);
    for (int i = m_cmds.size() - 1; i >= 0; --i) {
        if (!m_cmds.at(i).seek)
            m_cmds.removeAt(i);
    }
}

void PlayCommands::clean()
{
    QMutexLocker lock(&m_mutex);
    m_cmds.clear();
}

bool PlayCommands::isBuffered(quint32 idx)
{
    QMutexLocker lock(&m_mutex);
    for (const PlayItemCommand& c : qAsConst(m_cmds)) {
        if (!c.seek && c.idx == idx)
            return true;
    }
    return false;
}

int PlayCommands::count()
{
    QMutexLocker lock(&m_mutex);
    return m_cmds.size();
}
