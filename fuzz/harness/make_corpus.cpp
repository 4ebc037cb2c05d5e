// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of every harness: one or a few valid files of each format, made by the
// program's own writers where it has one (playlists, frame index, WAV header, configuration
// file, preset lines, CD+G graphics) and as the program's readers expect them otherwise.
//   fuzz_make_corpus <folder>   writes <folder>/<harness>/seed-*
#include "base/configfile.h"
#include "conversion/base/wavfilewriter.h"
#include "conversion/cffvideoindexfile.h"
#include "equalizer/base/eqpresetstore.h"
#include "playlist/splfile.h"
#include "platform/wav/wavheader.h"

#include "cdgscreenwriter.h"

#include <JlCompress.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Fills the corpus tree below the folder named on the command line. Each generator function builds
// the bytes for one or more harnesses and hands them to put(), which makes the harness folder and
// writes the file; where a writer class saves to disk, its file goes into a temporary folder and
// comes back through slurp(). main() must set g_root before the first generator runs. A failure
// does not stop the run: it clears the shared g_ok, the remaining seeds are still attempted, and
// main() turns the flag into the exit code.
QString g_root;
bool g_ok = true;

// mkpath also makes missing parents and accepts a folder that already exists. If it fails, the
// failure shows when put() cannot open its file.
QString folder(const char* harness)
{
    const QString d = g_root + QLatin1Char('/') + QLatin1String(harness);
    QDir().mkpath(d);
    return d;
}

void put(const char* harness, const char* name, const QByteArray& bytes)
{
    QFile f(folder(harness) + QLatin1Char('/') + QLatin1String(name));
    // The tests run in this order and stop at the first failure. The flush is part of the check
    // because QFile buffers: a full disk may not show before it. Truncate keeps the tail of a
    // longer seed from an earlier run out of the new one.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
        std::fprintf(stderr, "cannot write %s/%s\n", harness, name);
        g_ok = false;
    }
}

// An unreadable file gives an empty array and clears g_ok; the caller still writes its seed, then
// empty, but the exit code reports it.
QByteArray slurp(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path.toLocal8Bit().constData());
        g_ok = false;
        return QByteArray();
    }
    return f.readAll();
}

// The drawing takes a detour through a file. The temporary folder is deleted when tmp goes out of
// scope, so the bytes are read into the return value before that.
QByteArray cdgPacks(double seconds, const char* text)
{
    QTemporaryDir tmp;
    CdgScreenWriter cdg(seconds);
    cdg.loadColours(0, {{0, 0, 0}, {15, 15, 15}, {15, 0, 0}, {0, 15, 0}, {0, 0, 15}, {15, 15, 0}, {0, 15, 15},
                          {15, 0, 15}});
    cdg.clear(0, 0);
    cdg.drawText(0.01, 8, 10, text, 1, 0);
    const QString path = tmp.path() + QStringLiteral("/x.cdg");
    if (!cdg.save(path.toStdString()))
        g_ok = false;
    return slurp(path);
}

// CD+G packs interleaved as the disc carries them: the inverse of the rip's de-interleave.
QByteArray interleave(const QByteArray& packs)
{
    // The offsets leave 24 different remainders modulo 24, so no two symbols of any packs land on
    // the same byte. A changed entry must keep that, or one symbol overwrites another.
    static const int offsets[24]
        = {0, 66, 125, 191, 100, 50, 150, 175, 8, 33, 58, 83, 108, 133, 158, 183, 16, 41, 25, 91, 116, 141, 166, 75};
    // A sector carries 96 bytes, four packs of 24. The last pack of sector s starts at byte 72 and
    // its farthest symbol moves by 191, to byte 263 counted from the start of s, which lies in
    // sector s + 2. Hence the two extra sectors and the loop bound.
    const int sectors = packs.size() / 96 + 2;
    QByteArray raw(sectors * 96, '\0');
    for (int s = 0; s + 2 < sectors; ++s)
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < 24; ++i) {
                // Example: symbol 3 of the first pack is read from byte 3 and written to byte 191,
                // the last byte of the second sector.
                const int from = s * 96 + p * 24 + i;
                const int to = s * 96 + p * 24 + offsets[i];
                if (from < packs.size() && to < raw.size())
                    raw[to] = packs.at(from);
            }
    return raw;
}

