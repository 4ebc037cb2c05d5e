// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/parsecdgdata.h"

#include <QDebug>
#include <QFile>

#include <algorithm>

namespace {

// Where symbol i of a pack lies in the raw stream, counted from the pack's first raw byte:
// symbol j is delayed by (j mod 8) packs and the pairs 1/18, 2/5, 3/23 are exchanged.
const int cdg_offsets[24]
    = {0, 66, 125, 191, 100, 50, 150, 175, 8, 33, 58, 83, 108, 133, 158, 183, 16, 41, 25, 91, 116, 141, 166, 75};

constexpr int kSector = 96;
constexpr int kPack = 24;
constexpr int kAudio = 2352;
constexpr int kRawSector = kAudio + kSector;

} // namespace

ParseCDGData::ParseCDGData(QObject* parent)
    : QObject(parent)
{ }

ParseCDGData::~ParseCDGData() = default;

QByteArray ParseCDGData::Deinterleave(const QByteArray& raw)
{
    QByteArray out;
    const int n = raw.size();
    // The last pack of a sector starts at byte 72 and the largest offset is 191, so symbols are
    // fetched up to byte 263, inside the third sector.
    if (n < 3 * kSector)
        return out;
    const int sectors = n / kSector;
    out.reserve((sectors - 2) * kSector);
    // Stopping two sectors before the end keeps those look-ahead reads within the buffer; a
    // partial sector at the end starts no output.
    for (int s = 0; s + 2 < sectors; ++s) {
        for (int p = 0; p < 4; ++p) {
            for (int i = 0; i < kPack; ++i) {
                // For s = 0, p = 1, i = 1 this is 24 + 66 = 90. The offset 66 is 2 * 24 + 18:
                // symbol 1 is exchanged with 18, which is delayed by 18 mod 8 = 2 packs.
                const int at = kSector * s + kPack * p + cdg_offsets[i];
                if (at >= n) {
                    qDebug() << "ERROR: Sector " << s << ", Pack " << p << ", column " << i;
                    continue;
                }
                out.append(raw.at(at));
            }
        }
    }
    return out;
}

bool ParseCDGData::cdgWriteToFile(const QString& path, const QByteArray& bytes)
{
    qDebug() << "cdgWriteToFile(" << path << bytes.size();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning().noquote() << "Cannot write" << path << ":" << f.errorString();
        return false;
    }
    // Flushed before the close so that a full disk shows here rather than going unnoticed.
    const bool ok = f.write(bytes) == bytes.size() && f.flush();
    if (!ok)
        qWarning().noquote() << "Cannot write" << path << ":" << f.errorString();
    f.close();
    // The error is read after the close, so a failure while closing also makes the result false.
    return ok && f.error() == QFileDevice::NoError;
}

void ParseCDGData::ComputeMSF(qint64 byteOffset, int& minutes, int& seconds, int& frames)
{
    // A second has 75 frames and a minute 4500. Offset 183600 is sector 75, plus 150 gives frame
    // 225, which is 0:03:00; a negative offset counts as 0 and gives 0:02:00.
    const qint64 f = (byteOffset < 0 ? 0 : byteOffset) / kRawSector + 150;
    minutes = static_cast<int>(f / 4500);
    seconds = static_cast<int>((f / 75) % 60);
    frames = static_cast<int>(f % 75);
}

QByteArray ParseCDGData::bin2cdg(const QString& path, qint64 offset, qint64 length)
{
    QByteArray out;
    QFile image(path);
    if (offset < 0 || length <= 0 || !image.open(QIODevice::ReadOnly) || !image.seek(offset))
        return out;
    const qint64 available = image.size() - offset;
    // Only whole sectors count: a length of 5000 covers two, or 4896 bytes. An offset past the
    // image's end makes available negative and ends in the empty result below.
    const qint64 sectors = std::min(length, available) / kRawSector;
    if (sectors <= 0)
        return out;
    // The size is capped before the cast because 1 << 30 fits an int, while a huge image's byte
    // count may not.
    out.reserve(static_cast<int>(std::min<qint64>(sectors * kSector, 1 << 30)));
    QByteArray sector;
    for (qint64 s = 0; s < sectors; ++s) {
        sector = image.read(kRawSector);
        // A short read ends the loop, and the sectors read before it are still returned.
        if (sector.size() != kRawSector)
            break;
        for (int i = kAudio; i < kRawSector; ++i)
            out.append(static_cast<char>(sector.at(i) & 0x3F));
        // Checked after each sector, this keeps the output below the same bound; a longer range is
        // cut there.
        if (out.size() > (1 << 30) - kRawSector)
            break;
    }
    return out;
}

bool ParseCDGData::analyze_subcode(const SubCode* pack)
{
    // The top two bits belong to other subchannels and may still be set, so they are masked off
    // first: 0x49 counts as 9.
    if (!pack || (pack->command & 0x3F) != 9)
        return false;
    switch (pack->instruction & 0x3F) {
    case 1:
    case 2:
    case 6:
    case 20:
    case 24:
    case 28:
    case 30:
    case 31:
    case 38:
        return true;
    default:
        return false;
    }
}

bool ParseCDGData::isCdgGraphics(const QByteArray& packs)
{
    // With 200 bytes n is 50, so the packs at 0, 24 and 48 are tested and one match is enough.
    // Below 100 bytes the answer is false.
    const int n = packs.size() / 4;
    if (n < 25)
        return false;
    for (int at = 0; at + 1 < n; at += kPack) {
        const SubCode pack {static_cast<unsigned char>(packs.at(at)), static_cast<unsigned char>(packs.at(at + 1))};
        if (analyze_subcode(&pack))
            return true;
    }
    return false;
}

bool ParseCDGData::parseCDGData(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // The whole file is read and closed first, because the write below truncates the same path.
    const QByteArray raw = in.readAll();
    in.close();
    qDebug() << raw.size() / kSector - 2;
    if (!cdgWriteToFile(path, Deinterleave(raw)))
        return false;
    // Set only after a complete write; on failure the path of an earlier conversion stays.
    m_cdgFile = path;
    return true;
}
