#include "rip/ripvcd.h"

#include <QFile>
#include <QRegularExpression>

RipVcd::RipVcd(QObject* parent)
    : RipWorker(parent)
{
}

RipVcd::~RipVcd() = default;

void RipVcd::process(const QString& selection, QList<QFileInfo>* files, const QString& volumePath,
                     const QString& destFolder, bool overwrite, bool useLookup, const QString& baseName)
{
    m_files = files ? *files : QList<QFileInfo>();
    m_volumePath = volumePath;
    m_destFolder = destFolder;
    m_bOverwrite = overwrite;
    m_bUseLookup = useLookup;
    m_baseName = baseName;
    m_selectedTracks = parseSelection(selection);
    m_totalTracks = m_selectedTracks.size();
    startThread();
}

void RipVcd::onStartThread()
{
    m_bCancel = false;
    m_crtTrack = 0;
    bool allSucceeded = true;
    if (m_files.isEmpty()) {
        emit sigFinished(true);
        return;
    }
    for (int i = 0; i < m_files.size() && !m_bCancel; ++i) {
        if (!m_selectedTracks.contains(i))
            continue;
        const QString source = m_volumePath + QLatin1Char('/') + m_files.at(i).fileName();
        QString name;
        if (m_bUseLookup)
            name = m_files.at(i).fileName();
        else if (!m_baseName.isEmpty())
            name = QStringLiteral("%1%2.DAT").arg(m_baseName).arg(i + 1);
        else
            name = QStringLiteral("Track%1.DAT").arg(i + 1);
        name.replace(QRegularExpression(QStringLiteral("\\.DAT"), QRegularExpression::CaseInsensitiveOption),
                     QStringLiteral(".dat"));
        name = safeFileName(name, QStringLiteral("Track%1.dat").arg(i + 1));
        if (!copyTrack(i, source, getOutputFilePath(m_destFolder, name)))
            allSucceeded = false;
        ++m_crtTrack;
    }
    if (!m_bCancel)
        emit sigFinished(allSucceeded);
}

bool RipVcd::copyTrack(int i, const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QString part = target + QStringLiteral(".part");
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const qint64 size = in.size();
    qint64 copied = 0;
    bool ok = true;
    for (;;) {
        const QByteArray block = in.read(4096);
        if (block.isEmpty()) {
            ok = !in.atEnd() ? false : ok; // a read error before the end is a failed copy
            break;
        }
        if (m_bCancel)
            break;
        if (out.write(block) != block.size()) {
            ok = false;
            break;
        }
        copied += block.size();
        if (size > 0 && m_totalTracks > 0)
            emit filePercentProcessed(i, (static_cast<float>(copied) / static_cast<float>(size) + m_crtTrack)
                                             / static_cast<float>(m_totalTracks));
    }
    out.close();
    if (ok && (m_bCancel || copied == size || size == 0)) {
        QFile::remove(target);
        if (QFile::rename(part, target))
            return true;
    }
    QFile::remove(part);
    return false;
}

QString RipVcd::getOutputFilePath(const QString& dir, const QString& name) const
{
    return uniqueOutputPath(dir, name, m_bOverwrite);
}
