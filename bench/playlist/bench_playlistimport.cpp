// SPDX-License-Identifier: GPL-3.0-or-later
// Times the import of a large foreign playlist: a WPL list of N entries (every tenth one naming a
// file listed before, so duplicates are met throughout) is read, each entry is resolved against
// the disk and taken once, and the result is written as an SPL file. The media files are real,
// empty files in a temporary folder. Two ways, three rounds each, min and median reported:
//  - the rules run on the calling thread (PlayListDialog::analysisWMPPlaylist, then
//    SplFile::write), split into the read and resolve step and the write;
//  - the import's worker (PlayListImportJob) as the playlist window runs it: from start() to its
//    finished signal, with the GUI thread's event loop running meanwhile. A 1 ms timer on the GUI
//    thread measures the longest time the event loop went without turning (target 100 ms).
// Last, the playlist written is opened in a window (PlayListDialog::selectPlayList, as the player
// does after an import): the time until the window shows it. The file is read on a worker while
// the event loop turns; bench_playlistwindow reports the longest GUI gap of that and of the
// window's other operations.
// Target: 100,000 entries imported in under 1 s.
// Usage: bench_playlistimport [largest N]   (default 100000)
#include "playlist/playlistimport.h"
#include "playlist/splfile.h"
#include "playlist/ui/playlistdialog.h"

#include "benchheartbeat.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using benchplaylist::medianOf;
using benchplaylist::minOf;

bool writeWpl(const QString& path, const QString& mediaFolder, int entries)
{
    QByteArray x = "<?wpl version=\"1.0\"?><smil><head><title>bench</title></head><body><seq>\n";
    for (int i = 0; i < entries; ++i) {
        const int n = (i % 10 == 9) ? i / 2 : i; // every tenth entry repeats an earlier one
        x += "<media src=\"" + mediaFolder.toUtf8() + "/song " + QByteArray::number(n) + ".mp3\"/>\n";
    }
    x += "</seq></body></smil>\n";
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(x) == x.size();
}

// One import on the worker: seconds from start to finished, the longest event-loop gap in ms,
// the entries written. False when the import did not write.
bool runWorker(const QStringList& sources, const QString& target, double* seconds, double* gapMs, int* written)
{
    QFile::remove(target);
    QFile empty(target);
    if (!empty.open(QIODevice::WriteOnly))
        return false;
    empty.close();
    PlayListImportJob job(sources, target);
    QEventLoop loop;
    QObject::connect(&job, &PlayListImportJob::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    const benchplaylist::Heartbeat beat = benchplaylist::withHeartbeat([&job, &loop]() {
        job.start();
        loop.exec();
    });
    *seconds = beat.elapsedNs / 1e9;
    *gapMs = beat.longestGapMs;
    *written = job.outcome() == PlayListImportJob::Outcome::Written ? job.entries().size() : -1;
    return *written >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int largest = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const QString media = dir.path() + QStringLiteral("/media");
    QDir().mkpath(media);
    for (int i = 0; i < largest; ++i) {
        QFile f(media + QStringLiteral("/song %1.mp3").arg(i));
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot make the media files\n");
            return 1;
        }
    }

    std::printf("Three rounds each, min / median.\n");
    std::printf("%8s %7s | %-28s | %-36s | %s\n", "", "", "rules on the calling thread", "worker (PlayListImportJob)",
        "opened in a window");
    std::printf("%8s %7s | %13s %14s | %17s %18s | %18s\n", "entries", "taken", "read+resolve", "total",
        "import", "longest GUI gap", "selectPlayList");
    QList<int> sizes;
    for (int n : {10000, 40000, 80000, 100000}) {
        if (n <= largest)
            sizes.append(n);
    }
    if (!sizes.contains(largest))
        sizes.append(largest);
    bool ok = true;
    for (int n : qAsConst(sizes)) {
        const QString wpl = dir.path() + QStringLiteral("/list%1.wpl").arg(n);
        if (!writeWpl(wpl, media, n))
            return 1;
        std::vector<double> reads, totals, imports, gaps, loads;
        int taken = 0;
        for (int round = 0; round < 3; ++round) {
            // The rules on this thread.
            {
                PlayListDialog importer;
                QElapsedTimer t;
                t.start();
                importer.analysisWMPPlaylist(wpl);
                const double read = t.nsecsElapsed() / 1e9;
                QStringList paths;
                paths.reserve(importer.importItems().size());
                for (const PlayListItem& item : importer.importItems())
                    paths.append(item.path);
                if (!SplFile::write(dir.path() + QStringLiteral("/out.spl"), paths))
                    return 1;
                reads.push_back(read);
                totals.push_back(t.nsecsElapsed() / 1e9);
                taken = paths.size();
            }
            // The worker, the GUI thread's event loop turning.
            double seconds = 0, gap = 0;
            int written = 0;
            if (!runWorker({wpl}, dir.path() + QStringLiteral("/worker.spl"), &seconds, &gap, &written)
                || written != taken) {
                std::fprintf(stderr, "the worker's import wrote %d entries, the rules took %d\n", written, taken);
                return 1;
            }
            imports.push_back(seconds);
            gaps.push_back(gap);
            PlayListDialog window;
            QElapsedTimer t;
            t.start();
            window.selectPlayList(dir.path() + QStringLiteral("/worker.spl"));
            loads.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("%8d %7d | %5.3f/%5.3f s %5.3f/%5.3f s | %5.3f/%5.3f s %6.1f/%6.1f ms | %6.1f/%6.1f ms%s\n", n,
            taken, minOf(reads), medianOf(reads), minOf(totals), medianOf(totals), minOf(imports), medianOf(imports),
            minOf(gaps), medianOf(gaps), minOf(loads), medianOf(loads),
            n == 100000 ? (medianOf(imports) < 1.0 && medianOf(gaps) < 100.0 ? "  (< 1 s, gap < 100 ms: met)"
                                                                                 : "  (< 1 s, gap < 100 ms: MISSED)")
                        : "");
        ok = ok && (n != 100000 || (medianOf(imports) < 1.0 && medianOf(gaps) < 100.0));
    }
    return ok ? 0 : 2;
}
