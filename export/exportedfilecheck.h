// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Judges what ffmpeg wrote by the file itself: ffmpeg ends with status 0 also when it could not
// write its output to the end (a full disk: "Error writing trailer", a short file, an MP4 without
// its index). The file is read packet by packet, so a length in its header that the packets do
// not fill counts for nothing.
class ExportedFileCheck
{
public:
    // The length of each kind of stream, from the first packet's start to the last one's end.
    struct Lengths
    {
        bool readable = false;
        double audioSeconds = -1; // -1: no such stream
        double videoSeconds = -1;
        double longestAudioPacket = 0; // seconds
        double longestVideoPacket = 0;
        QString error; // why the file cannot be read
    };
    static Lengths measure(const QString& path);

    // ffmpeg's own report of a write that failed, in its printed output.
    static bool reportsWriteFailure(const QByteArray& log);

    // Empty when path holds the render: its audio lasts audioSeconds and its pictures
    // videoSeconds (a negative value: no such stream expected), each within one picture of the
    // play grid (frameSeconds) and the length of one of the file's own packets. Otherwise why
    // not, naming the file as shownAs.
    static QString problem(
        const QString& path, const QString& shownAs, double audioSeconds, double videoSeconds, double frameSeconds);
};
