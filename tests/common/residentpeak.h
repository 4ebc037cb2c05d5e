// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <functional>

namespace tltest {

// How far the resident memory rose above where it was while work ran (the kernel's peak,
// reset first), in MiB; -1 when the kernel's counters cannot be read or reset.
inline qint64 peakRiseMiB(const std::function<void()>& work)
{
    const auto field = [](const char* name) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(int(qstrlen(name))).trimmed().split(' ').first().toLongLong() >> 10;
        }
        return qint64(-1);
    };
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return -1;
    reset.close();
    const qint64 before = field("VmRSS:");
    work();
    const qint64 peak = field("VmHWM:");
    // The kernel's counters are kept per thread and summed now and then, so a peak a little
    // below the figure read before is no rise at all.
    return before < 0 || peak < 0 ? -1 : qMax(qint64(0), peak - before);
}

} // namespace tltest
