// SPDX-License-Identifier: GPL-3.0-or-later
// How long the GUI thread is busy at a time while the playlist window handles a large playlist.
// A 1 ms timer on the GUI thread (the heartbeat) records the longest time the event loop went
// without turning during each operation (target: 100 ms at most), and the operation's own time
// from the call to the window showing the result:
//  - open:   a new, shown window opens a playlist of N entries (selectPlayList, as Open Play List
//            does);
//  - switch: a window showing one playlist of N entries opens another one of N entries;
//  - add:    Add, one media file chosen in the file dialog (the time from the dialog's OK);
//  - delete: Delete with the first row current;
//  - save:   Save after that delete (the file is written whole);
//  - reload: the window opens the saved file again after clearPlayListPath, as after an import.
// The playlists name files in a folder that need not exist: the window lists entries without
// looking at the disk. Three rounds per size, min and median reported.
// Usage: bench_playlistwindow [sizes...]   (default 10000 100000 300000 1000000)
#include "playlist/splfile.h"
#include "playlist/ui/playlistdialog.h"

#include "benchheartbeat.h"
#include "playlistfixtures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using benchplaylist::medianOf;
using benchplaylist::minOf;

bool writeSpl(const QString& path, const QString& prefix, int entries)
{
    QStringList paths;
    paths.reserve(entries);
    for (int i = 0; i < entries; ++i)
        paths.append(QStringLiteral("/media/%1/%2 song %3.mp3").arg(prefix).arg(i / 1000).arg(i));
    return SplFile::write(path, paths);
}

// Runs op on the GUI thread with the heartbeat going; the longest gap and the time op took, in ms.
void measure(const std::function<void()>& op, double* gapMs, double* opMs)
{
    const benchplaylist::Heartbeat beat = benchplaylist::withHeartbeat([&op]() {
        op();
        // The paint and layout the operation left queued belong to it.
        QApplication::processEvents();
    });
    *gapMs = beat.longestGapMs;
    *opMs = beat.elapsedNs / 1e6;
}

QAbstractItemView* listOf(PlayListDialog& w)
{
    return w.findChild<QAbstractItemView*>(QStringLiteral("m_listView"));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::max(10, atoi(argv[i])));
    if (sizes.empty())
        sizes = {10000, 100000, 300000, 1000000};

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    // A file of its own for each round's Add: a saved playlist keeps the one added before.
    QStringList media;
    for (int round = 0; round < 3; ++round) {
        media << dir.path() + QStringLiteral("/added%1.mp3").arg(round);
        pltest::writeFile(media.last(), "x");
    }

    const char* const ops[] = {"open", "switch", "add", "delete", "save", "reload"};
    std::printf("Longest GUI-thread gap / operation time in ms, three rounds each, min and median.\n");
    std::printf("%8s", "entries");
    for (const char* op : ops)
        std::printf(" | %-8s gap min/med  time med", op);
    std::printf("\n");
    bool ok = true;
    double worst = 0;
    for (int n : sizes) {
        const QString a = dir.path() + QStringLiteral("/a%1.spl").arg(n);
        const QString b = dir.path() + QStringLiteral("/b%1.spl").arg(n);
        if (!writeSpl(a, QStringLiteral("a"), n) || !writeSpl(b, QStringLiteral("b"), n)) {
            std::fprintf(stderr, "cannot write the playlists\n");
            return 1;
        }
        std::map<std::string, std::vector<double>> gaps, times;
        for (int round = 0; round < 3; ++round) {
            PlayListDialog w(nullptr, nullptr);
            w.resize(400, 600);
            w.show();
            QApplication::processEvents();
            auto run = [&](const char* name, const std::function<void()>& op) {
                double gap = 0, time = 0;
                measure(op, &gap, &time);
                gaps[name].push_back(gap);
                times[name].push_back(time);
            };
            run("open", [&]() { w.selectPlayList(a); });
            run("switch", [&]() { w.selectPlayList(b); });
            if (listOf(w)->model()->rowCount() != n) {
                std::fprintf(stderr, "the window shows %d rows, expected %d\n", listOf(w)->model()->rowCount(), n);
                return 1;
            }
            {
                pltest::ModalDialogs dialogs;
                dialogs.chooseFile(QStringLiteral("Open Media File"), media.at(round));
                run("add", [&]() { w.onAddBtnClicked(false); });
                if (!dialogs.finished() || listOf(w)->model()->rowCount() != n + 1) {
                    std::fprintf(
                        stderr, "Add: the window shows %d rows, expected %d\n", listOf(w)->model()->rowCount(), n + 1);
                    std::fprintf(stderr, "%s\n", qPrintable(dialogs.report()));
                    return 1;
                }
            }
            listOf(w)->setCurrentIndex(listOf(w)->model()->index(0, 0));
            run("delete", [&]() { w.onDeleteBtnClicked(false); });
            run("save", [&]() { w.onSaveBtnclicked(false); });
            if (SplFile::read(b).size() != n) {
                std::fprintf(
                    stderr, "the saved playlist has %d entries, expected %d\n", int(SplFile::read(b).size()), n);
                return 1;
            }
            w.clearPlayListPath();
            run("reload", [&]() { w.selectPlayList(b); });
            if (listOf(w)->model()->rowCount() != n) {
                std::fprintf(
                    stderr, "the reloaded window shows %d rows, expected %d\n", listOf(w)->model()->rowCount(), n);
                return 1;
            }
            w.hide();
        }
        std::printf("%8d", n);
        for (const char* op : ops) {
            std::printf(" | %-8s %6.1f/%6.1f %9.1f", op, minOf(gaps[op]), medianOf(gaps[op]), medianOf(times[op]));
            worst = std::max(worst, medianOf(gaps[op]));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    ok = worst <= 100.0;
    std::printf("Longest median gap %.1f ms: %s\n", worst, ok ? "within 100 ms" : "over 100 ms (MISSED)");
    return ok ? 0 : 2;
}
