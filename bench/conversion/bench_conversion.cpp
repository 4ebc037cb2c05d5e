// SPDX-License-Identifier: GPL-3.0-or-later
// Times what the user waits for when a song opens, against the ffmpeg command line doing the same
// work, in one run:
//   MP3+G (3 min): the open of song.mp3 (its song.cdg beside it) to the finished working pair,
//     vs ffmpeg CD+G -> MPEG-1 30 fps + MP3 -> WAV
//   MP4 (3 min, 1280x720 25 fps H.264 at 2.5 Mbit/s of a test pattern with light noise, AAC
//     128 kbit/s): the open of video.mp4 to the finished working pair,
//     vs ffmpeg -> MPEG-1 25 fps at the bit rate our converter takes + 16-bit stereo WAV
// Ours is measured two ways:
//   launched   the program started as a user starts it, with the song as its argument, timed from
//              the start of the process until its window's title names the song (the player has
//              opened the pair: the song is playable), with the program's own processor time then;
//              also when its window was mapped and when the conversion began its working files
//              (launchedsong.h). Needs an X display: run_bench_conversion.sh starts one.
//   in-process a NativeFormatBuilderWorker on a thread of this process, as the open of a file
//              starts it, from the thread's start until the pair's report reaches this thread: the
//              converter alone, without the start of the program or the hand-over to the player.
// ffmpeg runs at -threads 1, at its own thread choice (no -threads), and at every thread count from
// 2 to the machine's cores; its best is the one of the lowest median wall time.
// After a warm-up (one run of each of ours and of ffmpeg at its own choice), every round runs every
// contender once, the order turned by one each round, so none always runs on a warm or a cold
// cache or next to the same neighbour. Every run writes fresh files, removed after it. Wall time
// and CPU time (ours: the program or this process; ffmpeg: its child process) are reported as the
// median and the range of the rounds, with the ratios: wall to ffmpeg's best, CPU to ffmpeg at one
// thread (below 1 = we are faster or cheaper); the launched program's peak resident memory at its
// title against ffmpeg's over its whole run. The in-process side logs at ffmpeg's level (errors
// only). The machine's load average is printed before and after: on a shared machine, repeat.
// Usage: bench_conversion [seconds] [--rounds n] [--media folder] [--ours [folder]] [--video]
//                         [--no-launch] [--before program]
// (default 180 s, 3 rounds; --ours opens each source once through our roads only and prints their
// wall and CPU time, no ffmpeg: a run to profile; a folder keeps the made media for the next run;
// --video times the MP4 case only; --no-launch leaves out the launched program, e.g. without X;
// --before launches a second build of the program in the same rounds, e.g. the one before a change)
#include "conversion/cffvideoindexfile.h"
#include "conversion/ffsource.h"
#include "conversion/nativeformatbuilderworker.h"
#include "launchedsong.h"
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
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Cost
{
    double wall = 0;
    double cpu = 0;
    // The launched program only: when its window was mapped and when its conversion began.
    double mapped = -1;
    double converts = -1;
    double written = -1;
    // Peak resident memory in MB: the launched program's at its title, ffmpeg's over its run.
    double peakMb = -1;
};

