// SPDX-License-Identifier: GPL-3.0-or-later
// How long the GUI thread is kept busy while long work is started, superseded, abandoned or
// cancelled, in the running program (the real main window, conversion controller, rip window and
// playlist window, in this process):
//   0. a short song opened with nothing else converting (the first open also makes the progress
//      window and shows it for the first time), for comparison; the open song exported (the first
//      export shows its progress window for the first time); and the player's own part of an open (reading the working pair,
//      making the time-stretcher, HQ and EHQ) without waiting, as the program does it, beside
//      the same open waited for on the GUI thread, as it was done before (a reference, shown but
//      not counted against the target), the two alternating round by round;
//   1. a song opened while a long song converts (a generated CD+G song, then a video): the second
//      open supersedes the first;
//   2. the conversion controller destroyed during a conversion, and, last, the whole main window
//      closed and destroyed during one (what quitting does);
//   3. a rip of a disc image cancelled while it reads: a drive that honours the abort request, a
//      slow drive that ignores it (both held at a read in the middle of the track), and a rip left
//      to run freely until its first progress;
//   4. a playlist of 10,000 and of 100,000 entries imported into the playlist window through its
//      file dialog, timed from the dialog's OK to the playlist written (target under 1 s);
//   5. a long video opened before any other song: the open-song progress window shows for the
//      first time while a long conversion runs. It needs a run in which no song was opened yet, so
//      it runs only when asked for alone (cases "5");
//   6. the rip window opened from the main window as Ctrl+R opens it: the first time in the program
//      (its scene is built then), and again; a disc image as source and a CDDB server on
//      127.0.0.1 that takes the connection and never answers. Beside it, as a reference, the floor
//      of the toolkit and the graphics driver: in a fresh process of this bench (its own private
//      home, so its own empty shader caches), a bare Qt Quick widget of the main window's size is
//      shown, then a bare Qt Quick window (a rectangle and a line of text) is opened the first time
//      and again, measured the same way. What the rip window's first opening costs above that is
//      ours; the floor is what any new window of the program pays on this scene graph.
// The measure is an event-loop heartbeat: a 1 ms precise timer on the GUI thread whose longest gap
// between two beats, while the case runs, is the longest time the GUI thread did not get back to
// its event loop (the calls the bench itself makes on that thread included). The bench waits for
// events only in an event loop, never by sleeping. The target is 100 ms. Each case runs several
// rounds; the median of their longest gaps decides and the worst is shown beside it, with the
// longest gap of each part of the worst round. A watcher thread samples the GUI thread's stack
// (SIGUSR2 and backtrace) every 10 ms once a gap passes 50 ms; for a worst round over the target the
// stacks of each long gap are printed, so the cause is named. Library chatter goes to stderr.
// Usage: bench_guiwait [cdg seconds] [video seconds] [largest playlist] [rounds] [cases]
//        (900 300 100000 5 all; cases: the case numbers to run, e.g. "0" or "0,1"; "all" is 0 to 4 and 6)
// With BENCH_SHARE_GL=1 in the environment the application shares its OpenGL contexts
// (Qt::AA_ShareOpenGLContexts), which the program itself does not: a way to measure what
// sharing would change for the first appearance of a window.
#include "base/cglobals.h"
#include "program/applicationstartup.h"
#include "app/ui/quickwidget.h"
#include "app/ui/scenegraphchoice.h"
#include "conversion/ui/nativeformatbuilder.h"
#include "discimage.h"
#include "export/exportparamaters.h"
#include "export/ui/exportformatbuilder.h"
#include "discreads.h"
#include "fakecddbserver.h"
#include "mediamaker.h"
#include "platform/cd/cddiscsource.h"
#include "playlist/splfile.h"
#include "player/ui/playcontroller.h"
#include "playlist/ui/playlistdialog.h"
#include "playlistfixtures.h"
#include "rip/cddba.h"
#include "rip/datatrackobject.h"
#include "rip/ui/ripdialog.h"
#include "roadmedia.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr double kTargetMs = 100.0;
constexpr int kLongWaitMs = 300000;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- Stack samples of the GUI thread -------------------------------------------------------

constexpr int kMaxFrames = 48;
void* g_frames[kMaxFrames];
std::atomic<int> g_frameCount {0};
std::atomic<bool> g_sampleTaken {false};

void onSampleSignal(int)
{
    g_frameCount.store(backtrace(g_frames, kMaxFrames));
    g_sampleTaken.store(true);
}

QString demangledFrame(const char* symbol)
{
    // "module(mangled+0x12) [0x...]"
    QString text = QString::fromLocal8Bit(symbol);
    const int open = text.indexOf(QLatin1Char('('));
    const int plus = text.indexOf(QLatin1Char('+'), open);
    if (open >= 0 && plus > open + 1) {
        const QByteArray mangled = text.mid(open + 1, plus - open - 1).toLatin1();
        int status = 0;
        char* name = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
        if (status == 0 && name) {
            const QString module = QFileInfo(text.left(open)).fileName();
            text = QString::fromLocal8Bit(name) + QStringLiteral("  [") + module + QLatin1Char(']');
        }
        std::free(name);
    }
    return text;
}

// The heartbeat of the GUI thread and the watcher that samples its stack during a long gap.
class Heartbeat : public QObject
{
public:
    Heartbeat()
        : m_gui(pthread_self())
    {
        void* warm[2];
        backtrace(warm, 2); // loads the unwinder now, not inside the signal handler
        struct sigaction sa {};
        sa.sa_handler = onSampleSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &sa, nullptr);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, &Heartbeat::beat);
        m_watcher = std::thread([this] { watch(); });
    }
    ~Heartbeat() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_cond.notify_all();
        m_watcher.join();
    }

    void start()
    {
        m_longestNs = 0;
        m_beats = 0;
        m_phases.clear();
        m_phase = QStringLiteral("start");
        m_begin = nowNs();
        m_lastBeat.store(m_begin);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_samples.clear();
            m_running = true;
        }
        m_timer.start();
    }
    // Names the part of the case that runs from now on; a gap is counted in the part in which it
    // ends.
    void phase(const QString& name)
    {
        beat();
        m_phase = name;
    }
    // Ends the measure; the time since the last beat counts as a gap too.
    void stop()
    {
        beat();
        m_timer.stop();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        m_totalNs = nowNs() - m_begin;
    }
    double longestMs() const { return m_longestNs / 1e6; }
    double totalMs() const { return m_totalNs / 1e6; }
    qint64 beats() const { return m_beats; }
    // The longest gap of each part, in the order the parts ran.
    QString phases() const
    {
        QStringList parts;
        for (const auto& p : m_phases)
            parts << QStringLiteral("%1 %2").arg(p.first).arg(p.second / 1e6, 0, 'f', 1);
        return parts.join(QStringLiteral(", "));
    }
    // The longest gap of the part called name; -1 when no such part ran.
    double phaseMs(const QString& name) const
    {
        for (const auto& p : m_phases) {
            if (p.first == name)
                return p.second / 1e6;
        }
        return -1;
    }
    // The stacks sampled during every gap longer than the target, per gap, the same stack counted
    // once with the number of samples that found it.
    QStringList longGapStacks() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList out;
        for (int i = 0; i < m_samples.size();) {
            const qint64 gap = m_samples.at(i).gapStart;
            int end = i;
            qint64 seen = 0;
            QList<QPair<QStringList, int>> distinct;
            for (; end < m_samples.size() && m_samples.at(end).gapStart == gap; ++end) {
                const Sample& s = m_samples.at(end);
                seen = std::max(seen, s.busyNs);
                bool found = false;
                for (auto& d : distinct) {
                    if (d.first == s.frames) {
                        ++d.second;
                        found = true;
                    }
                }
                if (!found)
                    distinct.append({s.frames, 1});
            }
            i = end;
            if (seen < qint64(kTargetMs * 1e6 * 0.9))
                continue;
            out << QStringLiteral("  a gap that began %1 ms into the round (sampled until %2 ms busy):")
                       .arg((gap - m_begin) / 1e6, 0, 'f', 0)
                       .arg(seen / 1e6, 0, 'f', 0);
            for (const auto& d : distinct)
                out << QStringLiteral("   %1 sample(s):\n").arg(d.second) + d.first.join(QLatin1Char('\n'));
        }
        return out;
    }