// A CD+G graphics pack: instruction and data symbols.
QByteArray cdgPack(int instruction, std::initializer_list<int> data)
{
    // Bytes 2 and 3 and the last four are the parity symbols of a CD+G pack and stay zero. Data
    // starts at byte 4 and has room for 16 symbols; a shorter list leaves the rest zero.
    QByteArray p(24, '\0');
    p[0] = 9;
    p[1] = char(instruction);
    int i = 4;
    for (int d : data)
        p[i++] = char(d);
    return p;
}

// Scrolls of every direction with offsets, a border preset, an XOR tile on the frame and the
// upper colours, after the text.
QByteArray cdgScrolls()
{
    QByteArray packs = cdgPacks(0.05, "HI");
    packs += cdgPack(2, {3});
    // A colour takes two symbols, so this sets the first two of the upper eight colours and makes
    // the other six black.
    packs += cdgPack(31, {0x3F, 0x3F, 0x10, 0x20});
    // Two colours, row 0, column 49, then the twelve pixel rows. That is the top right tile of the
    // 50 by 18 grid, so it lies in the border.
    packs += cdgPack(38, {1, 2, 0, 49, 0x3F, 0x21, 0x12, 0x0C, 0x0C, 0x12, 0x21, 0x3F, 0, 0x3F, 0, 0x3F});
    for (int h = 0; h < 3; ++h)
        for (int v = 0; v < 3; ++v) {
            // The direction goes into the upper bits and the pixel offset into the lower four. The
            // offsets run over 3, 4, 5 across and 3, 7, 11 down, ending at the largest that fit a
            // tile of 6 by 12 pixels.
            packs += cdgPack(20, {2, (h << 4) | (h + 3), (v << 4) | (v * 4 + 3)});
            // Here the offsets are 7 and 15, beyond the 5 and 11 a tile allows, so a reader meets
            // out-of-range values too.
            packs += cdgPack(24, {0, (h << 4) | 7, (v << 4) | 15});
        }
    packs += cdgPack(1, {0, 1});
    return packs;
}

void cdg()
{
    const QByteArray packs = cdgPacks(0.1, "HELLO");
    // One byte precedes the packs. The first two seeds hold the same drawing and differ in that
    // byte alone.
    put("fuzz_cdg_render", "seed-mp3g", QByteArray(1, '\0') + packs);
    put("fuzz_cdg_render", "seed-wmag", QByteArray(1, '\1') + packs);
    put("fuzz_cdg_render", "seed-scrolls", QByteArray(1, '\0') + cdgScrolls());
    put("fuzz_cdg_subchannel", "seed-graphics", interleave(cdgPacks(0.1, "SING")));
    // Five sectors of zeros: correctly sized subchannel data in which no pack carries the graphics
    // command 9.
    put("fuzz_cdg_subchannel", "seed-silence", QByteArray(5 * 96, '\0'));
}

void frameIndex()
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/v.idx");
    CffVideoIndexFile index;
    // Without an open index there is nothing to read back, so this seed is left out and the run
    // goes on.
    if (!index.openFile(path, true)) {
        g_ok = false;
        return;
    }
    const int frames = 12;
    uint32_t lastKey = 0;
    for (int n = 0; n < frames; ++n) {
        VIDEO_FRAME_IDX f;
        f.frameNumber = uint32_t(n);
        f.isKey = n % 5 == 0;
        f.lastKeyFrame = lastKey;
        // At 30000/1001 frames a second and a time base of 1/90000, one frame lasts 90000 x 1001 /
        // 30000 = 3003 ticks. This must agree with the header fields below.
        f.dts = n * 3003;
        f.duration = 3003;
        // Updated after the frame took the old value, so a key frame points to the key before it.
        // Numbers here count from 1 and 0 means none yet: frame 0 stores 0, frames 1 to 5 store 1,
        // frames 6 to 10 store 6 and frame 11 stores 11.
        if (f.isKey)
            lastKey = uint32_t(n + 1);
        // The call stands left of && so that the frame is written even after an earlier failure;
        // swapped, the first failure would skip all later writes.
        g_ok = index.write_frame(&f) && g_ok;
    }
    VIDEO_INDEX_HEADER h;
    h.frameCount = frames;
    h.frameRateNum = 30000;
    h.frameRateDen = 1001;
    h.timeBaseNum = 1;
    h.timeBaseDen = 90000;
    g_ok = index.write_header(&h) && g_ok;
    // Closed before slurp() opens the same path, so that nothing is still held back in the writer.
    index.closeFile();
    put("fuzz_frame_index", "seed-12-frames", slurp(path));
}

