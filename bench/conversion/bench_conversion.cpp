// SPDX-License-Identifier: GPL-3.0-or-later
// Times what the user waits for when a song opens, against the ffmpeg command line doing the same
// work, in one run:
//   MP3+G (3 min): the open of song.mp3 (its song.cdg beside it) to the finished working pair,
//     vs ffmpeg CD+G -> MPEG-1 30 fps + MP3 -> WAV
//   MP4 (3 min, 1280x720 25 fps H.264 + AAC): the open of video.mp4 to the finished working pair,
//     vs ffmpeg -> MPEG-1 25 fps at the bit rate our converter takes + 16-bit stereo WAV
// Our side is the program's own road: a NativeFormatBuilderWorker on a thread of its own, as the
// open of a file starts it, timed from the thread's start until the pair's report reaches this
// (the GUI) thread. ffmpeg runs at -threads 1, at its own thread choice (no -threads), and at every
// thread count from 2 to the machine's cores; its best is the one of the lowest median wall time.
// After a warm-up (one run of ours and of ffmpeg at its own choice), every round runs every
// contender once, the order turned by one each round, so none always runs on a warm or a cold
// cache or next to the same neighbour. Every run writes fresh files, removed after it. Wall time
// and CPU time (ours: this process; ffmpeg: its child process) are reported as the median and the
// range of the rounds, with our ratios: wall to ffmpeg's best, CPU to ffmpeg at one thread (below
// 1 = we are faster or cheaper). Our side logs at ffmpeg's level (errors only).
// Usage: bench_conversion [seconds] [--rounds n] [--media folder] [--ours [folder]] [--video]
// (default 180 s, 3 rounds; --ours opens each source once through our road only and prints its
// wall and CPU time, no ffmpeg: a run to profile; a folder keeps the made media for the next run;
// --video times the MP4 case only)
#include "conversion/cffvideoindexfile.h"
#include "conversion/ffsource.h"
#include "conversion/nativeformatbuilderworker.h"
#include "mediamaker.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

extern "C" {
#include <libavformat/avformat.h>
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
    QString name;
    int threads = 0; // ffmpeg's -threads (0: its own choice); -1 for ours
    std::vector<Cost> runs;
    std::vector<double> values(double Cost::*field) const
    {
        std::vector<double> v;
        for (const Cost& c : runs)
            v.push_back(c.*field);
        std::sort(v.begin(), v.end());
        return v;
    }
    double median(double Cost::*field) const
    {
        const std::vector<double> v = values(field);
        if (v.empty())
            return 0;
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    QString cell(double Cost::*field) const
    {
        const std::vector<double> v = values(field);
        return v.empty() ? QString()
                         : QString::asprintf("%6.2f [%5.2f-%5.2f]", median(field), v.front(), v.back());
    }
};

void table(const char* what, int rounds, const std::vector<Series>& all)
{
    // all[0] is ours, all[1] ffmpeg at one thread.
    const Series* best = &all[1];
    for (const Series& s : all) {
        if (s.threads >= 0 && s.median(&Cost::wall) < best->median(&Cost::wall))
            best = &s;
    }
    const double single = all[1].median(&Cost::cpu);
    std::printf("\n%s (%d rounds; median [min-max])\n", what, rounds);
    std::printf("  %-20s %-22s %-22s %10s %14s\n", "contender", "wall s", "CPU s", "wall/best", "CPU/ffmpeg -t1");
    for (const Series& s : all)
        std::printf("  %-20s %-22s %-22s %10.2f %14.2f%s\n", qPrintable(s.name), qPrintable(s.cell(&Cost::wall)),
            qPrintable(s.cell(&Cost::cpu)), s.median(&Cost::wall) / best->median(&Cost::wall),
            s.median(&Cost::cpu) / single, &s == best ? "  <- ffmpeg's best" : "");
    std::printf("  ours / ffmpeg's best (%s): wall %.2f; ours / ffmpeg -threads 1: CPU %.2f (medians)\n",
        qPrintable(best->name), all[0].median(&Cost::wall) / best->median(&Cost::wall),
        all[0].median(&Cost::cpu) / single);
}

// Opens path the way the program does, on a thread of its own, and waits on this thread's event
// loop for the pair; its working files are removed afterwards. False on an error report.
bool openAsTheProgram(const QString& path)
{
    auto* worker = new NativeFormatBuilderWorker(path);
    QThread thread;
    QEventLoop loop;
    bool ok = false;
    QStringList made;
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(&thread, &QThread::started, worker, &NativeFormatBuilderWorker::onStartThread);
    QObject::connect(
        worker, &NativeFormatBuilderWorker::sigTempFilesReady, &loop, [&](const QString& a, const QString& v) {
            ok = QFile::exists(a) && (v.isEmpty() || QFile::exists(v));
            made << a;
            if (!v.isEmpty())
                made << v << CffVideoIndexFile::indexPathFor(v);
            loop.quit();
        });
    QObject::connect(worker, &NativeFormatBuilderWorker::sigErrorOpeningFile, &loop, [&](int, const QString& text) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(text));
        loop.quit();
    });
    thread.start();
    loop.exec();
    thread.quit();
    thread.wait();
    for (const QString& f : made)
        QFile::remove(f);
    return ok;
}

bool g_oursOnly = false;
bool g_videoOnly = false;
int g_rounds = 3;