private:
    struct Sample
    {
        qint64 gapStart;
        qint64 busyNs;
        QStringList frames;
    };

    void beat()
    {
        const qint64 now = nowNs();
        const qint64 last = m_lastBeat.load();
        m_longestNs = std::max(m_longestNs, now - last);
        if (m_phases.isEmpty() || m_phases.last().first != m_phase)
            m_phases.append({m_phase, 0});
        m_phases.last().second = std::max(m_phases.last().second, now - last);
        m_lastBeat.store(now);
        ++m_beats;
    }

    // Samples the GUI thread's stack once a gap passes half the target, and every 10 ms after.
    void watch()
    {
        qint64 lastSampleAt = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            m_cond.wait_for(lock, std::chrono::milliseconds(2));
            if (!m_running || m_samples.size() >= 2000)
                continue;
            const qint64 last = m_lastBeat.load();
            const qint64 now = nowNs();
            if (now - last < qint64(kTargetMs * 1e6 / 2) || now - lastSampleAt < 10000000)
                continue;
            lastSampleAt = now;
            g_sampleTaken.store(false);
            pthread_kill(m_gui, SIGUSR2);
            lock.unlock();
            for (int i = 0; i < 200 && !g_sampleTaken.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
            // A sample taken after the thread went back to its loop belongs to no gap.
            if (!g_sampleTaken.load() || m_lastBeat.load() != last)
                continue;
            const int count = g_frameCount.load();
            QStringList frames;
            char** symbols = backtrace_symbols(g_frames, count);
            // Frames 0 and 1 are the signal handler and the signal trampoline; the frames from
            // the bench's own event loop down are left out.
            for (int i = 2; symbols && i < count && frames.size() < 18; ++i) {
                const QString frame = demangledFrame(symbols[i]);
                if (frame.startsWith(QLatin1String("QEventLoop::exec")) || frame.contains(QLatin1String("(main+")))
                    break;
                frames << QStringLiteral("      ") + frame;
            }
            std::free(symbols);
            m_samples.append({last, now - last, frames});
        }
    }

    pthread_t m_gui;
    QTimer m_timer;
    qint64 m_begin = 0;
    qint64 m_longestNs = 0;
    QString m_phase;
    QList<QPair<QString, qint64>> m_phases;
    qint64 m_totalNs = 0;
    qint64 m_beats = 0;
    std::atomic<qint64> m_lastBeat {0};
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_running = false;
    bool m_quit = false;
    QList<Sample> m_samples;
    std::thread m_watcher;
};

// Runs the event loop (never sleeping outside it) until pred holds; false when it did not within
// timeoutMs.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = kLongWaitMs, int pollMs = 2)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(pollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    limit.start(timeoutMs);
    loop.exec();
    return pred();
}

// One round of a case.
struct Result
{
    bool ran = false;
    QString failure;
    double longestMs = 0;
    double totalMs = 0;
    QString extra;
    QString phases;
    QStringList stacks;
};

Result measured(const Heartbeat& hb, const QString& extra = QString())
{
    Result r;
    r.ran = true;
    r.longestMs = hb.longestMs();
    r.totalMs = hb.totalMs();
    r.extra = extra;
    r.phases = hb.phases();
    r.stacks = hb.longGapStacks();
    return r;
}

Result failed(const QString& why)
{
    Result r;
    r.failure = why;
    return r;
}

FILE* g_out = stdout; // the bench's own output; the libraries' chatter goes to stderr
int g_notMeasured = 0;
int g_over = 0;
int g_cases = 0;
QStringList g_overStacks;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs a case `rounds` times and prints the median and the worst of its longest busy gaps; the
// verdict follows the median, so one stall of a loaded machine does not decide it alone. The
// details are the worst round's.
QStringList g_selected; // the case numbers to run; empty: all

// A reference case (a way the program no longer works, measured beside the way it works now)
// is shown like the others but never counts as over the target.
void runCase(const QString& name, int rounds, const std::function<Result(int round)>& round, bool reference = false)
{
    if (!g_selected.isEmpty() && !g_selected.contains(name.section(QLatin1Char('.'), 0, 0)))
        return;
    std::vector<double> longest, total;
    Result worst;
    worst.longestMs = -1;
    for (int i = 0; i < rounds; ++i) {
        const Result r = round(i);
        if (!r.ran) {
            ++g_notMeasured;
            std::fprintf(g_out, "%-54s NOT MEASURED (round %d): %s\n", qPrintable(name), i + 1, qPrintable(r.failure));
            std::fflush(g_out);
            return;
        }
        longest.push_back(r.longestMs);
        total.push_back(r.totalMs);
        if (r.longestMs > worst.longestMs)
            worst = r;
    }
    if (!reference)
        ++g_cases;
    const double med = median(longest);
    const bool pass = med <= kTargetMs;
    if (!pass && !reference)
        ++g_over;
    std::fprintf(g_out, "%-54s busy %7.1f ms (worst %7.1f)  total %8.1f ms  %s\n", qPrintable(name), med,
        worst.longestMs, median(total), reference ? "(reference)" : pass ? "PASS" : "OVER TARGET");
    std::fprintf(g_out, "    worst round: %s\n    longest gap per part (ms): %s\n", qPrintable(worst.extra),
        qPrintable(worst.phases));
    std::fflush(g_out);
    if (worst.longestMs > kTargetMs && !reference) {
        g_overStacks << QStringLiteral("%1, worst round, %2 ms busy; GUI-thread stacks sampled during that gap:")
                            .arg(name)
                            .arg(worst.longestMs, 0, 'f', 1);
        if (worst.stacks.isEmpty())
            g_overStacks << QStringLiteral("  (none taken)");
        g_overStacks << worst.stacks;
    }
}

QString ms(qint64 ns)
{
    return QString::number(ns / 1e6, 'f', 1) + QStringLiteral(" ms");
}