double cpuSeconds(int who)
{
    rusage u {};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The peak resident memory of the last ffmpeg run, in MB.
double g_ffmpegPeakMb = -1;

// Runs ffmpeg as the test helpers do (quiet, no input, overwriting), and keeps its peak resident
// memory in g_ffmpegPeakMb.
bool runFfmpegMeasured(const QStringList& args)
{
    g_ffmpegPeakMb = -1;
    QList<QByteArray> words {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    for (const QString& a : args)
        words.append(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    g_ffmpegPeakMb = double(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    if (child)
        c.peakMb = g_ffmpegPeakMb;
    return c;
}

enum class Road { Launched, InProcess, Ffmpeg };

struct Series
{
    QString name;
    Road road = Road::Ffmpeg;
    int threads = 0; // ffmpeg's -threads (0: its own choice)
    QString program; // the launched program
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
        return v.empty() ? QString() : QString::asprintf("%6.2f [%5.2f-%5.2f]", median(field), v.front(), v.back());
    }
};

void printLoad(const char* when)
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.1f %.1f %.1f (%d cores)\n", when, load[0], load[1], load[2],
            QThread::idealThreadCount());
}

void table(const char* what, int rounds, const std::vector<Series>& all)
{
    const Series* single = nullptr;
    const Series* best = nullptr;
    for (const Series& s : all) {
        if (s.road != Road::Ffmpeg)
            continue;
        if (s.threads == 1)
            single = &s;
        if (!best || s.median(&Cost::wall) < best->median(&Cost::wall))
            best = &s;
    }
    if (!single || !best)
        return;
    const double singleCpu = single->median(&Cost::cpu);
    std::printf("\n%s (%d rounds; median [min-max])\n", what, rounds);
    std::printf("  %-24s %-22s %-22s %10s %14s\n", "contender", "wall s", "CPU s", "wall/best", "CPU/ffmpeg -t1");
    for (const Series& s : all)
        std::printf("  %-24s %-22s %-22s %10.2f %14.2f%s\n", qPrintable(s.name), qPrintable(s.cell(&Cost::wall)),
            qPrintable(s.cell(&Cost::cpu)), s.median(&Cost::wall) / best->median(&Cost::wall),
            s.median(&Cost::cpu) / singleCpu, &s == best ? "  <- ffmpeg's best" : "");
    for (const Series& s : all) {
        if (s.road == Road::Ffmpeg)
            continue;
        std::printf("  %s / ffmpeg's best (%s): wall %.2f; / ffmpeg -threads 1: CPU %.2f (medians)\n",
            qPrintable(s.name), qPrintable(best->name), s.median(&Cost::wall) / best->median(&Cost::wall),
            s.median(&Cost::cpu) / singleCpu);
        if (s.road == Road::Launched)
            std::printf("    peak memory %s MB; ffmpeg -threads 1 %s MB, %s %s MB; ratio to ffmpeg's best %.2f\n",
                qPrintable(s.cell(&Cost::peakMb)), qPrintable(single->cell(&Cost::peakMb)), qPrintable(best->name),
                qPrintable(best->cell(&Cost::peakMb)), s.median(&Cost::peakMb) / best->median(&Cost::peakMb));
        if (s.road == Road::Launched)
            std::printf("    launched: window mapped %s s, conversion begun %s s, pair written %s s, title names the "
                        "song %s s\n",
                qPrintable(s.cell(&Cost::mapped)), qPrintable(s.cell(&Cost::converts)),
                qPrintable(s.cell(&Cost::written)), qPrintable(s.cell(&Cost::wall)));
    }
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
bool g_launch = true;
int g_rounds = 3;
SongLauncher* g_launcher = nullptr;
QString g_launchHome;
// A second build of the program to launch beside this one (--before), e.g. the one before a change.
QString g_before;

LaunchTimes g_lastLaunch;

// Where the launched program's processor time went, by thread, in its last run.
void printThreads()
{
    if (!g_lastLaunch.ok)
        return;
    double named = 0;
    std::printf("    last launched run, CPU s by thread at the title:");
    for (const auto& t : g_lastLaunch.threadCpuS) {
        std::printf(" %s %.2f;", t.first.c_str(), t.second);
        named += t.second;
    }
    std::printf(" threads ended before %.2f\n", g_lastLaunch.cpuS - named);
}

// Starts program with path and waits until its window names the song.
Cost launchOnce(const QString& program, const QString& path, bool* ok)
{
    const LaunchTimes t = g_launcher->open(program.toStdString(), path.toStdString(), g_launchHome.toStdString(), 600);
    if (program == QLatin1String(TL_PROGRAM))
        g_lastLaunch = t;
    if (!t.ok) {
        std::fprintf(stderr, "the launched program did not name %s in its title (its output: %s/launch.log)\n",
            qPrintable(path), qPrintable(g_launchHome));
        *ok = false;
    }
    Cost c;
    c.wall = t.titledS;
    c.cpu = t.cpuS;
    c.mapped = t.mappedS;
    c.converts = t.convertsS;
    c.written = t.writtenS;
    c.peakMb = t.peakMb;
    return c;
}

// One case: our roads (the launched program with the file, and the worker in this process) and an
// ffmpeg command taking a thread count (0 = ffmpeg's own choice).
bool runCase(const char* what, const QString& file, const std::function<bool()>& ours,
    const std::function<bool(int threads, int run)>& ffmpeg)
{
    bool ok = true;
    std::vector<Series> all;
    if (g_launch) {
        all.push_back({QStringLiteral("ours, launched"), Road::Launched, -1, QStringLiteral(TL_PROGRAM), {}});
        if (!g_before.isEmpty())
            all.push_back({QStringLiteral("before, launched"), Road::Launched, -1, g_before, {}});
    }
    all.push_back({QStringLiteral("ours, in-process"), Road::InProcess, -1, {}, {}});
    if (g_oursOnly) {
        for (Series& s : all) {
            const Cost c = s.road == Road::Launched ? launchOnce(s.program, file, &ok) : measure(ours, false, &ok);
            std::printf("\n%s: %s once, wall %.2f s, CPU %.2f s\n", what, qPrintable(s.name), c.wall, c.cpu);
            if (s.road == Road::Launched) {
                std::printf("  window mapped %.2f s, conversion begun %.2f s, pair written %.2f s\n", c.mapped,
                    c.converts, c.written);
                printThreads();
            }
        }
        return ok;
    }
    all.push_back({QStringLiteral("ffmpeg -threads 1"), Road::Ffmpeg, 1, {}, {}});
    all.push_back({QStringLiteral("ffmpeg (own choice)"), Road::Ffmpeg, 0, {}, {}});
    const int cores = std::max(1, QThread::idealThreadCount());
    for (int t = 2; t <= cores; ++t)
        all.push_back({QStringLiteral("ffmpeg -threads %1").arg(t), Road::Ffmpeg, t, {}, {}});
    int run = 0;
    auto runOne = [&](const Series& s) {
        switch (s.road) {
        case Road::Launched:
            return launchOnce(s.program, file, &ok);
        case Road::InProcess:
            return measure(ours, false, &ok);
        case Road::Ffmpeg:
            break;
        }
        return measure([&] { return ffmpeg(s.threads, run++); }, true, &ok);
    };
    // Warm-up: the source in the cache, the libraries loaded, the program's settings written.
    for (const Series& s : all) {
        if (s.road != Road::Ffmpeg || s.threads == 0)
            runOne(s);
    }
    const size_t n = all.size();
    for (int round = 0; round < g_rounds; ++round) {
        for (size_t k = 0; k < n; ++k) {
            Series& s = all[(k + size_t(round)) % n];
            s.runs.push_back(runOne(s));
        }
    }
    table(what, g_rounds, all);
    if (g_launch)
        printThreads();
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
        } else if (args[i] == QLatin1String("--no-launch")) {
            g_launch = false;
        } else if (args[i] == QLatin1String("--before") && i + 1 < args.size()) {
            g_before = args[++i];
        } else if (args[i] == QLatin1String("--media") && i + 1 < args.size()) {
            kept = args[++i];
        } else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size()) {
            g_rounds = std::max(1, args[++i].toInt());
        } else if (args[i].toInt() > 0) {
            length = args[i].toInt();
        } else {
            std::fprintf(stderr,
                "usage: bench_conversion [seconds] [--rounds n] [--media folder] [--ours [folder]] [--video] "
                "[--no-launch] [--before program]\n");
            return 2;
        }
    }
    QTemporaryDir tmp;
    // A folder named after --media or --ours keeps the media between runs (made when missing).
    const QString d = kept.isEmpty() ? tmp.path() : kept;
    const QString len = QString::number(length);
    // The video: a test pattern with light noise over it, so that neither side decodes or encodes
    // flat pictures, at the bit rate of a downloaded clip.
    const QString video = d + "/clip720.mp4";
    // Each file is made when missing (a kept folder may hold some of them already).
    auto missing = [&](const QString& f) {
        if (!kept.isEmpty() && QFile::exists(f))
            return false;
        std::printf("making %s (%d s) ...\n", qPrintable(f), length);
        std::fflush(stdout);
        return true;
    };
    if (!QDir().mkpath(d) || (missing(d + "/song.cdg") && !tltest::writeCdg(d + "/song.cdg", length))
        || (missing(d + "/song.mp3")
            && !tltest::runFfmpeg(
                {"-f", "lavfi", "-i", "sine=f=440:d=" + len, "-f", "lavfi", "-i", "sine=f=660:d=" + len,
                    "-filter_complex", "amerge=inputs=2", "-c:a", "libmp3lame", "-b:a", "128k", d + "/song.mp3"}))
        || (missing(video)
            && !tltest::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=" + len, "-f", "lavfi",
                "-i", "sine=f=440:d=" + len, "-f", "lavfi", "-i", "sine=f=660:d=" + len, "-filter_complex",
                "[0:v]noise=alls=8:allf=t+u[v];[1:a][2:a]amerge=inputs=2[a]", "-map", "[v]", "-map", "[a]", "-c:v",
                "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-b:v", "2500k", "-maxrate", "2500k",
                "-bufsize", "5000k", "-c:a", "aac", "-b:a", "128k", video}))) {
        std::fprintf(stderr, "cannot make the media\n");
        return 1;
    }
    const int64_t videoRate = encoderBitRate(video);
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
    // The launched program keeps one home for the whole run, as a user's does.
    SongLauncher launcher;
    if (g_launch && !launcher.ready()) {
        std::fprintf(stderr,
            "no X display for the launched program (set DISPLAY, use run_bench_conversion.sh, or "
            "give --no-launch)\n");
        return 1;
    }
    g_launcher = &launcher;
    g_launchHome = tmp.path() + "/home";
    QDir().mkpath(g_launchHome);
    printLoad("before");
    bool all = true;

    all &= g_videoOnly
        || runCase(
            "MP3+G song: open to playable song", d + "/song.mp3", [&] { return openAsTheProgram(d + "/song.mp3"); },
            [&](int threads, int run) {
                const QString v = out("f_v", "mpg", run), a = out("f_a", "wav", run);
                const QStringList t = threadArgs(threads);
                const bool ok = runFfmpegMeasured(t + QStringList {"-i", d + "/song.cdg"} + t
                    + QStringList {"-i", d + "/song.mp3", "-map", "0:v", "-r", "30", "-c:v", "mpeg1video", "-b:v",
                        "400k", "-g", "10", "-bf", "1"}
                    + t + QStringList {"-f", "mpeg1video", v, "-map", "1:a", "-c:a", "pcm_s16le", a});
                drop({v, a});
                return ok;
            });

    all &= runCase(
        "MP4 video (1280x720 H.264 + AAC): open to playable song", video, [&] { return openAsTheProgram(video); },
        [&](int threads, int run) {
            const QString v = out("g_v", "mpg", run), a = out("g_a", "wav", run);
            const QStringList t = threadArgs(threads);
            const bool ok = runFfmpegMeasured(t
                + QStringList {"-i", video, "-map", "0:v", "-r", "25", "-c:v", "mpeg1video", "-b:v",
                    QString::number(videoRate), "-g", "10", "-bf", "1"}
                + t + QStringList {"-f", "mpeg1video", v, "-map", "0:a", "-ac", "2", "-c:a", "pcm_s16le", a});
            drop({v, a});
            return ok;
        });

    printLoad("after");
    if (!all) {
        std::fprintf(stderr, "a conversion failed\n");
        return 1;
    }
    return 0;
}