void wav()
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/w.wav");
    WavFileWriter writer;
    // Four stereo frames, 16 bytes, with both ends of the 16-bit range among them. A frame of two
    // 16-bit channels takes 4 bytes, hence 44100 * 4 below.
    const int16_t samples[8] = {0, 1000, -1000, 32767, -32768, 5, 6, 7};
    if (!writer.createFile(path, 2, 16, 44100, 44100 * 4) || !writer.pushData(samples, sizeof samples)
        || !writer.closeFile())
        g_ok = false;
    put("fuzz_wav_header", "seed-pcm16", slurp(path));
    tlwav::Format f;
    f.channels = 1;
    f.sampleRate = 48000;
    f.bitsPerSample = 32;
    f.sampleFormat = tlwav::SampleFormat::Float;
    // A header with a data size of 0 and no samples after it, so the seed consists of the header
    // alone.
    const tlwav::Header h = tlwav::makeHeader(f, tlwav::sizesForData(0));
    put("fuzz_wav_header", "seed-float-writing", QByteArray(reinterpret_cast<const char*>(h.data()), int(h.size())));
}

void zip()
{
    QTemporaryDir tmp;
    const QString mp3 = tmp.path() + QStringLiteral("/song.mp3");
    const QString cdgPath = tmp.path() + QStringLiteral("/song.cdg");
    QFile a(mp3), b(cdgPath);
    // The length is given because the literal contains zero bytes: without it QByteArray would
    // stop after the fourth byte. The 14 bytes are an empty ID3v2 tag of 10 and the 4 of an MPEG
    // frame header.
    if (!a.open(QIODevice::WriteOnly) || a.write(QByteArray("ID3\3\0\0\0\0\0\0\xff\xfb\x90\x64", 14)) != 14
        || !b.open(QIODevice::WriteOnly) || b.write(cdgPacks(0.05, "A")) <= 0)
        g_ok = false;
    // Both files are closed before compressing, since buffered bytes would otherwise be missing
    // from the archive.
    a.close();
    b.close();
    const QString z = tmp.path() + QStringLiteral("/k.zip");
    if (!JlCompress::compressFiles(z, {mp3, cdgPath}))
        g_ok = false;
    put("fuzz_karaoke_zip", "seed-pair", slurp(z));
    const QString one = tmp.path() + QStringLiteral("/one.zip");
    if (!JlCompress::compressFiles(one, {mp3}))
        g_ok = false;
    put("fuzz_karaoke_zip", "seed-mp3-only", slurp(one));
}