// ---- 1 and 2: conversions --------------------------------------------------------------------

class Conversions
{
public:
    explicit Conversions(Heartbeat& hb)
        : m_hb(hb)
    { }

    bool startWindow(QString* why)
    {
        m_window = ApplicationStartup::start({});
        if (!m_window) {
            *why = QStringLiteral("the main window did not start");
            return false;
        }
        // The controller's start-up work (half a second after it exists) is done.
        if (!waitUntil([this] { return builder() && builder()->recentFilesMenu(); }, 60000)) {
            *why = QStringLiteral("the conversion controller did not finish its start-up work");
            return false;
        }
        return true;
    }
    bool hasWindow() const { return m_window != nullptr; }
    NativeFormatBuilder* builder() const
    {
        return m_window ? m_window->rootObject()->findChild<NativeFormatBuilder*>(QStringLiteral("m_nativeFmtBuildDlg"))
                        : nullptr;
    }
    QObject* dialog() const
    {
        return m_window->rootObject()->findChild<QObject*>(QStringLiteral("nativeFormatBuilderDlg"));
    }
    double progress() const
    {
        QObject* bar = dialog() ? dialog()->findChild<QObject*>(QStringLiteral("m_progressBar1")) : nullptr;
        return bar ? bar->property("value").toDouble() : -1;
    }
    static QStringList workFiles()
    {
        QStringList files = QDir(CGlobals::getInstance().getTempAppPath()).entryList(QDir::Files, QDir::Name);
        files.removeAll(QStringLiteral("recent.lst"));
        return files;
    }
    bool titleNames(const QString& file) const
    {
        return m_window->windowTitle().startsWith(QStringLiteral("Tunelance 1.0 ") + file + QLatin1Char(' '));
    }
    static bool conversionsEnded() { return NativeFormatBuilder::waitForAbandonedConversions(0); }
    void closeDialog()
    {
        QMetaObject::invokeMethod(dialog(), "close");
        dialog()->setProperty("visible", false);
    }

    // A short song opened with nothing else converting: the first open also makes the progress
    // window.
    Result openShort(const QString& song, bool first = false)
    {
        if (!conversionsEnded())
            return failed(QStringLiteral("an earlier conversion is still running"));
        if (first && progressWindowMade(dialog()))
            return failed(QStringLiteral("the progress window was made before (by case 5?): not a first time"));
        m_window->setWindowTitle(QString());
        m_hb.start();
        m_hb.phase(QStringLiteral("open"));
        const qint64 t0 = nowNs();
        builder()->openMedia(song);
        const qint64 openNs = nowNs() - t0;
        m_hb.phase(QStringLiteral("until the song is open"));
        const QString name = QFileInfo(song).fileName();
        const bool opened = waitUntil([&] { return titleNames(name); });
        const qint64 openedNs = nowNs() - t0;
        m_hb.stop();
        if (!opened)
            return failed(QStringLiteral("the song never opened; title: ") + m_window->windowTitle());
        return measured(m_hb, QStringLiteral("open call %1; the song open %2 after it").arg(ms(openNs), ms(openedNs)));
    }

    // 0: the player opens a working pair as the conversion controller hands it over: waiting for
    // the open on this thread (the reference: how it was done before) or without waiting (the
    // pair is read and the time-stretcher made on the engine's worker). `ehq` picks the larger
    // time-stretcher.
    Result openWorkingPair(const QString& wav, bool wait, bool ehq)
    {
        static int copies = 0;
        PlayController* player = PlayController::getInstance();
        const QString pair =
            CGlobals::getInstance().getTempAppPath() + QStringLiteral("/benchpair%1_a.wav").arg(++copies);
        if (!QFile::copy(wav, pair))
            return failed(QStringLiteral("cannot copy the song to ") + pair);
        // The layout is the engine's setting: the open makes the stretcher in it.
        PlaybackEngine* engine = player->engine();
        const bool ehqBefore = engine->ehq();
        if (ehqBefore != ehq)
            engine->setEhq(ehq);
        bool done = false;
        bool ok = false;
        const QMetaObject::Connection report =
            QObject::connect(player, &PlayController::songOpened, [&](const QString& path, bool good) {
                if (path == pair) {
                    done = true;
                    ok = good;
                }
            });
        m_hb.start();
        m_hb.phase(QStringLiteral("open"));
        const qint64 t0 = nowNs();
        if (wait) {
            ok = player->openMediaFiles(pair, QString());
            done = true;
        } else if (!player->beginOpenMediaFiles(pair, QString())) {
            done = true;
        }
        const qint64 callNs = nowNs() - t0;
        m_hb.phase(QStringLiteral("until the song is open"));
        const bool reported = waitUntil([&] { return done; });
        const qint64 openNs = nowNs() - t0;
        m_hb.stop();
        QObject::disconnect(report);
        if (ehqBefore != ehq)
            engine->setEhq(ehqBefore);
        if (!reported || !ok)
            return failed(reported ? QStringLiteral("the player refused ") + pair
                                   : QStringLiteral("the player never reported the open of ") + pair);
        return measured(m_hb, QStringLiteral("open call %1; the song open %2 after it").arg(ms(callNs), ms(openNs)));
    }

    // Whether the window behind a name was made already (it is made on its first use).
    static bool progressWindowMade(QObject* named)
    {
        const QVariant item = named ? named->property("item") : QVariant();
        return !item.isValid() || item.value<QObject*>() != nullptr;
    }

    // 5: a long song opened before any other, so that its conversion shows the progress window
    // for the first time; measured from the open until the window shows 5 % done. The short song
    // then supersedes the long one (not measured).
    Result openLongFirst(const QString& longSong, const QString& shortSong)
    {
        if (!conversionsEnded())
            return failed(QStringLiteral("an earlier conversion is still running"));
        if (progressWindowMade(dialog()))
            return failed(QStringLiteral("the progress window was made before: not a first time"));
        m_window->setWindowTitle(QString());
        m_hb.start();
        m_hb.phase(QStringLiteral("open"));
        const qint64 t0 = nowNs();
        builder()->openMedia(longSong);
        const qint64 openNs = nowNs() - t0;
        m_hb.phase(QStringLiteral("until the window shows 5 %"));
        const bool shown = waitUntil([this] { return dialog()->property("visible").toBool() && progress() >= 0.05; });
        const qint64 shownNs = nowNs() - t0;
        m_hb.stop();
        const Result r = measured(m_hb,
            QStringLiteral("open call %1; the window at %2 % %3 after it")
                .arg(ms(openNs))
                .arg(progress() * 100, 0, 'f', 0)
                .arg(ms(shownNs)));
        builder()->openMedia(shortSong);
        if (!shown)
            return failed(QStringLiteral("the long conversion showed no progress"));
        if (!waitUntil([&] { return titleNames(QFileInfo(shortSong).fileName()) && conversionsEnded(); }))
            return failed(QStringLiteral("the short song did not supersede the long one"));
        return r;
    }

