// SPDX-License-Identifier: GPL-3.0-or-later
// Times our converters against the ffmpeg command line on the same sources, in one run:
//   MP3+G (3 min): DecodeMp3Cdg::cdgtompeg1 + mp3towav  vs  ffmpeg CD+G -> MPEG-1 30 fps + MP3 -> WAV
//   MP4 (3 min, 640x360 25 fps H.264 + AAC): AvToMpgWav  vs  ffmpeg -> MPEG-1 25 fps + WAV
// Two anchors: ffmpeg with one thread, and ffmpeg at its best thread setting for this work (the
// fastest wall time of 0 = its default, 1, 2, 4 and the machine's core count, chosen in the
// warm-up round; one thread may well be the best). Our side logs at ffmpeg's level (errors only). Each case runs a warm-up round and then three rounds; the order of the contenders turns
// by one each round, so none always runs on a warm or a cold cache. Every run writes fresh output
// files. Wall time and CPU time (ours: this process; ffmpeg: its child process) are reported as the
// minimum and the median of the three rounds, with our ratio to each anchor (below 1 = we are faster
// or cheaper).
// Usage: bench_conversion [seconds] [--ours [folder]]   (default 180; --ours converts each source
// once with our converters only and prints its wall and CPU time, no ffmpeg: a run to profile; a
// folder keeps the made media for the next such run)
#include "conversion/avtompgwav.h"
#include "conversion/decodemp3cdg.h"
#include "mediamaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Cost
{
    double wall = 0;
    double cpu = 0;
};

double cpuSeconds(int who)
{
    rusage u {};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs one contender; `child` says whether the work happens in a child process (ffmpeg).
Cost measure(const std::function<bool()>& f, bool child, bool* ok)
{
    const int who = child ? RUSAGE_CHILDREN : RUSAGE_SELF;
    const double c0 = cpuSeconds(who);
    QElapsedTimer t;
    t.start();
    *ok = f() && *ok;
    Cost c;
    c.wall = double(t.nsecsElapsed()) / 1e9;
    c.cpu = cpuSeconds(who) - c0;
    return c;
}

struct Series
{
    const char* name;
    std::vector<Cost> runs;
    double minWall() const
    {
        double m = 1e300;
        for (const Cost& c : runs)
            m = std::min(m, c.wall);
        return m;
    }
    double medianOf(double Cost::*field) const
    {
        std::vector<double> v;
        for (const Cost& c : runs)
            v.push_back(c.*field);
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double minOf(double Cost::*field) const
    {
        double m = 1e300;
        for (const Cost& c : runs)
            m = std::min(m, c.*field);
        return m;
    }
};

void table(const char* what, const Series& ours, const Series& single, const Series& best, int bestThreads)
{
    std::printf("\n%s (3 rounds; min / median)\n", what);
    std::printf("  %-28s %15s %15s\n", "contender", "wall s", "CPU s");
    for (const Series* s : {&ours, &single, &best})
        std::printf("  %-28s %7.2f / %5.2f %7.2f / %5.2f\n",
            s == &best ? qPrintable(QStringLiteral("ffmpeg best (-threads %1)").arg(bestThreads)) : s->name,
            s->minOf(&Cost::wall), s->medianOf(&Cost::wall), s->minOf(&Cost::cpu), s->medianOf(&Cost::cpu));
    std::printf("  ratio ours / ffmpeg -threads 1: wall %.2f, CPU %.2f (medians)\n",
        ours.medianOf(&Cost::wall) / single.medianOf(&Cost::wall),
        ours.medianOf(&Cost::cpu) / single.medianOf(&Cost::cpu));
    std::printf("  ratio ours / ffmpeg best:       wall %.2f, CPU %.2f (medians)\n",
        ours.medianOf(&Cost::wall) / best.medianOf(&Cost::wall), ours.medianOf(&Cost::cpu) / best.medianOf(&Cost::cpu));
}

// One case: our converter and an ffmpeg command taking a thread count (0 = ffmpeg's default).
bool g_oursOnly = false;

bool runCase(const char* what, const std::function<bool(int round)>& ours,
    const std::function<bool(int threads, int round)>& ffmpeg)
{
    bool ok = true;
    if (g_oursOnly) {
        const Cost c = measure([&] { return ours(0); }, false, &ok);
        std::printf("\n%s: ours once, wall %.2f s, CPU %.2f s\n", what, c.wall, c.cpu);
        return ok;
    }
    // Warm-up: every contender once, and the best thread setting for ffmpeg on this work.
    measure([&] { return ours(-1); }, false, &ok);
    const int cores = std::max(1, QThread::idealThreadCount());
    std::vector<int> settings {0, 1, 2, 4};
    if (cores > 4)
        settings.push_back(cores);
    int bestThreads = 0;
    double bestWall = 1e300;
    // Each setting twice, in turn, its faster run counting: one run on a busy machine misleads.
    std::vector<double> fastest(settings.size(), 1e300);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < settings.size(); ++i)
            fastest[i] = std::min(fastest[i], measure([&] { return ffmpeg(settings[i], -1); }, true, &ok).wall);
    }
    for (size_t i = 0; i < settings.size(); ++i) {
        if (fastest[i] < bestWall) {
            bestWall = fastest[i];
            bestThreads = settings[i];
        }
    }
    Series sOurs {"ours", {}}, sSingle {"ffmpeg -threads 1", {}}, sBest {"ffmpeg best", {}};
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 3; ++k) {
            switch ((k + round) % 3) {
            case 0:
                sOurs.runs.push_back(measure([&] { return ours(round); }, false, &ok));
                break;
            case 1:
                sSingle.runs.push_back(measure([&] { return ffmpeg(1, round); }, true, &ok));
                break;
            default:
                sBest.runs.push_back(measure([&] { return ffmpeg(bestThreads, round); }, true, &ok));
                break;
            }
        }
    }
    table(what, sOurs, sSingle, sBest, bestThreads);
    return ok;
}