void playlists()
{
    QTemporaryDir tmp;
    const QString spl = tmp.path() + QStringLiteral("/l.spl");
    // The second name brings Cyrillic letters, an ampersand and quotation marks, so the writer has
    // to deal with characters outside ASCII and with markup characters.
    if (!SplFile::write(spl, {QStringLiteral("/music/One.mp3"), QStringLiteral("/music/Два & \"three\".cdg")}))
        g_ok = false;
    put("fuzz_spl", "seed-two", slurp(spl));

    put("fuzz_wpl", "seed-list",
        "<?wpl version=\"1.0\"?>\n<smil>\n  <head><meta name=\"Generator\" content=\"x\"/><title>Party</title></head>\n"
        "  <body>\n    <seq>\n      <media src=\"..\\Music\\One.mp3\"/>\n"
        "      <media src=\"C:\\Songs\\Two &amp; Three.mp3\" tid=\"{1}\"/>\n    </seq>\n  </body>\n</smil>\n");
    // Line ends are mixed on purpose of coverage: CRLF, bare LF and a last line with none. The
    // entries cover a plain path, a percent-encoded file URL and a web address.
    put("fuzz_m3u", "seed-list",
        "#EXTM3U\r\n#EXTINF:123,Artist - One\r\n/music/One.mp3\r\nfile:///music/Two%20Three.mp3\n"
        "http://example.invalid/x.mp3\nlast-without-end");
    // The tracks differ in the form of their file URL, with and without a host, and track 102 has
    // no name. The second playlist refers to them in reverse order, so list order and track order
    // can be told apart.
    put("fuzz_itunes_xml", "seed-library",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n\t<key>Major Version</key><integer>1</integer>\n"
        "\t<key>Tracks</key>\n\t<dict>\n"
        "\t\t<key>101</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>101</integer>\n"
        "\t\t\t<key>Name</key><string>One</string>\n"
        "\t\t\t<key>Location</key><string>file://localhost/Users/a/My%20Song.mp3</string>\n\t\t</dict>\n"
        "\t\t<key>102</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>102</integer>\n"
        "\t\t\t<key>Location</key><string>file:///Users/a/Two.m4a</string>\n\t\t</dict>\n"
        "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n"
        "\t\t<dict>\n\t\t\t<key>Name</key><string>Library</string>\n\t\t\t<key>Master</key><true/>\n"
        "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n"
        "\t\t\t\t<dict><key>Track ID</key><integer>101</integer></dict>\n\t\t\t</array>\n\t\t</dict>\n"
        "\t\t<dict>\n\t\t\t<key>Name</key><string>Karaoke night</string>\n"
        "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n"
        "\t\t\t\t<dict><key>Track ID</key><integer>102</integer></dict>\n"
        "\t\t\t\t<dict><key>Track ID</key><integer>101</integer></dict>\n\t\t\t</array>\n\t\t</dict>\n"
        "\t</array>\n</dict>\n</plist>\n");
}

void presets()
{
    // The default file up to its fourth library preset (the whole file is 27 KB: slow to mutate).
    const QString config = defaultConfigText(QStringLiteral("/data/Tunelance"));
    // The search text starts with a newline so that it matches only at the start of a line. The
    // cut drops that newline, and the one appended ends the last line again.
    put("fuzz_preset_lines", "seed-default-config",
        config.left(config.indexOf(QLatin1String("\nPreset4=1"))).toUtf8() + '\n');
    // Presets 12 and 13 of the library: built curves, "+" and "-".
    const int from = config.indexOf(QLatin1String("\nPreset12=1"));
    // The slice begins with the newline in front of Preset12, which puts the section heading on a
    // line of its own.
    put("fuzz_preset_lines", "seed-built-curves",
        "[EQProPresets]" + config.mid(from, config.indexOf(QLatin1String("\nPreset14=1")) - from).toUtf8() + '\n');
    TL_PRESET_DATA p;
    p.name = QStringLiteral("Mine ü");
    // Steps of 1.37 from -60 give every value its own number, mostly with a fraction: -60, -58.63,
    // -57.26 and so on.
    for (int i = 0; i < TL_PRESET_DATA::kValueCount; ++i)
        p.values[i] = -60.0 + i * 1.37;
    put("fuzz_preset_lines", "seed-one-line",
        ("[EQProPresets]\nPreset0=" + EQPresetStore::presetLine(p) + "\n").toUtf8());
}

