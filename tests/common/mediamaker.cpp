// SPDX-License-Identifier: GPL-3.0-or-later
#include "mediamaker.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>

namespace tltest {

namespace {

bool runProcess(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

QByteArray cdgPack(int instruction, const QByteArray& data)
{
    QByteArray pack(24, '\0');
    pack[0] = 0x09;
    pack[1] = char(instruction & 0x3F);
    for (int i = 0; i < 16 && i < data.size(); ++i)
        pack[4 + i] = data[i];
    return pack;
}

QByteArray vlq(uint32_t n)
{
    QByteArray o(1, char(n & 0x7F));
    n >>= 7;
    while (n) {
        o.prepend(char(0x80 | (n & 0x7F)));
        n >>= 7;
    }
    return o;
}

void appendBe32(QByteArray& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.append(char((v >> s) & 0xFF));
}

} // namespace

bool runFfmpeg(const QStringList& args)
{
    return runProcess(
        QStringLiteral("ffmpeg"), QStringList {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
}

bool writeCdg(const QString& path, int seconds)
{
    QVector<QByteArray> packs(300 * seconds, QByteArray(24, '\0'));
    packs[0] = cdgPack(1, QByteArray("\0\0", 2)); // memory preset: colour 0
    packs[1] = cdgPack(2, QByteArray("\0", 1));   // border preset
    const int colours[8][3]
        = {{0, 0, 0}, {15, 0, 0}, {0, 15, 0}, {0, 0, 15}, {15, 15, 0}, {0, 15, 15}, {15, 0, 15}, {15, 15, 15}};
    QByteArray palette;
    for (const auto& c : colours) {
        palette.append(char(((c[0] << 2) | (c[1] >> 2)) & 0x3F));
        palette.append(char((((c[1] & 3) << 4) | c[2]) & 0x3F));
    }
    packs[2] = cdgPack(30, palette);
    for (int s = 0; s < seconds; ++s) {
        for (int row = 0; row < 18; ++row) {
            QByteArray tile;
            tile.append(char(0));
            tile.append(char(1 + s % 7));
            tile.append(char(row & 0x1F));
            tile.append(char((1 + s) & 0x3F));
            tile.append(QByteArray(12, char(0x3F)));
            packs[s * 300 + 10 + row] = cdgPack(6, tile);
        }
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray& p : packs)
        f.write(p);
    return true;
}

bool writeMidi(const QString& path)
{
    QByteArray ev;
    ev += vlq(0) + QByteArray("\xFF\x51\x03\x07\xA1\x20", 6); // 500000 us per quarter
    ev += vlq(0) + QByteArray("\xC0\x00", 2);
    const int notes[8] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int k = 0; k < 16; ++k) {
        const char n = char(notes[k % 8]);
        ev += vlq(0) + QByteArray("\x90", 1) + n + char(100);
        ev += vlq(480) + QByteArray("\x80", 1) + n + char(0);
    }
    ev += vlq(0) + QByteArray("\xFF\x2F\x00", 3);
    QByteArray file("MThd");
    appendBe32(file, 6);
    file += QByteArray("\x00\x00\x00\x01\x01\xE0", 6); // format 0, 1 track, 480 ticks per quarter
    file += "MTrk";
    appendBe32(file, uint32_t(ev.size()));
    file += ev;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(file) == file.size();
}

WavInfo readWav(const QString& path)
{
    WavInfo w;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return w;
    const QByteArray h = f.read(44);
    w.fileSize = f.size();
    if (h.size() < 44)
        return w;
    const auto* p = reinterpret_cast<const uchar*>(h.constData());
    w.riffSize = qFromLittleEndian<quint32>(p + 4);
    w.channels = qFromLittleEndian<quint16>(p + 22);
    w.sampleRate = int(qFromLittleEndian<quint32>(p + 24));
    w.byteRate = int(qFromLittleEndian<quint32>(p + 28));
    w.blockAlign = qFromLittleEndian<quint16>(p + 32);
    w.bits = qFromLittleEndian<quint16>(p + 34);
    w.dataSize = qFromLittleEndian<quint32>(p + 40);
    w.valid = h.mid(0, 4) == "RIFF" && h.mid(8, 4) == "WAVE" && h.mid(12, 4) == "fmt " && h.mid(36, 4) == "data"
        && qFromLittleEndian<quint32>(p + 16) == 16 && qFromLittleEndian<quint16>(p + 20) == 1 && w.bits == 16;
    return w;
}

QVector<int16_t> readWavSamples(const QString& path)
{
    QFile f(path);
    QVector<int16_t> s;
    if (!f.open(QIODevice::ReadOnly) || !f.seek(44))
        return s;
    const QByteArray d = f.readAll();
    s.resize(d.size() / 2);
    for (int i = 0; i < s.size(); ++i)
        s[i] = qFromLittleEndian<qint16>(d.constData() + 2 * i);
    return s;
}

IndexInfo readIndex(const QString& path)
{
    IndexInfo x;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return x;
    const QByteArray d = f.readAll();
    if (d.size() < 20 || (d.size() - 20) % 32 != 0)
        return x;
    const auto* p = reinterpret_cast<const uchar*>(d.constData());
    x.frameCount = qFromLittleEndian<quint32>(p);
    x.rateNum = qFromLittleEndian<qint32>(p + 4);
    x.rateDen = qFromLittleEndian<qint32>(p + 8);
    x.tbNum = qFromLittleEndian<qint32>(p + 12);
    x.tbDen = qFromLittleEndian<qint32>(p + 16);
    for (int off = 20; off + 32 <= d.size(); off += 32) {
        IndexRecord r;
        r.frameNumber = qFromLittleEndian<quint32>(p + off);
        r.isKey = p[off + 4];
        r.lastKeyFrame = qFromLittleEndian<quint32>(p + off + 8);
        r.dts = qFromLittleEndian<qint64>(p + off + 16);
        r.duration = qFromLittleEndian<qint32>(p + off + 24);
        x.records.append(r);
    }
    x.valid = true;
    return x;
}

VideoProbe probeVideo(const QString& path)
{
    VideoProbe v;
    QByteArray out;
    if (!runProcess(QStringLiteral("ffprobe"),
            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                "stream=codec_name,width,height,nb_read_frames", "-of", "json", path},
            &out))
        return v;
    const QJsonArray streams = QJsonDocument::fromJson(out).object().value("streams").toArray();
    if (streams.isEmpty())
        return v;
    const QJsonObject s = streams.first().toObject();
    v.codec = s.value("codec_name").toString();
    v.width = s.value("width").toInt();
    v.height = s.value("height").toInt();
    v.pictures = s.value("nb_read_frames").toString().toInt();
    return v;
}

QByteArray pictureRgb(const QString& path, int n, int* width, int* height)
{
    const VideoProbe v = probeVideo(path);
    if (v.width <= 0)
        return {};
    QByteArray out;
    if (!runProcess(QStringLiteral("ffmpeg"),
            {"-hide_banner", "-loglevel", "error", "-nostdin", "-i", path, "-vf",
                QStringLiteral("select=eq(n\\,%1)").arg(n), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                "-"},
            &out))
        return {};
    *width = v.width;
    *height = v.height;
    return out.size() == v.width * v.height * 3 ? out : QByteArray();
}

} // namespace tltest
