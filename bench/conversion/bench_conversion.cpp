// SPDX-License-Identifier: GPL-3.0-or-later
// Times our converters against the ffmpeg command line on the same sources, in one run:
//   MP3+G (3 min): DecodeMp3Cdg::cdgtompeg1 + mp3towav  vs  ffmpeg CD+G -> MPEG-1 30 fps + MP3 -> WAV
//   MP4 (3 min, 640x360 25 fps H.264 + AAC): AvToMpgWav  vs  ffmpeg -> MPEG-1 25 fps + WAV
// ffmpeg is run twice: with its default threading and with one thread, as our converters use.
// Usage: bench_conversion [seconds]   (default 180)
#include "conversion/avtompgwav.h"
#include "conversion/decodemp3cdg.h"
#include "mediamaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace {

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

template<typename F> double timed(F&& f, bool* ok)
{
    QElapsedTimer t;
    t.start();
    *ok = f();
    return seconds(t);
}

void row(const char* what, double ours, double ffDefault, double ffSingle)
{
    std::printf("%-34s ours %7.2f s | ffmpeg %7.2f s (ratio %.2f) | ffmpeg -threads 1 %7.2f s (ratio %.2f)\n", what,
        ours, ffDefault, ours / ffDefault, ffSingle, ours / ffSingle);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    const int length = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 180;
    QTemporaryDir tmp;
    const QString d = tmp.path();
    std::printf("making %d s of media in %s ...\n", length, qPrintable(d));
    const QString len = QString::number(length);
    if (!tltest::writeCdg(d + "/song.cdg", length)
        || !tltest::runFfmpeg({"-f", "lavfi", "-i", "sine=f=440:d=" + len, "-f", "lavfi", "-i", "sine=f=660:d=" + len,
            "-filter_complex", "amerge=inputs=2", "-c:a", "libmp3lame", "-b:a", "128k", d + "/song.mp3"})
        || !tltest::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=" + len, "-f", "lavfi", "-i",
            "sine=d=" + len, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-b:v", "1500k", "-c:a",
            "aac", "-ac", "2", "-b:a", "128k", d + "/video.mp4"})) {
        std::fprintf(stderr, "cannot make the media\n");
        return 1;
    }
    bool ok = true, all = true;

    // MP3+G.
    const double oursCdg = timed(
        [&] {
            DecodeMp3Cdg c;
            return c.cdgtompeg1(d + "/song.cdg", d + "/o_v.mpg") && c.mp3towav(d + "/song.mp3", d + "/o_a.wav");
        },
        &ok);
    all &= ok;
    auto ffCdg = [&](bool single) {
        QStringList t = single ? QStringList {"-threads", "1"} : QStringList {};
        return tltest::runFfmpeg(t + QStringList {"-i", d + "/song.cdg"} + t
            + QStringList {"-i", d + "/song.mp3", "-map", "0:v", "-r", "30", "-c:v", "mpeg1video", "-b:v", "400k", "-g",
                "10", "-bf", "1"}
            + t + QStringList {"-f", "mpeg1video", d + "/f_v.mpg", "-map", "1:a", "-c:a", "pcm_s16le", d + "/f_a.wav"});
    };
    const double ffCdgDefault = timed([&] { return ffCdg(false); }, &ok);
    all &= ok;
    const double ffCdgSingle = timed([&] { return ffCdg(true); }, &ok);
    all &= ok;
    row("MP3+G song -> working pair", oursCdg, ffCdgDefault, ffCdgSingle);

    // MP4 video.
    const double oursVideo = timed(
        [&] {
            AvToMpgWav c;
            return c.convert(d + "/video.mp4", d + "/p_a.wav", d + "/p_v.mpg");
        },
        &ok);
    all &= ok;
    auto ffVideo = [&](bool single) {
        QStringList t = single ? QStringList {"-threads", "1"} : QStringList {};
        return tltest::runFfmpeg(t
            + QStringList {"-i", d + "/video.mp4", "-map", "0:v", "-r", "25", "-c:v", "mpeg1video", "-b:v", "1500k",
                "-g", "10", "-bf", "1"}
            + t
            + QStringList {
                "-f", "mpeg1video", d + "/g_v.mpg", "-map", "0:a", "-ac", "2", "-c:a", "pcm_s16le", d + "/g_a.wav"});
    };
    const double ffVideoDefault = timed([&] { return ffVideo(false); }, &ok);
    all &= ok;
    const double ffVideoSingle = timed([&] { return ffVideo(true); }, &ok);
    all &= ok;
    row("MP4 video -> working pair", oursVideo, ffVideoDefault, ffVideoSingle);

    std::printf("sizes: ours %lld + %lld bytes, ffmpeg %lld + %lld bytes (MP3+G video + audio)\n",
        QFileInfo(d + "/o_v.mpg").size(), QFileInfo(d + "/o_a.wav").size(), QFileInfo(d + "/f_v.mpg").size(),
        QFileInfo(d + "/f_a.wav").size());
    if (!all) {
        std::fprintf(stderr, "a conversion failed\n");
        return 1;
    }
    return 0;
}