    // 0: the open song exported to a WAV file; the first export shows the export progress window
    // for the first time. Measured from the export call until the export has ended.
    Result exportSong(const QString& out, bool first)
    {
        QObject* named = m_window->rootObject()->findChild<QObject*>(QStringLiteral("exportFormatBuilderDlg"));
        if (!named)
            return failed(QStringLiteral("no export progress window"));
        if (first && progressWindowMade(named))
            return failed(QStringLiteral("the export progress window was made before: not a first time"));
        // The export controller with its closing message recorded instead of shown.
        struct Exporter : ExportFormatBuilder
        {
            QObject* root = nullptr;
            QStringList messages;
            QObject* rootItem() const override { return root; }
            void showMessage(QMessageBox::Icon, const QString&, const QString& text) override { messages << text; }
        } exporter;
        exporter.root = m_window->rootObject();
        QFile::remove(out);
        bool seen = false;
        m_hb.start();
        m_hb.phase(QStringLiteral("export call"));
        const qint64 t0 = nowNs();
        exporter.exportTo(out, 6, ExportParamaters());
        const qint64 callNs = nowNs() - t0;
        seen = named->property("visible").toBool();
        m_hb.phase(QStringLiteral("until the export ended"));
        const bool ended = waitUntil([&] { return !exporter.isExporting() && !named->property("visible").toBool(); });
        const qint64 endNs = nowNs() - t0;
        m_hb.stop();
        if (!ended)
            return failed(QStringLiteral("the export did not end"));
        if (!seen)
            return failed(QStringLiteral("the export showed no progress window: ") + exporter.messages.join(QLatin1String("; ")));
        if (!QFileInfo(out).isFile() || QFileInfo(out).size() == 0)
            return failed(QStringLiteral("the export wrote nothing: ") + exporter.messages.join(QLatin1String("; ")));
        return measured(m_hb, QStringLiteral("export call %1; the export ended %2 after it").arg(ms(callNs), ms(endNs)));
    }

    // 6: the rip window opened from the main window as Ctrl+R opens it, the first time in the
    // program (its scene is built then) or again, a disc image as source and a CDDB server that
    // takes the connection and never answers. Measured from the opening until the window is on
    // the screen, has drawn three frames and lists the disc's tracks; then it is closed.
    Result openRipWindow(const QString& cue, quint16 silentPort, bool first)
    {
        QObject* root = m_window->rootObject();
        QObject* shell = root->findChild<QObject*>(QStringLiteral("dlgobj"));
        auto* controller = root->findChild<RipDialog*>(QStringLiteral("m_dlg"));
        if (!shell || !controller)
            return failed(QStringLiteral("no rip window or no controller in the main view"));
        if (first && progressWindowMade(shell))
            return failed(QStringLiteral("the rip window was made before: not a first time"));
        CdDiscSource::setSource(cue.toStdString());
        cddb_opts.server = QStringLiteral("127.0.0.1");
        cddb_opts.port = silentPort;
        cddb_opts.timeout = 3600;
        cddb_opts.noCache = true;
        const auto rows = [&] {
            return m_window->rootContext()->contextProperty(QStringLiteral("myModel")).value<QList<QObject*>>().size();
        };
        QQuickWindow* window = nullptr;
        int frames = 0;
        QMetaObject::Connection counting;
        const auto onScreen = [&] {
            auto* content = root->findChild<QQuickItem*>(QStringLiteral("ripContent"));
            QQuickWindow* w = content ? content->window() : nullptr;
            if (!w || w == m_window->quickWindow() || !w->isExposed())
                return false;
            if (w != window) {
                window = w;
                counting = QObject::connect(w, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
            }
            if (frames < 3)
                w->update();
            return frames >= 3 && rows() == 3;
        };
        m_hb.start();
        m_hb.phase(QStringLiteral("open"));
        const qint64 t0 = nowNs();
        QMetaObject::invokeMethod(controller, "openDialog");
        const qint64 callNs = nowNs() - t0;
        m_hb.phase(QStringLiteral("until the window shows the tracks"));
        const bool shown = waitUntil(onScreen, 60000);
        const qint64 shownNs = nowNs() - t0;
        m_hb.stop();
        QObject::disconnect(counting);
        const int listed = rows();
        const QString message = [&] {
            QObject* line = root->findChild<QObject*>(QStringLiteral("m_text_message"));
            return line ? line->property("text").toString() : QString();
        }();
        QMetaObject::invokeMethod(shell, "close");
        const bool closed = waitUntil([&] { return !shell->property("visible").toBool() && rows() == 0; }, 60000);
        CdDiscSource::setSource(std::string());
        if (!shown)
            return failed(QStringLiteral("the rip window did not show the disc (%1 frames drawn, %2 rows)")
                              .arg(frames)
                              .arg(listed));
        if (!closed)
            return failed(QStringLiteral("the rip window did not close"));
        return measured(m_hb,
            QStringLiteral("open call %1; the window drew its tracks %2 after it; its message: \"%3\"")
                .arg(ms(callNs), ms(shownNs), message.simplified()));
    }

    // 2: a second controller converts the long song and is destroyed half-way.
    Result destroyController(const QString& longSong)
    {
        if (!conversionsEnded())
            return failed(QStringLiteral("an earlier conversion is still running"));
        // The controller's start-up work, half a second after it is made, would open the song
        // that is open now; the bench's controller must convert only the long song.
        const QString open = CGlobals::getInstance().sourceFilePath();
        CGlobals::getInstance().setSourceFilePath(QString());
        const QStringList before = workFiles();
        auto* quitting = new NativeFormatBuilder();
        quitting->openMedia(longSong);
        const bool started = waitUntil([this] { return progress() >= 0.05; });
        if (!started || quitting->filePath() != longSong) {
            delete quitting;
            CGlobals::getInstance().setSourceFilePath(open);
            return failed(started ? QStringLiteral("the controller converts something else: ") + quitting->filePath()
                                  : QStringLiteral("the conversion showed no progress"));
        }
        const double at = progress();
        m_hb.start();
        m_hb.phase(QStringLiteral("delete"));
        const qint64 t0 = nowNs();
        delete quitting;
        const qint64 deleteNs = nowNs() - t0;
        m_hb.phase(QStringLiteral("until the conversion ended"));
        const bool ended = waitUntil([&] { return conversionsEnded() && workFiles() == before; }, kLongWaitMs, 5);
        const qint64 endNs = nowNs() - t0;
        m_hb.stop();
        CGlobals::getInstance().setSourceFilePath(open);
        closeDialog();
        if (!ended)
            return failed(QStringLiteral("the abandoned conversion did not end and clean up: ")
                + workFiles().join(QLatin1Char(' ')));
        return measured(m_hb,
            QStringLiteral("at %1 %; delete took %2; the conversion ended and removed its files %3 after")
                .arg(at * 100, 0, 'f', 0)
                .arg(ms(deleteNs), ms(endNs)));
    }

    // 1: the long song converts; a short song opened meanwhile supersedes it.
    Result supersede(const QString& longSong, const QString& shortSong)
    {
        if (!conversionsEnded())
            return failed(QStringLiteral("an earlier conversion is still running"));
        m_window->setWindowTitle(QString());
        m_hb.start();
        m_hb.phase(QStringLiteral("first open"));
        const qint64 t0 = nowNs();
        builder()->openMedia(longSong);
        const qint64 firstOpenNs = nowNs() - t0;
        m_hb.phase(QStringLiteral("converting"));
        if (!waitUntil([this] { return progress() >= 0.05; })) {
            m_hb.stop();
            return failed(QStringLiteral("the long conversion showed no progress"));
        }
        const double at = progress();
        m_hb.phase(QStringLiteral("second open"));
        const qint64 t1 = nowNs();
        builder()->openMedia(shortSong);
        const qint64 secondOpenNs = nowNs() - t1;
        m_hb.phase(QStringLiteral("until the second song is open"));
        const QString shortName = QFileInfo(shortSong).fileName();
        const bool opened = waitUntil([&] { return titleNames(shortName); });
        const qint64 openedNs = nowNs() - t1;
        m_hb.phase(QStringLiteral("until the superseded run ended"));
        // Only the short song's pair stays: the superseded run removes what it wrote.
        const bool ended = waitUntil([&] { return conversionsEnded() && workFiles().size() == 1; }, kLongWaitMs, 5);
        const qint64 endNs = nowNs() - t1;
        m_hb.stop();
        if (!opened)
            return failed(QStringLiteral("the second song never opened; title: ") + m_window->windowTitle());
        if (!ended)
            return failed(
                QStringLiteral("the superseded conversion did not end and clean up: ") + workFiles().join(QLatin1Char(' ')));
        if (CGlobals::getInstance().sourceFilePath() != shortSong || !titleNames(shortName))
            return failed(QStringLiteral("the superseded song replaced the second one: ") + m_window->windowTitle());
        return measured(m_hb,
            QStringLiteral("first open call %1; superseded at %2 %; second open call %3, that song open %4 after it; "
                           "superseded run ended %5 after it")
                .arg(ms(firstOpenNs))
                .arg(at * 100, 0, 'f', 0)
                .arg(ms(secondOpenNs), ms(openedNs), ms(endNs)));
    }

    // 2: the main window is closed and destroyed during a conversion (what quitting does).
    Result destroyWindow(const QString& longSong)
    {
        if (!conversionsEnded())
            return failed(QStringLiteral("an earlier conversion is still running"));
        const QStringList before = workFiles();
        builder()->openMedia(longSong);
        if (!waitUntil([this] { return progress() >= 0.05; }))
            return failed(QStringLiteral("the conversion showed no progress"));
        const double at = progress();
        m_hb.start();
        m_hb.phase(QStringLiteral("close"));
        const qint64 t0 = nowNs();
        m_window->close();
        const qint64 closeNs = nowNs() - t0;
        m_hb.phase(QStringLiteral("destroy"));
        m_window.reset();
        const qint64 destroyNs = nowNs() - t0;
        m_hb.phase(QStringLiteral("until the conversion ended"));
        const bool ended = waitUntil([&] { return conversionsEnded(); }, kLongWaitMs, 5);
        const qint64 endNs = nowNs() - t0;
        m_hb.stop();
        if (!ended)
            return failed(QStringLiteral("the abandoned conversion did not end"));
        QStringList left = workFiles();
        for (const QString& f : before)
            left.removeAll(f);
        return measured(m_hb,
            QStringLiteral("at %1 %; closing took %2, closing and destroying %3; the conversion ended %4 after; "
                           "files of the abandoned run left: %5")
                .arg(at * 100, 0, 'f', 0)
                .arg(ms(closeNs), ms(destroyNs), ms(endNs))
                .arg(left.isEmpty() ? QStringLiteral("none") : left.join(QLatin1Char(' '))));
    }

private:
    Heartbeat& m_hb;
    std::unique_ptr<QuickWidget> m_window;
};

// ---- 3: rip cancel --------------------------------------------------------------------------

class Rips
{
public:
    explicit Rips(Heartbeat& hb)
        : m_hb(hb)
    { }
    ~Rips() { delete m_view; }