QStringList threadArgs(int threads)
{
    return threads > 0 ? QStringList {"-threads", QString::number(threads)} : QStringList {};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    // The ffmpeg command line runs with -loglevel error: our converters log no more than that.
    av_log_set_level(AV_LOG_ERROR);
    const int length = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 180;
    g_oursOnly = argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("--ours");
    QTemporaryDir tmp;
    // With --ours, a folder named after it keeps the media between runs (made when missing).
    const QString kept = g_oursOnly && argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString d = kept.isEmpty() ? tmp.path() : kept;
    const QString len = QString::number(length);
    const bool have = !kept.isEmpty() && QFile::exists(d + "/song.cdg") && QFile::exists(d + "/song.mp3")
        && QFile::exists(d + "/video.mp4");
    if (!have)
        std::printf("making %d s of media in %s ...\n", length, qPrintable(d));
    if (!have
        && (!QDir().mkpath(d) || !tltest::writeCdg(d + "/song.cdg", length)
            || !tltest::runFfmpeg(
                {"-f", "lavfi", "-i", "sine=f=440:d=" + len, "-f", "lavfi", "-i", "sine=f=660:d=" + len,
                    "-filter_complex", "amerge=inputs=2", "-c:a", "libmp3lame", "-b:a", "128k", d + "/song.mp3"})
            || !tltest::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=" + len, "-f", "lavfi",
                "-i", "sine=d=" + len, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-b:v", "1500k",
                "-c:a", "aac", "-ac", "2", "-b:a", "128k", d + "/video.mp4"}))) {
        std::fprintf(stderr, "cannot make the media\n");
        return 1;
    }
    // Fresh output names per run, removed after it, so no run overwrites a file another left in cache.
    auto out = [&](const char* stem, const char* ext, int round) {
        return d + QStringLiteral("/%1_%2.%3").arg(QLatin1String(stem)).arg(round + 1).arg(QLatin1String(ext));
    };
    auto drop = [](const QStringList& files) {
        for (const QString& f : files)
            QFile::remove(f);
    };
    bool all = true;

    all &= runCase(
        "MP3+G song -> working pair",
        [&](int round) {
            const QString v = out("o_v", "mpg", round), a = out("o_a", "wav", round);
            DecodeMp3Cdg c;
            const bool ok = c.cdgtompeg1(d + "/song.cdg", v) && c.mp3towav(d + "/song.mp3", a);
            drop({v, a});
            return ok;
        },
        [&](int threads, int round) {
            const QString v = out("f_v", "mpg", round), a = out("f_a", "wav", round);
            const QStringList t = threadArgs(threads);
            const bool ok = tltest::runFfmpeg(t + QStringList {"-i", d + "/song.cdg"} + t
                + QStringList {"-i", d + "/song.mp3", "-map", "0:v", "-r", "30", "-c:v", "mpeg1video", "-b:v", "400k",
                    "-g", "10", "-bf", "1"}
                + t + QStringList {"-f", "mpeg1video", v, "-map", "1:a", "-c:a", "pcm_s16le", a});
            drop({v, a});
            return ok;
        });

    all &= runCase(
        "MP4 video -> working pair",
        [&](int round) {
            const QString v = out("p_v", "mpg", round), a = out("p_a", "wav", round);
            AvToMpgWav c;
            const bool ok = c.convert(d + "/video.mp4", a, v);
            drop({v, a});
            return ok;
        },
        [&](int threads, int round) {
            const QString v = out("g_v", "mpg", round), a = out("g_a", "wav", round);
            const QStringList t = threadArgs(threads);
            const bool ok = tltest::runFfmpeg(t
                + QStringList {"-i", d + "/video.mp4", "-map", "0:v", "-r", "25", "-c:v", "mpeg1video", "-b:v", "1500k",
                    "-g", "10", "-bf", "1"}
                + t + QStringList {"-f", "mpeg1video", v, "-map", "0:a", "-ac", "2", "-c:a", "pcm_s16le", a});
            drop({v, a});
            return ok;
        });

    if (!all) {
        std::fprintf(stderr, "a conversion failed\n");
        return 1;
    }
    return 0;
}