void disc()
{
    QByteArray sectors(3 * 2352, '\0');
    // The pattern repeats every 256 bytes, and 2352 is no multiple of that, so the three sectors
    // start differently: with 0, 80 and 160 as unsigned bytes.
    for (int i = 0; i < sectors.size(); ++i)
        sectors[i] = char(i * 7);
    // Times are minutes:seconds:frames with one frame per sector. Track 1 takes sectors 0 and 1,
    // track 2 sector 2; the pregap is silence that the file does not hold.
    const QByteArray cue = "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
                           "  TRACK 02 AUDIO\n    PREGAP 00:00:01\n    INDEX 01 00:00:02\n";
    // Layout: a leading byte, the sheet, a zero byte, the sectors. The text has no zero of its
    // own, so the first one after the leading byte ends it. The single bytes are built as
    // QByteArray(1, ...) because a "\0" literal would add nothing.
    put("fuzz_disc_image", "seed-cue", QByteArray(1, '\0') + cue + QByteArray(1, '\0') + sectors);
    const QByteArray toc = "CD_DA\n\nTRACK AUDIO\nFILE \"disc.bin\" 0 00:00:02\n\n"
                           "TRACK AUDIO\nFILE \"disc.bin\" 00:00:02 00:00:01\n";
    const QByteArray tocText = "CD_DA\n\nCD_TEXT {\n  LANGUAGE_MAP {\n    0 : EN\n  }\n  LANGUAGE 0 {\n"
                               "    TITLE \"Disc\"\n  }\n}\n\nTRACK AUDIO\nCD_TEXT {\n  LANGUAGE 0 {\n"
                               "    TITLE \"One\"\n  }\n}\nFILE \"disc.bin\" 0 00:00:03\n";
    put("fuzz_disc_image", "seed-toc-cdtext", QByteArray(1, '\1') + tocText + QByteArray(1, '\0') + sectors);
    put("fuzz_disc_image", "seed-toc", QByteArray(1, '\1') + toc + QByteArray(1, '\0') + sectors);
    // An NRG image: the sectors, then its chunk table (a track list of one audio track, the
    // session count, the media type, the end) and the footer with the table's 64-bit offset.
    const auto bigEndian = [](quint64 v, int bytes) {
        QByteArray out(bytes, '\0');
        for (int i = 0; i < bytes; ++i)
            out[i] = char(v >> (8 * (bytes - 1 - i)));
        return out;
    };
    // The length field counts the data alone, not the 8 bytes of tag and length.
    const auto chunk = [&](const char* tag, const QByteArray& data) {
        return QByteArray(tag, 4) + bigEndian(quint64(data.size()), 4) + data;
    };
    // The track entry is 32 bytes long. Its first two fields are the offset 0 and the size 7056 of
    // the audio, which hold because the sectors open the image.
    const QByteArray nrgTable = chunk("ETN2",
                                    bigEndian(0, 8) + bigEndian(quint64(sectors.size()), 8) + bigEndian(7, 4)
                                        + bigEndian(0, 4) + bigEndian(0, 8))
        + chunk("SINF", bigEndian(1, 4)) + chunk("MTYP", bigEndian(1, 4)) + chunk("END!", QByteArray());
    // The table starts right behind the sectors, so their size, 7056, is its offset. It counts
    // from the start of the image, without the leading byte; anything put between sectors and
    // table would have to be added.
    put("fuzz_disc_image", "seed-nrg",
        QByteArray(1, '\2') + sectors + nrgTable + "NER5" + bigEndian(quint64(sectors.size()), 8));

    // The titles mix encodings: TTITLE1 has a UTF-8 letter, TTITLE2 a lone byte E9 that makes the
    // entry invalid as UTF-8. The e after it is written \x65 because a plain e would be read as
    // another digit of the hex escape.
    put("fuzz_cddb", "seed-entry",
        "# xmcd\n#\n# Track frame offsets:\n#\t150\n#\t300\n#\t525\n#\n# Disc length: 9 seconds\n#\n"
        "# Revision: 1\n# Submitted via: tunelance 1.0\n#\nDISCID=0a000903\nDTITLE=Artist / Karaoke Hits\n"
        "DYEAR=2001\nDGENRE=Karaoke\nTTITLE0=One\nTTITLE1=Tw\xc3\xb6\nTTITLE2=Thr\xe9\x65\nEXTD=\nEXTT0=\nEXTT1=\n"
        "EXTT2=\nPLAYORDER=\n");
}

void updater()
{
    put("fuzz_updater_version", "seed-newer", "1.0.0.21\n");
    // A leading space and a CRLF surround this one; the next has two parts and no line end.
    put("fuzz_updater_version", "seed-crlf", " 2.3.4.5\r\n");
    put("fuzz_updater_version", "seed-short", "1.0");
}