    bool setUp(QString* why)
    {
        if (!m_server.startForLookups()) {
            *why = QStringLiteral("the CDDB server did not start");
            return false;
        }
        const QString qml = tltest::privateHome() + QStringLiteral("/riproot.qml");
        QFile f(qml);
        if (!f.open(QIODevice::WriteOnly)) {
            *why = f.fileName() + QStringLiteral(": ") + f.errorString();
            return false;
        }
        // The main view's way of holding the rip window, with the window from the source tree.
        const QByteArray text = "import QtQuick 2.4\nimport \""
            + QUrl::fromLocalFile(QStringLiteral(TL_DIALOGS_QML_DIR)).toString().toUtf8()
            + "\" as TLDlg2\nItem { width: 800; height: 700\n  TLDlg2.RipDialog { objectName: \"dlgobj\" }\n}\n";
        if (f.write(text) != text.size() || !f.flush()) {
            *why = f.fileName() + QStringLiteral(": ") + f.errorString();
            return false;
        }
        f.close();
        m_view = new QQuickWidget;
        m_view->setSource(QUrl::fromLocalFile(qml));
        if (!m_view->errors().isEmpty() || !m_view->rootObject()) {
            *why = m_view->errors().value(0).toString();
            return false;
        }
        // One long audio track: 30,000 sectors (6'40", 70 MB).
        m_disc = discimage::write(tltest::freshDir(QStringLiteral("disc")), QStringLiteral("disc"), {{30000, true, false}});
        if (m_disc.cuePath.isEmpty() || m_disc.bin.size() != 30000 * 2352) {
            *why = QStringLiteral("the disc image was not written");
            return false;
        }
        return true;
    }

    enum class Drive { HonoursAbort, IgnoresAbort, Free };

