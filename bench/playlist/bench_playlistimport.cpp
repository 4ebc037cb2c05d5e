// SPDX-License-Identifier: GPL-3.0-or-later
// Times the import of a large foreign playlist, as the playlist window runs it: a WPL list of N
// entries (every tenth one naming a file listed before, so duplicates are met throughout) is read,
// each entry is resolved against the disk and taken once (PlayListDialog::analysisWMPPlaylist), and
// the result is written as an SPL file (SplFile::write). The media files are real, empty files in a
// temporary folder. For each N the fastest of three rounds is reported, split into the read and
// resolve step and the write; the target is under 1 s for 100,000 entries on the GUI thread.
// Usage: bench_playlistimport [largest N]   (default 100000)
#include "playlist/splfile.h"
#include "playlist/ui/playlistdialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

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

    std::printf("%10s %10s %12s %12s %12s\n", "entries", "taken", "read+resolve", "write spl", "total");
    QList<int> sizes;
    for (int n : {10000, 40000, 80000, 100000}) {
        if (n <= largest)
            sizes.append(n);
    }
    if (!sizes.contains(largest))
        sizes.append(largest);
    for (int n : qAsConst(sizes)) {
        const QString wpl = dir.path() + QStringLiteral("/list%1.wpl").arg(n);
        if (!writeWpl(wpl, media, n))
            return 1;
        double bestRead = 1e9, bestWrite = 1e9;
        int taken = 0;
        for (int round = 0; round < 3; ++round) {
            PlayListDialog importer;
            QElapsedTimer t;
            t.start();
            importer.analysisWMPPlaylist(wpl);
            const double read = t.nsecsElapsed() / 1e9;
            QStringList paths;
            paths.reserve(importer.importItems().size());
            for (const PlayListItem& item : importer.importItems())
                paths.append(item.path);
            t.restart();
            if (!SplFile::write(dir.path() + QStringLiteral("/out.spl"), paths))
                return 1;
            const double write = t.nsecsElapsed() / 1e9;
            taken = paths.size();
            bestRead = std::min(bestRead, read);
            bestWrite = std::min(bestWrite, write);
        }
        std::printf("%10d %10d %11.3fs %11.3fs %11.3fs%s\n", n, taken, bestRead, bestWrite, bestRead + bestWrite,
            n == 100000 ? (bestRead + bestWrite < 1.0 ? "  (target < 1 s: met)" : "  (target < 1 s: MISSED)") : "");
    }
    return 0;
}
