// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/cffvideoindexfile.h"

#include <QFile>
#include <QtEndian>
#include <cstring>

namespace {

// Converts index records and the header between structs and fixed little-endian bytes, and moves
// them through one QFile that the object owns. A writer opens the file, appends records in order
// and writes the header last; a reader opens it, takes the header and then the records one after
// another. All calls share the file's single position, so their order decides which bytes they
// touch. While no file is open, reads and writes return false.
void encodeRecord(const VIDEO_FRAME_IDX& r, uchar* b)
{
    // Bytes 5 to 7, 12 to 15 and 28 to 31 belong to no field; without this, leftover stack bytes
    // would reach the file there.
    std::memset(b, 0, CffVideoIndexFile::kRecordSize);
    qToLittleEndian<quint32>(r.frameNumber, b);
    b[4] = r.isKey;
    qToLittleEndian<quint32>(r.lastKeyFrame, b + 8);
    qToLittleEndian<qint64>(r.dts, b + 16);
    qToLittleEndian<qint32>(r.duration, b + 24);
}

// Must mirror the offsets in encodeRecord; the gaps between fields are skipped.
void decodeRecord(const uchar* b, VIDEO_FRAME_IDX* r)
{
    r->frameNumber = qFromLittleEndian<quint32>(b);
    r->isKey = b[4];
    r->lastKeyFrame = qFromLittleEndian<quint32>(b + 8);
    r->dts = qFromLittleEndian<qint64>(b + 16);
    r->duration = qFromLittleEndian<qint32>(b + 24);
}

} // namespace

CffVideoIndexFile::CffVideoIndexFile() = default;

CffVideoIndexFile::~CffVideoIndexFile() = default;

QString CffVideoIndexFile::indexPathFor(const QString& videoPath)
{
    // Four characters are cut whatever they are: "song.mpg" gives "song.idx". The qMax matters for
    // shorter paths, since left() with a negative count returns the whole string.
    return videoPath.left(qMax(0, videoPath.size() - 4)) + QStringLiteral(".idx");
}

bool CffVideoIndexFile::openFile(const QString& path, bool forWriting)
{
    closeFile();
    m_filePath = path;
    m_file = std::make_unique<QFile>(path);
    if (!m_file->open(forWriting ? QIODevice::ReadWrite : QIODevice::ReadOnly)) {
        closeFile();
        return false;
    }
    if (forWriting) {
        const char zeros[kHeaderSize] = {};
        // Leaves the position at byte 20, so the first write_frame becomes record 0. The flush
        // makes a write error show here instead of at a later record.
        if (m_file->write(zeros, kHeaderSize) != kHeaderSize || !m_file->flush()) {
            closeFile();
            return false;
        }
    }
    return true;
}

void CffVideoIndexFile::closeFile()
{
    m_file.reset();
}

bool CffVideoIndexFile::write_header(const VIDEO_INDEX_HEADER* h)
{
    // The position ends at byte 20 again, so a write_frame after this would overwrite record 0;
    // call it once the last record is written.
    if (!m_file || !h || !m_file->seek(0))
        return false;
    uchar b[kHeaderSize];
    qToLittleEndian<quint32>(h->frameCount, b);
    qToLittleEndian<qint32>(h->frameRateNum, b + 4);
    qToLittleEndian<qint32>(h->frameRateDen, b + 8);
    qToLittleEndian<qint32>(h->timeBaseNum, b + 12);
    qToLittleEndian<qint32>(h->timeBaseDen, b + 16);
    return m_file->write(reinterpret_cast<const char*>(b), kHeaderSize) == kHeaderSize;
}

bool CffVideoIndexFile::write_frame(const VIDEO_FRAME_IDX* frame)
{
    if (!m_file || !frame)
        return false;
    uchar b[kRecordSize];
    encodeRecord(*frame, b);
    return m_file->write(reinterpret_cast<const char*>(b), kRecordSize) == kRecordSize;
}

// Reads from the current position without seeking, so it must be the first read after openFile.
bool CffVideoIndexFile::read_header(VIDEO_INDEX_HEADER* h)
{
    if (!m_file || !h)
        return false;
    uchar b[kHeaderSize];
    if (m_file->read(reinterpret_cast<char*>(b), kHeaderSize) != kHeaderSize)
        return false;
    h->frameCount = qFromLittleEndian<quint32>(b);
    h->frameRateNum = qFromLittleEndian<qint32>(b + 4);
    h->frameRateDen = qFromLittleEndian<qint32>(b + 8);
    h->timeBaseNum = qFromLittleEndian<qint32>(b + 12);
    h->timeBaseDen = qFromLittleEndian<qint32>(b + 16);
    return true;
}

bool CffVideoIndexFile::read_next_frame(VIDEO_FRAME_IDX* frame)
{
    if (!m_file || !frame)
        return false;
    uchar b[kRecordSize];
    // A partial record at the end counts as none, and the caller's frame is left untouched.
    if (m_file->read(reinterpret_cast<char*>(b), kRecordSize) != kRecordSize)
        return false;
    decodeRecord(b, frame);
    return true;
}

bool CffVideoIndexFile::readRecordAt(qint64 offset, VIDEO_FRAME_IDX* frame)
{
    // QFile::seek succeeds past the end; the short read then reports the missing record.
    return m_file->seek(offset) && read_next_frame(frame);
}

bool CffVideoIndexFile::getBaseKeyIdx(uint32_t frameNumber, VIDEO_FRAME_IDX* result)
{
    if (!m_file || !result)
        return false;
    VIDEO_FRAME_IDX rec;
    // The cast widens the product to 64 bits; in 32 bits it would wrap from record 134,217,728 on.
    if (!readRecordAt(kHeaderSize + qint64(kRecordSize) * frameNumber, &rec))
        return false;
    // With key pictures at 0, 10 and 20, record 25 holds 20, so the base is record 19 at byte 20 +
    // 32 * 19 = 628, whose own lastKeyFrame is 10. Record 5 holds 0 and yields record 0. Reading
    // then continues after the base record.
    const qint64 base = rec.lastKeyFrame ? qint64(rec.lastKeyFrame) - 1 : 0;
    return readRecordAt(kHeaderSize + kRecordSize * base, result);
}