    Result cancel(Drive drive, int round)
    {
        const QString dest = tltest::freshDir(QStringLiteral("ripped%1-%2").arg(int(drive)).arg(round));
        CGlobals::getInstance().settings->setValue(QStringLiteral("app_rip_folder"), dest);
        CdDiscSource::setSource(m_disc.cuePath.toStdString());
        RipDialog dialog;
        dialog.setMainView(m_view->rootObject(), m_view->rootContext());
        const auto control = [this](const char* n) { return m_view->rootObject()->findChild<QObject*>(QLatin1String(n)); };
        const auto message = [&] { return control("m_text_message")->property("text").toString(); };
        dialog.openDialog();
        QObject* combo = control("m_comboDisk");
        QObject* bar = control("m_progressBar1");
        if (!combo || !bar)
            return failed(QStringLiteral("no drive list or progress bar"));
        combo->setProperty("currentIndex", 1);
        if (!waitUntil([&] { return message() == QLatin1String("Found CD audio disk"); }))
            return failed(QStringLiteral("the disc was not recognised: ") + message());
        const QList<QObject*> rows = m_view->rootContext()->contextProperty("myModel").value<QList<QObject*>>();
        auto* row = rows.isEmpty() ? nullptr : qobject_cast<DataTrackObject*>(rows.first());
        if (!row)
            return failed(QStringLiteral("no track row"));
        row->setSelected(true);

        DiscReads reads;
        if (drive == Drive::HonoursAbort)
            reads.holdFrom(15000);
        else if (drive == Drive::IgnoresAbort)
            reads.holdIgnoringAbort(15000);
        QMetaObject::invokeMethod(&dialog, "onRipBtnClicked");
        if (dialog.jobState() != 4)
            return failed(QStringLiteral("the rip did not start: ") + message());
        if (drive != Drive::Free && !reads.waitUntilHeld(kLongWaitMs))
            return failed(QStringLiteral("the read was never held: ") + reads.describe());
        // The progress sent so far has reached the window (or, running freely, the rip ended).
        if (!waitUntil([&] { return bar->property("value").toDouble() > 0 || dialog.jobState() == 0; }))
            return failed(QStringLiteral("the rip showed no progress"));
        const bool running = dialog.jobState() == 4;
        const double at = bar->property("value").toDouble();
        const QString part = dest + QStringLiteral("/Track 1.wav.part");

        m_hb.start();
        m_hb.phase(QStringLiteral("cancel"));
        const qint64 t0 = nowNs();
        // What the window's Cancel (or closing it) does.
        QMetaObject::invokeMethod(control("dlgobj"), "close");
        if (drive == Drive::HonoursAbort)
            reads.lookAtAbort(); // the drive sees the abort request at its next look
        const bool closed = waitUntil([&] { return dialog.jobState() == 0; });
        const qint64 closeNs = nowNs() - t0;
        const bool heldAfterCancel = reads.isHeld();
        m_hb.phase(QStringLiteral("until the job ended"));
        if (drive == Drive::IgnoresAbort)
            reads.release(); // the slow drive's read comes back at last
        const bool ended = waitUntil([&] { return !QFileInfo::exists(part) && !reads.isHeld(); }, kLongWaitMs, 5);
        const qint64 endNs = nowNs() - t0;
        m_hb.stop();
        if (!closed)
            return failed(QStringLiteral("the job state never went back to none"));
        if (!ended)
            return failed(QStringLiteral("the cancelled job never ended: ") + reads.describe());
        const QStringList left = QDir(dest).entryList(QDir::Files);
        QString state = running ? QStringLiteral("reading, at %1 %").arg(at * 100, 0, 'f', 0)
                                : QStringLiteral("the rip had ended before the cancel");
        if (drive == Drive::IgnoresAbort && !heldAfterCancel)
            state += QStringLiteral("; the cancel returned only after the held read");
        return measured(m_hb,
            QStringLiteral("%1; cancel back to idle %2; the job ended and removed its part file %3 after; left: %4")
                .arg(state, ms(closeNs), ms(endNs))
                .arg(left.isEmpty() ? QStringLiteral("none") : left.join(QLatin1Char(' '))));
    }

private:
    Heartbeat& m_hb;
    FakeCddbServer m_server;
    QQuickWidget* m_view = nullptr;
    discimage::Disc m_disc;
};

// ---- 4: playlist import ---------------------------------------------------------------------

// Starts the heartbeat when the import's file dialog closes: what follows is the import itself.
class StartOnDialogHide : public QObject
{
public:
    explicit StartOnDialogHide(Heartbeat& hb)
        : m_hb(hb)
    { }
    qint64 hiddenAt = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && qobject_cast<QFileDialog*>(watched) && !hiddenAt) {
            hiddenAt = nowNs();
            m_hb.start();
            m_hb.phase(QStringLiteral("import"));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Heartbeat& m_hb;
};

// A WPL list of `entries` files of mediaFolder ("song <n>.mp3"); every tenth entry names the file
// of an entry listed before, so duplicates are met throughout. *distinct: the files it names.
bool writeWpl(const QString& path, const QString& mediaFolder, int entries, int* distinct)
{
    QByteArray x = "<?wpl version=\"1.0\"?><smil><head><title>bench</title></head><body><seq>\n";
    QSet<int> named;
    for (int i = 0; i < entries; ++i) {
        const int n = (i % 10 == 9) ? i / 2 : i;
        named.insert(n);
        x += "<media src=\"" + mediaFolder.toUtf8() + "/song " + QByteArray::number(n) + ".mp3\"/>\n";
    }
    x += "</seq></body></smil>\n";
    *distinct = named.size();
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(x) == x.size() && f.flush();
}

std::vector<double> g_importSeconds;

Result importPlaylist(Heartbeat& hb, const QString& root, int entries, int round)
{
    const QString lists = root + QStringLiteral("/lists%1").arg(entries);
    const QString target = root + QStringLiteral("/pl%1-%2").arg(entries).arg(round);
    QDir().mkpath(lists);
    QDir().mkpath(target);
    const QString wpl = lists + QStringLiteral("/list.wpl");
    int expected = 0;
    if (!writeWpl(wpl, root + QStringLiteral("/media"), entries, &expected))
        return failed(QStringLiteral("cannot write ") + wpl);
    CGlobals::getInstance().settings->setValue(QStringLiteral("app_pl_folder"), target);
    CGlobals::getInstance().setPlayListPath(QString()); // a new playlist receives the entries
    PlayListDialog window(nullptr, nullptr);
    StartOnDialogHide starter(hb);
    qApp->installEventFilter(&starter);
    pltest::ModalDialogs dialogs;
    dialogs.chooseFile(QStringLiteral("Select Source File..."), wpl);
    const QString result = window.importPlayList(nullptr);
    const qint64 endNs = nowNs();
    hb.stop();
    qApp->removeEventFilter(&starter);
    CGlobals::getInstance().setPlayListPath(QString());
    if (!dialogs.finished())
        return failed(dialogs.report());
    if (!starter.hiddenAt)
        return failed(QStringLiteral("the file dialog was never closed"));
    const int taken = SplFile::read(result).size();
    if (result.isEmpty() || taken != expected)
        return failed(QStringLiteral("the playlist %1 has %2 entries, expected %3").arg(result).arg(taken).arg(expected));
    const double importS = (endNs - starter.hiddenAt) / 1e9;
    if (entries == 100000)
        g_importSeconds.push_back(importS);
    return measured(hb,
        QStringLiteral("the import took %1 s (from the file dialog's OK to the playlist written), %2 entries taken%3")
            .arg(importS, 0, 'f', 3)
            .arg(taken)
            .arg(entries == 100000 ? (importS < 1.0 ? QStringLiteral("; under 1 s: met")
                                                    : QStringLiteral("; under 1 s: MISSED"))
                                   : QString()));
}

// 6, the floor (child process): a bare Qt Quick widget of the main window's size as the main
// window, then a bare window opened from it, measured from the opening until it has drawn three
// frames, the first time and then `rounds` times again.
int bareWindowChild(Heartbeat& hb, int rounds)
{
    const QString qml = tltest::freshDir(QStringLiteral("bare")) + QStringLiteral("/main.qml");
    QFile file(qml);
    if (!file.open(QIODevice::WriteOnly) || file.write("import QtQuick 2.4\nRectangle { color: \"#11171b\" }\n") <= 0
        || !file.flush()) {
        std::fprintf(g_out, "6. NOT MEASURED: cannot write %s\n", qPrintable(qml));
        return 1;
    }
    file.close();
    QQuickWidget main;
    main.setResizeMode(QQuickWidget::SizeRootObjectToView);
    main.setSource(QUrl::fromLocalFile(qml));
    QQmlComponent component(main.engine());
    component.setData("import QtQuick 2.4\nimport QtQuick.Window 2.2\n"
                      "Window { width: 438; height: 562; title: \"bare\"\n"
                      "    Rectangle { anchors.fill: parent; color: \"#dddddd\"\n"
                      "        Text { anchors.centerIn: parent; text: \"Analysing disk, please wait...\" } } }\n",
        QUrl::fromLocalFile(qml + QStringLiteral(".window.qml")));
    main.resize(796, 596);
    main.show();
    std::unique_ptr<QObject> object(component.create());
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (!main.rootObject() || !window
        || !waitUntil([&] { return main.windowHandle() && main.windowHandle()->isExposed(); }, 60000)) {
        std::fprintf(g_out, "6. NOT MEASURED: the bare widget or window could not be made %s\n",
            qPrintable(component.errorString().simplified()));
        return 1;
    }
    waitUntil([] { return false; }, 500); // the widget's first frames
    const auto open = [&](int) {
        int frames = 0;
        const QMetaObject::Connection counting
            = QObject::connect(window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        hb.start();
        hb.phase(QStringLiteral("until the window has drawn three frames"));
        window->show();
        const bool shown = waitUntil([&] {
            if (frames < 3 && window->isExposed())
                window->update();
            return frames >= 3;
        }, 60000);
        hb.stop();
        QObject::disconnect(counting);
        window->hide();
        waitUntil([&] { return !window->isExposed(); }, 5000);
        return shown ? measured(hb) : failed(QStringLiteral("the bare window drew no frames"));
    };
    runCase(QStringLiteral("6. a bare window (floor), the first time"), 1, open, true);
    runCase(QStringLiteral("6. a bare window (floor) again"), rounds, open, true);
    return 0;
}

// Runs the floor above in a fresh process of this bench and prints its lines as they are.
void bareWindowFloor(int rounds)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window"), QString::number(rounds)});
    const bool ran = child.waitForFinished(kLongWaitMs) && child.exitStatus() == QProcess::NormalExit;
    const QByteArray lines = child.readAllStandardOutput();
    if (!lines.isEmpty())
        std::fprintf(g_out, "%s", lines.constData());
    if (!ran || child.exitCode() != 0) {
        ++g_notMeasured;
        std::fprintf(g_out, "6. the floor: NOT MEASURED (its process failed)\n");
    }
    std::fflush(g_out);
}

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtFatalMsg || qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        std::fprintf(stderr, "%s\n", qPrintable(text));
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

int main(int argc, char** argv)
{
    // The libraries' own printing (the CD reader's, FFmpeg's) goes to stderr; the figures stay on
    // stdout.
    const int figures = ::dup(1);
    if (figures < 0 || ::dup2(2, 1) < 0 || !(g_out = ::fdopen(figures, "w"))) {
        std::perror("bench_guiwait: stdout");
        return 1;
    }
    tltest::isolateEnvironment();
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    const bool shareGl = qEnvironmentVariableIntValue("BENCH_SHARE_GL") != 0;
    if (shareGl)
        QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    SceneGraphChoice::prepareBeforeApplication(); // as the program does
    QApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    // The scene graph the program would draw with here (QT_QUICK_BACKEND decides when set).
    SceneGraphChoice::applyBeforeFirstWindow();
    const int cdgSeconds = argc > 1 ? std::max(30, std::atoi(argv[1])) : 900;
    const int videoSeconds = argc > 2 ? std::max(30, std::atoi(argv[2])) : 300;
    const int largest = argc > 3 ? std::max(1000, std::atoi(argv[3])) : 100000;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    if (argc > 5 && QByteArray(argv[5]) != "all")
        g_selected = QString::fromLocal8Bit(argv[5]).split(QLatin1Char(','), Qt::SkipEmptyParts);

    Heartbeat hb;
    if (argc > 2 && QByteArray(argv[1]) == "--bare-window")
        return bareWindowChild(hb, std::max(1, std::atoi(argv[2])));
    const QString media = tltest::freshDir(QStringLiteral("media"));
    const auto m = [&](const char* n) { return media + QLatin1Char('/') + QLatin1String(n); };
    if (shareGl)
        std::fprintf(g_out, "OpenGL contexts shared (BENCH_SHARE_GL), unlike the program.\n");
    std::fprintf(g_out, "Making the media: a %d s CD+G song, a %d s 640x360 video, %d playlist entries...\n",
        cdgSeconds, videoSeconds, largest);
    std::fflush(g_out);
    QString error;
    if (!tltest::runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(cdgSeconds),
            "-ac", "2", "-b:a", "64k", m("long.mp3")})
        || !tltest::writeCdg(m("long.cdg"), cdgSeconds)
        || !tltest::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-ac", "2", m("tone.wav")})
        || !QFile::copy(m("tone.wav"), m("tone2.wav"))) {
        std::fprintf(stderr, "cannot make the CD+G song or the short songs\n");
        return 1;
    }
    tltest::AvMediaSpec video;
    video.videoSeconds = videoSeconds;
    video.audioSeconds = videoSeconds;
    video.width = 640;
    video.height = 360;
    if (!tltest::writeAvMedia(m("long.mp4"), video, &error)) {
        std::fprintf(stderr, "cannot make the video: %s\n", qPrintable(error));
        return 1;
    }
    const QString playlistRoot = tltest::freshDir(QStringLiteral("playlist"));
    QDir().mkpath(playlistRoot + QStringLiteral("/media"));
    for (int i = 0; i < largest; ++i) {
        QFile f(playlistRoot + QStringLiteral("/media/song %1.mp3").arg(i));
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot make the playlist's media files\n");
            return 1;
        }
    }
    std::fprintf(g_out,
        "Target: the GUI thread busy at most %.0f ms at a time. Each case runs %d round(s): the median of\n"
        "their longest busy gaps decides, the worst is shown beside it.\n",
        kTargetMs, rounds);
    // A backend named in the environment is not reported by the window class.
    QString backend = qEnvironmentVariable("QT_QUICK_BACKEND");
    if (backend.isEmpty())
        backend = QQuickWindow::sceneGraphBackend();
    std::fprintf(g_out, "Scene graph: %s (as the program would choose here; QT_QUICK_BACKEND decides when set)\n\n",
        backend.isEmpty() ? "OpenGL" : qPrintable(backend));
    std::fflush(g_out);

    // The instrument first: an idle event loop, then the GUI thread kept busy for 150 ms on purpose.
    // The heartbeat must read the block within the idle noise, or no figure below can be trusted.
    {
        constexpr qint64 kBlockNs = 150000000;
        hb.start();
        hb.phase(QStringLiteral("idle"));
        const qint64 idleStart = nowNs();
        waitUntil([&] { return nowNs() - idleStart > 300000000; }, 60000);
        hb.phase(QStringLiteral("block"));
        const qint64 blockStart = nowNs();
        while (nowNs() - blockStart < kBlockNs) { }
        hb.phase(QStringLiteral("idle after"));
        const qint64 afterStart = nowNs();
        waitUntil([&] { return nowNs() - afterStart > 100000000; }, 60000);
        hb.stop();
        const double noise = std::max(hb.phaseMs(QStringLiteral("idle")), hb.phaseMs(QStringLiteral("idle after")));
        const double block = hb.phaseMs(QStringLiteral("block"));
        const bool ok = block >= kBlockNs / 1e6 && block <= kBlockNs / 1e6 + noise + 5.0;
        std::fprintf(g_out, "Heartbeat check: idle event loop, longest gap %.1f ms; a %.0f ms block read as %.1f ms: %s\n\n",
            noise, kBlockNs / 1e6, block, ok ? "ok" : "FAILED");
        std::fflush(g_out);
        if (!ok)
            return 1;
    }

    Conversions conv(hb);
    QString why;
    if (!conv.startWindow(&why)) {
        std::fprintf(g_out, "NOT MEASURED: %s\n", qPrintable(why));
        return 1;
    }
    // Only when asked for by number, and then first: no progress window may have been shown before.
    if (g_selected.contains(QStringLiteral("5")))
        runCase(QStringLiteral("5. open a long video, the first time"), 1,
            [&](int) { return conv.openLongFirst(m("long.mp4"), m("tone.wav")); });
    {
        // Before any other case could open it: no case but this one opens the main view's rip window.
        SilentPort silent;
        const discimage::Disc disc = discimage::write(tltest::freshDir(QStringLiteral("ripwindow")),
            QStringLiteral("disc"), {{300, true, false, QStringLiteral("Uno")}, {300, true, false}, {300, true, false}});
        if (silent.port() == 0 || disc.cuePath.isEmpty()) {
            if (g_selected.isEmpty() || g_selected.contains(QStringLiteral("6"))) {
                ++g_notMeasured;
                std::fprintf(g_out, "6. NOT MEASURED: no silent CDDB server or no disc image\n");
            }
        } else {
            runCase(QStringLiteral("6. open the rip window, the first time"), 1,
                [&](int) { return conv.openRipWindow(disc.cuePath, silent.port(), true); });
            runCase(QStringLiteral("6. open the rip window again"), rounds,
                [&](int) { return conv.openRipWindow(disc.cuePath, silent.port(), false); });
            if (g_selected.isEmpty() || g_selected.contains(QStringLiteral("6")))
                bareWindowFloor(rounds);
        }
    }
    runCase(QStringLiteral("0. open a short song, the first time"), 1,
        [&](int) { return conv.openShort(m("tone.wav"), true); });
    runCase(QStringLiteral("0. open a short song again"), rounds,
        [&](int i) { return conv.openShort(m(i % 2 ? "tone.wav" : "tone2.wav")); });
    const QString exports = tltest::freshDir(QStringLiteral("exports"));
    runCase(QStringLiteral("0. export the song, the first time"), 1,
        [&](int) { return conv.exportSong(exports + QStringLiteral("/first.wav"), true); });
    runCase(QStringLiteral("0. export the song again"), rounds,
        [&](int i) { return conv.exportSong(exports + QStringLiteral("/again%1.wav").arg(i), false); });
    // The player's part of an open, waited for as before and without waiting as now, alternating
    // round by round so that both meet the same load.
    for (const bool ehq : {false, true}) {
        std::vector<Result> waited, notWaited;
        for (int i = 0; i < rounds; ++i) {
            if (!g_selected.isEmpty() && !g_selected.contains(QStringLiteral("0")))
                break;
            waited.push_back(conv.openWorkingPair(m("tone.wav"), true, ehq));
            notWaited.push_back(conv.openWorkingPair(m("tone.wav"), false, ehq));
        }
        const QString kind = ehq ? QStringLiteral("EHQ") : QStringLiteral("HQ");
        runCase(QStringLiteral("0. the player opens a pair, %1, waiting (as before)").arg(kind), rounds,
            [&](int i) { return waited.at(size_t(i)); }, true);
        runCase(QStringLiteral("0. the player opens a pair, %1, without waiting").arg(kind), rounds,
            [&](int i) { return notWaited.at(size_t(i)); });
    }
    runCase(QStringLiteral("1. open a song while a CD+G song converts"), rounds,
        [&](int i) { return conv.supersede(m("long.mp3"), m(i % 2 ? "tone2.wav" : "tone.wav")); });
    runCase(QStringLiteral("1. open a song while a video converts"), rounds,
        [&](int i) { return conv.supersede(m("long.mp4"), m(i % 2 ? "tone2.wav" : "tone.wav")); });
    runCase(QStringLiteral("2. destroy the controller during a CD+G conversion"), rounds,
        [&](int) { return conv.destroyController(m("long.mp3")); });
    runCase(QStringLiteral("2. destroy the controller during a video conversion"), rounds,
        [&](int) { return conv.destroyController(m("long.mp4")); });

    {
        Rips rips(hb);
        if (!rips.setUp(&why)) {
            ++g_notMeasured;
            std::fprintf(g_out, "3. NOT MEASURED: %s\n", qPrintable(why));
        } else {
            runCase(QStringLiteral("3. cancel a rip, the drive honours the abort"), rounds,
                [&](int i) { return rips.cancel(Rips::Drive::HonoursAbort, i); });
            runCase(QStringLiteral("3. cancel a rip, a slow drive ignores the abort"), rounds,
                [&](int i) { return rips.cancel(Rips::Drive::IgnoresAbort, i); });
            runCase(QStringLiteral("3. cancel a rip at its first progress"), rounds,
                [&](int i) { return rips.cancel(Rips::Drive::Free, i); });
        }
    }

    QList<int> sizes {std::min(10000, largest)};
    if (largest > 10000)
        sizes << std::min(100000, largest);
    if (largest > 100000)
        sizes << largest;
    for (int n : sizes) {
        runCase(QStringLiteral("4. import a playlist of %1 entries").arg(n), rounds,
            [&](int i) { return importPlaylist(hb, playlistRoot, n, i); });
    }
    if (!g_importSeconds.empty())
        std::fprintf(g_out, "    100,000 entries imported in %.3f s (median), target under 1 s: %s\n",
            median(g_importSeconds), median(g_importSeconds) < 1.0 ? "met" : "MISSED");

    // Last: the main window is gone afterwards.
    runCase(QStringLiteral("2. close the main window during a video conversion"), 1,
        [&](int) { return conv.destroyWindow(m("long.mp4")); });

    if (!g_overStacks.isEmpty())
        std::fprintf(g_out, "\n%s\n", qPrintable(g_overStacks.join(QLatin1Char('\n'))));
    std::fprintf(g_out, "\n%d case(s) measured, %d over the %.0f ms target, %d not measured.\n", g_cases, g_over,
        kTargetMs, g_notMeasured);
    std::fflush(g_out);
    return g_notMeasured ? 1 : 0;
}
