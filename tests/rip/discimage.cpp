#include "discimage.h"

#include <QFile>

namespace discimage {

namespace {

constexpr int kRaw = 2352;
constexpr int kSub = 96;

// The R-W interleave: symbol j of pack q is stored 24 * (j mod 8) bytes later, and the symbol
// pairs 1/18, 2/5, 3/23 trade places.
int swapSymbol(int j)
{
    switch (j) {
    case 1: return 18;
    case 18: return 1;
    case 2: return 5;
    case 5: return 2;
    case 3: return 23;
    case 23: return 3;
    default: return j;
    }
}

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
        const quint16 v = static_cast<quint16>((t + 1) * 7919 + s * 31 + i);
        out[i] = static_cast<char>(v & 0xFF);
        out[i + 1] = static_cast<char>(v >> 8);
    }
    return out;
}

QByteArray graphicsPack(int q)
{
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
    d.sub = QByteArray((total + 2) * kSub, '\0');
    QString cue = QStringLiteral("FILE \"%1.bin\" BINARY\n").arg(name);
    for (int t = 0; t < tracks.size(); ++t) {
        const Track& tr = tracks.at(t);
        cue += QStringLiteral("  TRACK %1 %2\n    INDEX 01 %3\n")
                   .arg(t + 1, 2, 10, QLatin1Char('0'))
                   .arg(tr.audio ? QStringLiteral("AUDIO") : QStringLiteral("MODE1/2352"))
                   .arg(msf(d.firstSector.at(t)));
        for (int s = 0; s < tr.sectors; ++s)
            d.bin += sectorAudio(t, s);
        QByteArray packs;
        if (tr.graphics) {
            const int base = d.firstSector.at(t) * kSub;
            for (int q = 0; q < tr.sectors * 4; ++q) {
                const QByteArray pack = graphicsPack(q);
                packs += pack;
                for (int j = 0; j < 24; ++j) {
                    const int at = base + 24 * (q + j % 8) + j;
                    if (at < d.sub.size())
                        d.sub[at] = static_cast<char>(pack.at(swapSymbol(j)) | 0xC0);
                }
            }
        }
        d.packs << packs;
    }
    d.sub.truncate(total * kSub);
    d.cuePath = dir + QLatin1Char('/') + name + QStringLiteral(".cue");
    writeFile(dir + QLatin1Char('/') + name + QStringLiteral(".bin"), d.bin);
    writeFile(d.cuePath, cue.toUtf8());
    writeFile(dir + QLatin1Char('/') + name + QStringLiteral(".sub96"), d.sub);
    return d;
}

} // namespace discimage
