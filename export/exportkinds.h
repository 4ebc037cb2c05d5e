// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The export types the dialog offers, numbered as its filters are listed: the number is what the
// dialog hands the export controller and its worker, and what older code and QML pass as an int.
enum class ExportType : int {
    KaraokeDat = 0,
    KaraokeMp3 = 1, // .mp3 with its .cdg graphics
    KaraokeWma = 2, // .wma with its .cdg graphics
    KaraokeZip = 3, // .mp3 and .cdg packed in a zip
    AudioMp3 = 4,
    AudioAif = 5,
    AudioWav = 6,
    AudioM4a = 7,
    AudioAac = 8,
    AudioWma = 9,
    AudioMp1 = 10,
    AudioCda = 11,
    VideoAvi = 12,
    VideoMpg = 13,
    VideoMp4 = 14,
    VideoMov = 15,
    VideoWmv = 16,
};

// Everything the export knows about one kind of output file. A row with a filter is one entry of
// the dialog (its type is the entry's place); a row without one is an extension the user may type
// that the dialog lists under no entry of its own. Rows sharing an extension describe the same
// file and differ only in the dialog's entry.
struct ExportKind
{
    // How ffmpeg makes the file from the render pair.
    enum class Mux {
        None,        // no ffmpeg: the render's WAV is copied (.wav)
        CopyVideo,   // the MPEG-1 pictures are kept, the audio becomes MPEG audio (.mpg, .dat)
        EncodeVideo, // pictures and audio are encoded anew
        Audio,       // the audio alone is encoded
        Refused,     // cannot be written here: `refusal` says why
    };
    // The bit-rate rows the dialog shows for the entry.
    enum class Rates {
        None,
        Audio,
        AudioVideo,
    };
    // When the type's export carries the song's CD+G graphics.
    enum class Graphics {
        Never,
        Always,
        IntoKaraokeFiles, // only into an extension that is a karaoke file (not into a .wav)
    };

    int type = -1;                // the ExportType of the dialog's entry, -1 without one
    const char* filter = nullptr; // the dialog's entry, exactly as it is shown
    const char* extension = "";   // lower case, without the dot
    Graphics graphics = Graphics::Never;
    Rates rates = Rates::AudioVideo;
    bool video = false; // the file holds pictures: only a song with pictures makes one
    Mux mux = Mux::Audio;
    const char* ffmpegSuffix = nullptr; // the file ffmpeg writes, when not the output's own extension
    bool karaokeFile = false;           // the zip type's export carries its graphics into such a file
    bool graphicsFile = false;          // it is the CD+G graphics themselves (.cdg)
    bool cdgBeside = false;             // an export carrying graphics leaves the .cdg beside it
    bool mp3Beside = false;             // an export carrying graphics leaves the song's .mp3 beside it
    bool zipPacked = false;             // the .mp3 and .cdg beside it are packed into it as well
    // Made only by an export carrying graphics: the refusal otherwise ("%1" is the output).
    const char* graphicsOnly = nullptr;
    bool mp2Audio = false; // its audio is MPEG audio layer II, which has no 40 kbit/s rate
    // Why no file of the kind can be written ("%1" is the output), for a refused kind.
    const char* refusal = nullptr;
};

namespace ExportKinds {

// Every row, the dialog's entries first in the dialog's order.
const QList<ExportKind>& all();
// The dialog's entries, in order.
QStringList filters();
// The row of a dialog entry, null for a number the dialog has no entry for.
const ExportKind* ofType(int type);
inline const ExportKind* ofType(ExportType type)
{
    return ofType(int(type));
}
// The filter text of a type.
QString filter(ExportType type);
// The row of a dialog entry's text, null when it is none.
const ExportKind* ofFilter(const QString& filter);
// The row describing files with this extension (lower case, no dot), null when no kind has it.
const ExportKind* ofExtension(const QString& extension);
// Why the output (a path with its extension) cannot be written at all, empty when it can: the
// kinds the dialog lists but nothing here can write.
QString refusalOf(const QString& outputPath);
// Whether an export of the type may carry CD+G graphics (it needs a song that has them).
bool needsGraphics(int type);
// Whether an export of the type to a file of the kind carries the song's CD+G graphics.
bool carriesGraphics(int type, const ExportKind& file);
// The audio bit rate ffmpeg is asked for: MPEG audio layer II has no 40 kbit/s, the next is 48.
int audioBitRate(const ExportKind& file, int kbps);
// ffmpeg's arguments making output from the render pair; the rates are left out when 0.
QStringList ffmpegArguments(const ExportKind& file, const QString& videoRender, const QString& audioRender,
    int videoRateNum, int videoRateDen, int audioKbps, int videoKbps, const QString& output);

} // namespace ExportKinds
