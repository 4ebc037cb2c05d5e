// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/ripvcd.h"

#include "platform/cd/cddiscsource.h"
#include "platform/cd/cdvideocdreader.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>

#include <cdio/cdio.h>

// Copies selected video CD tracks on the worker thread that RipWorker provides. process() stores
// the job's settings and starts the thread; onStartThread() then takes the tracks in list order,
// gives each an output name and calls copyTrack(). That reads the mounted file and turns to
// copyFromDisc() when the file cannot be opened or read to its end. Both routes write to a part
// file and end in finish(), which moves it into place or removes it.
RipVcd::RipVcd(QObject* parent)
    : RipWorker(parent)
{ }

RipVcd::~RipVcd() = default;

void RipVcd::process(const QString& selection, QList<QFileInfo>* files, const QString& volumePath,
    const QString& destFolder, bool overwrite, bool useLookup, const QString& baseName)
{
    // The list is copied, so the caller's list need not outlive this call; null counts as empty.
    // All fields are set before startThread(), because the worker thread reads them without a
    // lock.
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
    m_crtTrack = 0;
    bool allSucceeded = true;
    // An empty file list counts as success, whatever was selected.
    if (m_files.isEmpty()) {
        emit sigFinished(true);
        return;
    }
    for (int i = 0; i < m_files.size() && !m_bCancel; ++i) {
        if (!m_selectedTracks.contains(i))
            continue;
        const QString source = m_volumePath + QLatin1Char('/') + m_files.at(i).fileName();
        // Names count from 1 while i counts from 0: for i = 0 the base name "Clip" gives
        // "Clip1.DAT", which the replacement below turns into "Clip1.dat".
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
        // One failed track does not stop the others; it only turns the final result to false. A
        // cancel is not counted as a failure, and no sigFinished follows it.
        if (!copyTrack(i, source, getOutputFilePath(m_destFolder, name)) && !m_bCancel)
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
        return copyFromDisc(i, QFileInfo(source).fileName(), target);
    QString error;
    const QString part = makePart(target, &error);
    QFile out(part);
    if (part.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning().noquote() << (part.isEmpty() ? error : out.errorString());
        if (!part.isEmpty())
            QFile::remove(part);
        return false;
    }
    const qint64 size = in.size();
    qint64 copied = 0;
    bool ok = true;
    bool readFailed = false;
    for (;;) {
        if (m_bCancel) {
            ok = false;
            break;
        }
        const QByteArray block = in.read(1 << 16);
        if (block.isEmpty()) {
            // read() returns an empty block both at the end and on an error; atEnd() tells the two
            // apart.
            readFailed = !in.atEnd();
            break;
        }
        if (out.write(block) != block.size()) {
            qWarning().noquote() << "Cannot write" << part << ":" << out.errorString();
            ok = false;
            break;
        }
        copied += block.size();
        reportProgress(i, copied, size);
    }
    // QFile buffers its writes, so a full disk may show only at the flush. The error state is read
    // after close() to catch a late failure too.
    ok = ok && out.flush();
    out.close();
    ok = ok && out.error() == QFileDevice::NoError;
    if (readFailed && !m_bCancel) {
        // The part file goes first, and the disc copy starts again from the first sector with a
        // part file of its own.
        QFile::remove(part);
        return copyFromDisc(i, QFileInfo(source).fileName(), target);
    }
    // The byte count must match the size taken at the start, so a file that ended early is not put
    // in place.
    return finish(part, target, ok && !readFailed && copied == size);
}

bool RipVcd::copyFromDisc(int i, const QString& fileName, const QString& target)
{
    CdIo_t* cdio = CdDiscSource::open();
    if (!cdio)
        return false;
    CdVideoCdReader::File file;
    // The name is matched without regard to case. If nothing matches, file keeps its default
    // value, and the test for sectors > 0 is what rejects it.
    for (const CdVideoCdReader::File& f : CdVideoCdReader::listFolder(cdio, "/MPEGAV")) {
        if (QString::fromStdString(f.name).compare(fileName, Qt::CaseInsensitive) == 0)
            file = f;
    }
    bool ok = file.sectors > 0;
    QString error;
    const QString part = ok ? makePart(target, &error) : QString();
    QFile out(part);
    if (ok)
        ok = !part.isEmpty() && out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!error.isEmpty())
        qWarning().noquote() << error;
    // Widened to 64 bits before the multiplication, which could overflow in 32 bits for a large
    // track.
    const qint64 size = static_cast<qint64>(file.sectors) * CdVideoCdReader::kPayload;
    qint64 copied = 0;
    std::vector<uint8_t> payload;
    for (uint32_t done = 0; ok && done < file.sectors && !m_bCancel;) {
        // At most 64 sectors per read, so a cancel is noticed between blocks: 150 sectors are read
        // as 64, 64 and 22.
        const uint32_t n = qMin<uint32_t>(64, file.sectors - done);
        // One try per block: a sector that cannot be read ends the copy.
        if (!CdVideoCdReader::readPayload(cdio, file.lsn + static_cast<int32_t>(done), n, payload)) {
            qWarning().noquote() << QStringLiteral("Cannot read sectors %1 to %2 of the disc for %3")
                                        .arg(file.lsn + static_cast<int32_t>(done))
                                        .arg(file.lsn + static_cast<int32_t>(done + n) - 1)
                                        .arg(fileName);
            ok = false;
            break;
        }
        ok = out.write(reinterpret_cast<const char*>(payload.data()), static_cast<qint64>(payload.size()))
            == static_cast<qint64>(payload.size());
        done += n;
        copied += static_cast<qint64>(payload.size());
        reportProgress(i, copied, size);
    }
    // Once the disc is open, no path returns before this line, so the handle is released on
    // failure and cancel as well.
    cdio_destroy(cdio);
    ok = ok && !m_bCancel && out.flush();
    out.close();
    return finish(part, target, ok && out.error() == QFileDevice::NoError);
}

bool RipVcd::finish(const QString& part, const QString& target, bool ok)
{
    // A cancel that came after the last block still keeps the finished copy out of place.
    if (ok && !m_bCancel) {
        QString error;
        if (commitPart(part, target, &error))
            return true;
        qWarning().noquote() << error;
    }
    // After a failed commitPart() the part file is already gone, and removing it again does
    // nothing. An empty name means that no part file was made.
    if (!part.isEmpty())
        QFile::remove(part);
    return false;
}

void RipVcd::reportProgress(int i, qint64 copied, qint64 size)
{
    // Avoids a division by zero. m_crtTrack counts the tracks already handled, so halfway through
    // the second of four tracks the fraction is (0.5 + 1) / 4 = 0.375.
    if (size > 0 && m_totalTracks > 0)
        emit filePercentProcessed(i,
            (static_cast<float>(copied) / static_cast<float>(size) + m_crtTrack) / static_cast<float>(m_totalTracks));
}

QString RipVcd::getOutputFilePath(const QString& dir, const QString& name) const
{
    // Without overwrite, an existing "Track1.dat" leads to "Copy1 of Track1.dat", then "Copy2 of
    // Track1.dat", until a free name is found.
    return uniqueOutputPath(dir, name, m_bOverwrite);
}
