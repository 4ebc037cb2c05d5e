// SPDX-License-Identifier: GPL-3.0-or-later
#include "discimage.h"

#include <QFile>

namespace discimage {

namespace {

// Builds small disc images whose contents follow from fixed formulas, so a test can compute the
// expected bytes itself. write() lays out plain tracks with optional CD+G subchannel data,
// writeVideoCd() assembles a file system and its payload tracks sector by sector, and writeNrg()
// sizes a chunk table that writeNrgTable() puts after the audio. Images are put together in memory
// and then written in one go. The first two fix every track's start before producing sectors,
// because the CUE sheet and directory records quote those positions.
constexpr int kRaw = 2352;
constexpr int kSub = 96;

// The R-W interleave: symbol j of pack q is stored 24 * (j mod 8) bytes later, and the symbol
// pairs 1/18, 2/5, 3/23 trade places.
int swapSymbol(int j)
{
    // Each pair is listed in both directions, so the mapping is its own inverse.
    switch (j) {
    case 1:
        return 18;
    case 18:
        return 1;
    case 2:
        return 5;
    case 5:
        return 2;
    case 3:
        return 23;
    case 23:
        return 3;
    default:
        return j;
    }
}

// Counts 75 sectors to a second and 4500 to a minute, from the start of the BIN: sector 4725 gives
// 01:03:00. The 150-sector offset of sector headers is not included.
QString msf(int sector)
{
    return QString::asprintf("%02d:%02d:%02d", sector / 4500, (sector / 75) % 60, sector % 75);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

QByteArray sectorAudio(int t, int s)
{
    QByteArray out(kRaw, '\0');
    for (int i = 0; i < kRaw; i += 2) {
        // Samples are 16-bit, wrap at 65536 and are stored low byte first. For t = 0, s = 0, i = 0
        // the value is 7919 (0x1EEF), stored as EF 1E.
        const quint16 v = static_cast<quint16>((t + 1) * 7919 + s * 31 + i);
        out[i] = static_cast<char>(v & 0xFF);
        out[i + 1] = static_cast<char>(v >> 8);
    }
    return out;
}

QByteArray graphicsPack(int q)
{
    // The instruction cycles with q while the mask keeps data symbols to six bits, leaving the top
    // two free for the P and Q bits write() adds. Pack 10 gets instruction 2 and a first data
    // symbol of (50 + 6) & 0x3F = 56.
    static const int instructions[] = {1, 2, 6, 20, 24, 28, 30, 31, 38};
    QByteArray p(24, '\0');
    p[0] = 9;
    p[1] = static_cast<char>(instructions[q % 9]);
    for (int i = 2; i < 24; ++i)
        p[i] = static_cast<char>((q * 5 + i * 3) & 0x3F);
    return p;
}

Disc write(const QString& dir, const QString& name, const QList<Track>& tracks)
{
    Disc d;
    int total = 0;
    for (const Track& t : tracks) {
        d.firstSector << total;
        total += t.sectors;
    }
    d.bin.reserve(total * kRaw);
    // Interleaving pushes symbols up to seven packs (168 bytes) past their own pack, so two spare
    // sectors (192 bytes) take the spill of the last track.
    d.sub = QByteArray((total + 2) * kSub, '\0');
    QString cue = QStringLiteral("FILE \"%1.bin\" BINARY\n").arg(name);
    for (int t = 0; t < tracks.size(); ++t) {
        const Track& tr = tracks.at(t);
        cue += QStringLiteral("  TRACK %1 %2\n")
                   .arg(t + 1, 2, 10, QLatin1Char('0'))
                   .arg(tr.audio ? QStringLiteral("AUDIO") : QStringLiteral("MODE1/2352"));
        if (!tr.title.isEmpty())
            cue += QStringLiteral("    TITLE \"%1\"\n").arg(tr.title);
        cue += QStringLiteral("    INDEX 01 %1\n").arg(msf(d.firstSector.at(t)));
        for (int s = 0; s < tr.sectors; ++s)
            d.bin += sectorAudio(t, s);
        QByteArray packs;
        if (tr.graphics) {
            const int base = d.firstSector.at(t) * kSub;
            for (int q = 0; q < tr.sectors * 4; ++q) {
                const QByteArray pack = graphicsPack(q);
                packs += pack;
                for (int j = 0; j < 24; ++j) {
                    // For q = 0, j = 1 lands at base + 25 and takes pack symbol 18; j = 18 lands
                    // at base + 66 and takes symbol 1. Near a track's end this runs on into the
                    // next track's first two sectors, filling slots which that track's own packs
                    // leave free.
                    const int at = base + 24 * (q + j % 8) + j;
                    if (at < d.sub.size())
                        d.sub[at] = static_cast<char>(pack.at(swapSymbol(j)) | 0xC0);
                }
            }
        }
        // Tracks without graphics add an empty entry, which keeps packs indexed by track.
        d.packs << packs;
    }
    // Drops the spare sectors, so the sidecar has exactly 96 bytes per BIN sector and the last
    // track's final packs are incomplete in it.
    d.sub.truncate(total * kSub);
    d.cuePath = dir + QLatin1Char('/') + name + QStringLiteral(".cue");
    writeFile(dir + QLatin1Char('/') + name + QStringLiteral(".bin"), d.bin);
    writeFile(d.cuePath, cue.toUtf8());
    writeFile(dir + QLatin1Char('/') + name + QStringLiteral(".sub96"), d.sub);
    return d;
}

QString difference(const QByteArray& actual, const QByteArray& expected)
{
    if (actual == expected)
        return QString();
    const int common = qMin(actual.size(), expected.size());
    int at = 0;
    while (at < common && actual.at(at) == expected.at(at))
        ++at;
    QString out = QStringLiteral("actual %1 bytes, expected %2 bytes").arg(actual.size()).arg(expected.size());
    // When one array is a prefix of the other, at reaches common and there is no byte pair to
    // show. The uchar casts keep a byte such as 0xFF from being sign-extended in the hex output.
    if (at < common)
        out += QStringLiteral("; first difference at byte %1 (sector %2): actual 0x%3, expected 0x%4")
                   .arg(at)
                   .arg(at / kRaw)
                   .arg(static_cast<uchar>(actual.at(at)), 2, 16, QLatin1Char('0'))
                   .arg(static_cast<uchar>(expected.at(at)), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("; equal over the first %1 bytes").arg(common);
    return out;
}

namespace {

constexpr int kForm1 = 2048;
constexpr int kForm2 = 2324;

// Stores v twice in eight bytes, little-endian and then big-endian, as ISO 9660 does: 18 becomes
// 12 00 00 00 00 00 00 12 in hex. b must already reach at + 8.
void put32both(QByteArray& b, int at, quint32 v)
{
    for (int k = 0; k < 4; ++k) {
        b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
        b[at + 7 - k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    }
}

QByteArray dirRecord(const QByteArray& name, quint32 lsn, quint32 size, bool dir)
{
    // Records have even length, so a name of even length gets a padding byte: "MPEGAV" gives 33 +
    // 6 + 1 = 40, a one-byte name 34. The length is stored in a single byte, which limits the
    // name.
    const int len = 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0);
    QByteArray r(len, '\0');
    r[0] = static_cast<char>(len);
    put32both(r, 2, lsn);
    put32both(r, 10, size);
    r[25] = dir ? 0x02 : 0x00;
    r[28] = 1;
    r[31] = 1;
    r[32] = static_cast<char>(name.size());
    r.replace(33, name.size(), name);
    return r;
}

// Holds two decimal digits, so v must be 0 to 99; 59 becomes 0x59.
char bcd(int v)
{
    return static_cast<char>(((v / 10) << 4) | (v % 10));
}

// A raw Mode 2 sector at lsn: sync, header, subheader, then data (Form 1: 2048 bytes and room
// for its error codes; Form 2: 2324 bytes and the EDC).
QByteArray mode2Sector(int lsn, const QByteArray& data, bool form2)
{
    QByteArray s(2352, '\0');
    for (int i = 1; i < 11; ++i)
        s[i] = static_cast<char>(0xFF);
    // Header addresses count from two seconds before sector 0, so lsn 0 is stamped 00:02:00 and
    // lsn 40 is 00:02:40.
    const int abs = lsn + 150;
    s[12] = bcd(abs / 4500);
    s[13] = bcd((abs / 75) % 60);
    s[14] = bcd(abs % 75);
    s[15] = 2;
    const char submode = form2 ? 0x20 : 0x08;
    // The four-byte subheader is stored twice, at 16 and at 20, so its submode byte appears at 18
    // and 22.
    s[18] = submode;
    s[22] = submode;
    // Replaces as many bytes as it inserts, so the sector stays 2352 bytes long. Data beyond the
    // form's capacity is cut off; shorter data leaves zeros behind it.
    s.replace(24, qMin(data.size(), form2 ? kForm2 : kForm1), data.left(form2 ? kForm2 : kForm1));
    return s;
}

} // namespace

QString writeVideoCd(const QString& dir, const QString& name, const QStringList& fileNames,
    const QList<QByteArray>& payloads, QList<QByteArray>* padded)
{
    const int fsSectors = 40;
    QList<int> starts;
    QList<int> counts;
    int next = fsSectors;
    for (const QByteArray& p : payloads) {
        starts << next;
        // Rounds up to whole Form 2 sectors: 5000 bytes need 3, so a first payload occupies
        // sectors 40 to 42 and the next starts at 43. An empty payload takes none.
        counts << (p.size() + kForm2 - 1) / kForm2;
        next += counts.last();
    }
    // A directory opens with records for itself (name 0) and its parent (name 1). File sizes count
    // 2048 bytes per sector although Form 2 holds 2324, so 3 sectors are listed as 6144. The
    // records must fit in 2048 bytes, as only sector 19 holds them, and fileNames must not
    // outnumber payloads.
    QByteArray mpegav;
    mpegav += dirRecord(QByteArray(1, '\0'), 19, kForm1, true);
    mpegav += dirRecord(QByteArray(1, '\1'), 18, kForm1, true);
    for (int i = 0; i < fileNames.size(); ++i)
        mpegav += dirRecord(fileNames.at(i).toLatin1() + ";1", starts.at(i), counts.at(i) * kForm1, false);
    QByteArray root;
    root += dirRecord(QByteArray(1, '\0'), 18, kForm1, true);
    root += dirRecord(QByteArray(1, '\1'), 18, kForm1, true);
    root += dirRecord("MPEGAV", 19, kForm1, true);
    QByteArray pvd(kForm1, '\0');
    pvd[0] = 1;
    pvd.replace(1, 5, "CD001");
    pvd[6] = 1;
    // The root record has a one-byte name and is exactly 34 bytes long, so the descriptor keeps
    // its size.
    pvd.replace(156, 34, dirRecord(QByteArray(1, '\0'), 18, kForm1, true));
    QByteArray term(kForm1, '\0');
    term[0] = static_cast<char>(0xFF);
    term.replace(1, 5, "CD001");

    QByteArray bin;
    // Volume descriptors start at sector 16 in ISO 9660. Sectors 18 and 19 must match the
    // positions given in the directory records above; the others stay empty.
    for (int lsn = 0; lsn < fsSectors; ++lsn) {
        QByteArray data;
        if (lsn == 16)
            data = pvd;
        else if (lsn == 17)
            data = term;
        else if (lsn == 18)
            data = root;
        else if (lsn == 19)
            data = mpegav;
        bin += mode2Sector(lsn, data, false);
    }
    QString cue = QStringLiteral("FILE \"%1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n").arg(name);
    for (int i = 0; i < payloads.size(); ++i) {
        QByteArray pad = payloads.at(i);
        // Appends nothing when the payload already fills its last sector.
        pad.append(QByteArray(counts.at(i) * kForm2 - pad.size(), '\0'));
        if (padded)
            *padded << pad;
        for (int k = 0; k < counts.at(i); ++k)
            bin += mode2Sector(starts.at(i) + k, pad.mid(k * kForm2, kForm2), true);
        // Track 1 is the file system, so payload 0 becomes track 2, at 00:00:40.
        cue += QStringLiteral("  TRACK %1 MODE2/2352\n    INDEX 01 %2\n")
                   .arg(i + 2, 2, 10, QLatin1Char('0'))
                   .arg(msf(starts.at(i)));
    }
    writeFile(dir + QLatin1Char('/') + name + QStringLiteral(".bin"), bin);
    const QString cuePath = dir + QLatin1Char('/') + name + QStringLiteral(".cue");
    writeFile(cuePath, cue.toUtf8());
    return cuePath;
}

QByteArray bigEndian32(quint32 v)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return out;
}

QByteArray bigEndian64(quint64 v)
{
    return bigEndian32(quint32(v >> 32)) + bigEndian32(quint32(v));
}

QByteArray nrgChunk(const char* tag, const QByteArray& data)
{
    return QByteArray(tag, 4) + bigEndian32(quint32(data.size())) + data;
}

QString writeNrgTable(const QString& dir, const QString& name, int sectors, const QByteArray& chunks, bool olderFooter)
{
    QByteArray audio;
    for (int s = 0; s < sectors; ++s)
        audio += sectorAudio(0, s);
    // The footer's offset is where the chunks begin, which equals the audio size because the audio
    // starts the file.
    const QByteArray footer = olderFooter ? QByteArray("NERO") + bigEndian32(quint32(audio.size()))
                                          : QByteArray("NER5") + bigEndian64(quint64(audio.size()));
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".nrg");
    return writeFile(path, audio + chunks + footer) ? path : QString();
}

QString writeNrg(const QString& dir, const QString& name, int sectors, qint64 tableBytes, bool olderFooter)
{
    const quint32 bytes = quint32(sectors) * kRaw;
    // The track list: start, length, mode 7 (audio), first sector, a reserved field.
    QByteArray table = olderFooter
        ? nrgChunk("ETNF", bigEndian32(0) + bigEndian32(bytes) + bigEndian32(7) + bigEndian32(0) + bigEndian32(0))
        : nrgChunk("ETN2", bigEndian64(0) + bigEndian64(bytes) + bigEndian32(7) + bigEndian32(0) + bigEndian64(0));
    table += nrgChunk("SINF", bigEndian32(1)) + nrgChunk("MTYP", bigEndian32(1));
    const QByteArray end = nrgChunk("END!", QByteArray());
    // What remains after the real chunks, the footer (8 or 12 bytes) and the padding chunk's own
    // 8-byte header. The newer form needs at least 64 + 8 + 12 + 8 = 92 bytes, so tableBytes = 100
    // gives 8 bytes of padding.
    const qint64 pad = tableBytes - table.size() - end.size() - (olderFooter ? 8 : 12) - 8;
    // A table too small for the fixed parts yields an empty path and no file; the upper bound
    // keeps pad within int.
    if (pad < 0 || pad > (qint64(1) << 30))
        return QString();
    return writeNrgTable(dir, name, sectors, table + nrgChunk("ZZZZ", QByteArray(int(pad), '\0')) + end, olderFooter);
}

} // namespace discimage
