// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/ripworker.h"

#include "base/leftoversjournal.h"
#include "conversion/base/fileplacement.h"
#include "rip/cdparanoia.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::atomic<int> g_runningJobs {0};
// More tries than a folder holds rips of one name.
constexpr int kMaxPartTries = 100;

} // namespace

RipWorker::Running::Running()
{
    ++g_runningJobs;
}

RipWorker::Running::~Running()
{
    if (--g_runningJobs == 0)
        leftovers().runEnded();
}

LeftoversJournal& RipWorker::leftovers()
{
    static LeftoversJournal rips("rips", &RipWorker::isPartName);
    return rips;
}

bool RipWorker::isPartName(const QString& fileName)
{
    return fileName.size() > 5 && fileName.endsWith(QLatin1String(".part"));
}

QString RipWorker::makePart(const QString& target, QString* error)
{
    int err = 0;
    for (int n = 0; n < kMaxPartTries; ++n) {
        const QString part = n == 0 ? target + QStringLiteral(".part") : target + QStringLiteral(".%1.part").arg(n);
        // Listed once it is ours: a name that was taken may be a file of the user's.
        const int fd = ::open(QFile::encodeName(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            leftovers().record(part);
            return part;
        }
        err = errno;
        if (err != EEXIST)
            break;
    }
    if (error)
        *error = tr("Cannot write %1: %2").arg(target + QStringLiteral(".part"), QString::fromLocal8Bit(std::strerror(err)));
    return QString();
}

RipWorker::RipWorker(QObject* parent)
    : QObject(parent)
{ }

RipWorker::~RipWorker() = default;

void RipWorker::cancelJob()
{
    m_bCancel = true;
    if (CdParanoia::m_pThisInstance)
        CdParanoia::m_pThisInstance->requestAbort();
}

void RipWorker::stopThread()
{
    // The thread ends by itself when the job is done; an idle thread has nothing to stop.
    if (!m_pThread)
        m_bCancel = true;
}

bool RipWorker::waitForEnd(unsigned long timeoutMs)
{
    QThread* thread = m_pThread;
    if (!thread || thread == QThread::currentThread())
        return true;
    return thread->wait(timeoutMs);
}

bool RipWorker::commitPart(const QString& part, const QString& target, QString* error, const QString& goesFirst)
{
    // Replaces an existing target atomically; QFile::rename would need it removed first.
    if (FilePlacement::replace(part, target))
        return true;
    if (error)
        *error = moveFailure(part, target, errno);
    if (!goesFirst.isEmpty())
        QFile::remove(goesFirst);
    QFile::remove(part);
    return false;
}

QString RipWorker::moveFailure(const QString& part, const QString& target, int err)
{
    return tr("Cannot move %1 to %2: %3").arg(part, target, QString::fromLocal8Bit(std::strerror(err)));
}

QVector<int> RipWorker::parseSelection(const QString& selection)
{
    QVector<int> out;
    const QStringList fields = selection.split(QLatin1Char(';'));
    for (int k = 0; k < 100 && k < fields.size(); ++k) {
        if (fields.at(k).isEmpty())
            break;
        bool ok = false;
        const int idx = fields.at(k).toInt(&ok);
        if (!ok || idx < 0)
            break;
        out.append(idx);
    }
    return out;
}

QString RipWorker::uniqueOutputPath(const QString& dir, const QString& name, bool overwrite)
{
    QString path = dir + QLatin1Char('/') + name;
    if (overwrite)
        return path;
    for (int k = 1; QFileInfo::exists(path); ++k)
        path = dir + QStringLiteral("/Copy%1 of ").arg(k) + name;
    return path;
}

namespace {

// Characters that change the direction in which the text after them is shown: embeddings and
// overrides, isolates, and the left-to-right, right-to-left and Arabic letter marks. In a file
// name they make "txt.exe" show as "exe.txt".
bool isDirectionMark(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F
        || u == 0x061C;
}

} // namespace

QString RipWorker::safeFileName(const QString& title, const QString& fallback)
{
    QString name;
    for (const QChar c : title) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            name += QLatin1Char('-');
        else if (c.category() != QChar::Other_Control && !isDirectionMark(c))
            name += c;
    }
    name = name.trimmed();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.toUtf8().size() > 200)
        return fallback;
    return name;
}

QString RipWorker::trackName(const QStringList& names, int i)
{
    const QString fallback = QStringLiteral("Track %1").arg(i + 1);
    return safeFileName(i >= 0 && i < names.size() ? names.at(i) : QString(), fallback);
}

void RipWorker::startThread()
{
    if (m_pThread)
        return; // one run per object
    m_homeThread = thread();
    m_pThread = new QThread;
    moveToThread(m_pThread);
    connect(m_pThread, &QThread::finished, m_pThread, &QObject::deleteLater);
    connect(m_pThread, &QThread::started, this, &RipWorker::runOnThread);
    m_pThread->start(QThread::InheritPriority);
}

void RipWorker::runOnThread()
{
    if (!m_bCancel.load()) {
        const Running running;
        onStartThread();
    }
    // Back to the owner before the thread ends: from here on only the owning thread deletes or
    // calls this object.
    QThread* own = m_pThread;
    emit jobEnded();
    moveToThread(m_homeThread);
    deleteLater();
    own->quit();
}
