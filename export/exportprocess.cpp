// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/exportprocess.h"

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

ExportProcess::ExportProcess(QObject* parent)
    : QProcess(parent)
    , m_parentPid(::getpid())
{ }

ExportProcess::~ExportProcess() = default;

void ExportProcess::setupChildProcess()
{
    // In the child, before ffmpeg starts: killed when the thread that started it ends, which a
    // killed program's threads all do. A program already gone before this line is seen here.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != m_parentPid)
        ::_exit(127);
}