// One case: our road and an ffmpeg command taking a thread count (0 = ffmpeg's own choice).
bool runCase(const char* what, const std::function<bool()>& ours, const std::function<bool(int threads, int run)>& ffmpeg)
{
    bool ok = true;
    if (g_oursOnly) {
        const Cost c = measure(ours, false, &ok);
        std::printf("\n%s: ours once, wall %.2f s, CPU %.2f s\n", what, c.wall, c.cpu);
        return ok;
    }
    std::vector<Series> all;
    all.push_back({QStringLiteral("ours"), -1, {}});
    all.push_back({QStringLiteral("ffmpeg -threads 1"), 1, {}});
    all.push_back({QStringLiteral("ffmpeg (own choice)"), 0, {}});
    const int cores = std::max(1, QThread::idealThreadCount());
    for (int t = 2; t <= cores; ++t)
        all.push_back({QStringLiteral("ffmpeg -threads %1").arg(t), t, {}});
    int run = 0;
    auto runOne = [&](const Series& s) {
        return s.threads < 0 ? measure(ours, false, &ok) : measure([&] { return ffmpeg(s.threads, run++); }, true, &ok);
    };
    // Warm-up: the source in the cache, the libraries loaded.
    runOne(all[0]);
    runOne(all[2]);
    const size_t n = all.size();
    for (int round = 0; round < g_rounds; ++round) {
        for (size_t k = 0; k < n; ++k) {
            Series& s = all[(k + size_t(round)) % n];
            s.runs.push_back(runOne(s));
        }
    }
    table(what, g_rounds, all);
    return ok;
}

QStringList threadArgs(int threads)
{
    return threads > 0 ? QStringList {"-threads", QString::number(threads)} : QStringList {};
}

// The bit rate our converter encodes the video of path at.
int64_t encoderBitRate(const QString& path)
{
    FfSource source;
    QString error;
    if (!source.open(path, &error))
        return 0;
    AVCodecContext* decoder = nullptr;
    int index = -1;
    if (source.openDecoder(AVMEDIA_TYPE_VIDEO, &decoder, &index, &error) != 0)
        return 0;
    avcodec_free_context(&decoder);
    return FfSource::encoderBitRate(source.stream(index));
}

} // namespace

int main(int argc, char** argv)
{
    // The working files go to a private home, removed at exit.
    tltest::isolateEnvironment();
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    // The ffmpeg command line runs with -loglevel error: our converters log no more than that.
    av_log_set_level(AV_LOG_ERROR);
    const QStringList args = app.arguments();
    int length = 180;
    QString kept;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--ours")) {
            g_oursOnly = true;
            if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                kept = args[++i];
        } else if (args[i] == QLatin1String("--video")) {
            g_videoOnly = true;
        } else if (args[i] == QLatin1String("--media") && i + 1 < args.size()) {
            kept = args[++i];
        } else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size()) {
            g_rounds = std::max(1, args[++i].toInt());
        } else if (args[i].toInt() > 0) {
            length = args[i].toInt();
        } else {
            std::fprintf(stderr,
                "usage: bench_conversion [seconds] [--rounds n] [--media folder] [--ours [folder]] [--video]\n");
            return 2;
        }
    }
    QTemporaryDir tmp;
    // A folder named after --media or --ours keeps the media between runs (made when missing).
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
            || !tltest::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=" + len, "-f",
                "lavfi", "-i", "sine=d=" + len, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-b:v",
                "3000k", "-c:a", "aac", "-ac", "2", "-b:a", "128k", d + "/video.mp4"}))) {
        std::fprintf(stderr, "cannot make the media\n");
        return 1;
    }
    const int64_t videoRate = encoderBitRate(d + "/video.mp4");
    if (videoRate <= 0) {
        std::fprintf(stderr, "cannot read the video's bit rate\n");
        return 1;
    }
    // Fresh output names per run, removed after it, so no run overwrites a file another left in cache.
    auto out = [&](const char* stem, const char* ext, int run) {
        return d + QStringLiteral("/%1_%2.%3").arg(QLatin1String(stem)).arg(run).arg(QLatin1String(ext));
    };
    auto drop = [](const QStringList& files) {
        for (const QString& f : files)
            QFile::remove(f);
    };
    bool all = true;

    all &= g_videoOnly || runCase(
        "MP3+G song: open to working pair", [&] { return openAsTheProgram(d + "/song.mp3"); },
        [&](int threads, int run) {
            const QString v = out("f_v", "mpg", run), a = out("f_a", "wav", run);
            const QStringList t = threadArgs(threads);
            const bool ok = tltest::runFfmpeg(t + QStringList {"-i", d + "/song.cdg"} + t
                + QStringList {"-i", d + "/song.mp3", "-map", "0:v", "-r", "30", "-c:v", "mpeg1video", "-b:v", "400k",
                    "-g", "10", "-bf", "1"}
                + t + QStringList {"-f", "mpeg1video", v, "-map", "1:a", "-c:a", "pcm_s16le", a});
            drop({v, a});
            return ok;
        });

    all &= runCase(
        "MP4 video (1280x720 H.264 + AAC): open to working pair", [&] { return openAsTheProgram(d + "/video.mp4"); },
        [&](int threads, int run) {
            const QString v = out("g_v", "mpg", run), a = out("g_a", "wav", run);
            const QStringList t = threadArgs(threads);
            const bool ok = tltest::runFfmpeg(t
                + QStringList {"-i", d + "/video.mp4", "-map", "0:v", "-r", "25", "-c:v", "mpeg1video", "-b:v",
                    QString::number(videoRate), "-g", "10", "-bf", "1"}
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