// Call sequences of the time-stretch library (the format of fuzz_kts_stream.cpp: a set-up of 6
// bytes, then operations of 3): the pitch at one end of its range at a reset and moved to the
// other, the time and formant factors walked likewise, in the program's two layouts and the
// band layouts, mono and stereo, planar and interleaved.
struct KtsCalls
{
    QByteArray bytes;
    // rate: one of the harness's usual rates (8000 .. 96000 Hz, see there); the default read-ahead.
    KtsCalls(int lambda, int quality, int flags, int rate)
    {
        const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
        int r = 0;
        // The search stops at index 8, so a rate missing from the list counts as 96000.
        while (r < 8 && rates[r] != rate)
            ++r;
        // KtsCalls(203, 303, kStereo, 44100) gives 3, 3, 1, 0xf0, 5, 0.
        for (int b : {lambda - 200, quality - 300, flags, 0xf0, r, 0})
            bytes.append(char(b));
    }
    // Keeps the low byte of each argument. Returning the object allows chains on a temporary,
    // which lives until the put() call around it has finished.
    KtsCalls& op(int code, int a, int b)
    {
        bytes.append(char(code));
        bytes.append(char(a));
        bytes.append(char(b));
        return *this;
    }
    // Factors: b % 8 picks 0.1, 10, 1, 0.1, 10, 0.5, 2, 1 (a < 64).
    KtsCalls& pitch(int edge) { return op(0, 0, edge); }
    KtsCalls& time(int edge) { return op(4, 0, edge); }
    KtsCalls& formant(int edge) { return op(7, 0, edge); }
    KtsCalls& reset(bool clear) { return op(9, clear ? 1 : 0, 0); }
    KtsCalls& process(int frames, int times = 1)
    {
        // The count is stored less one, high byte first: 441 becomes 1 and 0xb8, 4096 becomes 15
        // and 0xff. A count of 0 has no encoding here.
        for (int i = 0; i < times; ++i)
            op(11, (frames - 1) >> 8, (frames - 1) & 0xff);
        return *this;
    }
};

void kts()
{
    // Bit 0 selects stereo and bit 1 interleaved, so the values can be combined with |.
    enum { kMono = 0, kStereo = 1, kInterleaved = 2 };
    // Pitch 10 before the reset, 0.1 after eight blocks; the next seed goes the opposite way.
    put("fuzz_kts_stream", "seed-pitch-high-then-low",
        KtsCalls(203, 303, kStereo, 44100).pitch(1).reset(true).process(441, 8).pitch(0).process(441, 40).bytes);
    put("fuzz_kts_stream", "seed-hq-low-then-high",
        KtsCalls(200, 303, kStereo, 44100).pitch(0).reset(true).process(1024, 4).pitch(1).process(4096, 6).bytes);
    // The time factor goes 10, 0.1, 0.5, and the second reset passes clear as false.
    put("fuzz_kts_stream", "seed-time-walk",
        KtsCalls(205, 300, kMono | kInterleaved, 8000)
            .time(1).reset(true).process(700, 3).time(0).process(4096, 3).time(5).reset(false).process(33, 9)
            .bytes);
    put("fuzz_kts_stream", "seed-formant-walk",
        KtsCalls(201, 302, kStereo | kInterleaved, 96000)
            .formant(0).pitch(6).reset(true).process(2000, 3).formant(1).pitch(5).process(1, 5).process(4096, 2)
            .bytes);
    // Time 2 with pitch 0.5, then both swapped to their inverses between blocks without a reset.
    put("fuzz_kts_stream", "seed-compact-change",
        KtsCalls(202, 301, kStereo, 48000).time(6).pitch(5).reset(true).process(1024, 6).pitch(6).time(5)
            .process(1024, 6).bytes);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    cdg();
    frameIndex();
    wav();
    zip();
    playlists();
    presets();
    disc();
    updater();
    kts();
    // 0 means every seed was written, 1 that something failed, and 2 above is wrong usage.
    return g_ok ? 0 : 1;
}
