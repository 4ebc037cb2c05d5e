// SPDX-License-Identifier: GPL-3.0-or-later
// The program side of a killed export: exports <song.wav> to <output> with the ffmpeg program
// <ffmpeg> and runs until it is killed. It keeps the caller's environment (home, temporary
// folder), so the caller can look at what it leaves.
//     exportkillchild <song.wav> <output> <ffmpeg>
#include "exportlink.h"
#include "quietbuilder.h"

#include "base/cglobals.h"
#include "export/exportformatbuilderworker.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || !BASS_Init(0, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "usage: exportkillchild <song.wav> <output> <ffmpeg>\n");
        return 2;
    }
    CGlobals::getInstance().setApplicationName("Tunelance");
    QObject root;
    auto* dialog = new ProgressDialog;
    dialog->setParent(&root);
    dialog->setObjectName("exportFormatBuilderDlg");
    TestLink link;
    if (!link.open(args[1], QString(), 4.0, 100))
        return 3;
    ExportFormatBuilderWorker::setFfmpegProgram(args[3]);
    ExportFormatBuilder::setPlayerLink(&link);
    QuietBuilder builder;
    builder.root = &root;
    builder.exportTo(args[2], 4, ExportParamaters());
    return app.exec();
}
