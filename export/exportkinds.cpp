// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/exportkinds.h"

namespace {

using Mux = ExportKind::Mux;
using Rates = ExportKind::Rates;
using Graphics = ExportKind::Graphics;

// Holds one table that says, for each file type, how it is offered in the dialog, what ffmpeg has
// to do and which files go with it. The helpers here build its entries by starting from a plain
// one and setting flags, and makeTable puts them together on first use. The lookups then search it
// by type, filter or extension and hand out pointers into it. The export type and the kind of the
// file can differ, because the user may type another extension; carriesGraphics brings the two
// together.
ExportKind entry(ExportType type, const char* filter, const char* extension, Rates rates)
{
    ExportKind k;
    k.type = int(type);
    k.filter = filter;
    k.extension = extension;
    k.rates = rates;
    return k;
}

// Copied pictures go with MP2 sound, which audioBitRate takes into account; the encoded kinds
// leave mp2Audio as it was.
ExportKind video(ExportType type, const char* filter, const char* extension, Mux mux)
{
    ExportKind k = entry(type, filter, extension, Rates::AudioVideo);
    k.video = true;
    k.mux = mux;
    if (mux == Mux::CopyVideo)
        k.mp2Audio = true;
    return k;
}

// An .mp3 or .wma: a karaoke export writes the graphics beside it.
ExportKind karaokeAudio(ExportKind k, Graphics graphics)
{
    k.graphics = graphics;
    k.karaokeFile = true;
    // Set for the plain audio types too. It takes effect only when the export carries graphics, so
    // an AudioMp3 export writes no .cdg.
    k.cdgBeside = true;
    return k;
}

ExportKind withMux(ExportKind k, Mux mux)
{
    k.mux = mux;
    return k;
}

// A kind the dialog lists that nothing here can write.
ExportKind refused(ExportKind k, const char* why)
{
    k.mux = Mux::Refused;
    k.refusal = why;
    return k;
}

// A file made of the song's .mp3 and its graphics: ffmpeg writes the .mp3.
ExportKind karaokePair(ExportKind k, const char* refusal)
{
    // cdgBeside is left to the caller: the zip sets it, while a .cdg output is itself the graphics
    // file and would otherwise count as its own side file.
    k.karaokeFile = true;
    k.mp3Beside = true;
    k.ffmpegSuffix = ".mp3";
    k.graphicsOnly = refusal;
    return k;
}

// The order matters twice: filters() lists the entries in it, and ofExtension takes the first
// match. "mp3" and "wma" each occur twice, and the karaoke entry comes first.
QList<ExportKind> makeTable()
{
    const char* const zipRefusal
        = "Cannot create zip file %1: a karaoke zip holds CD+G graphics, please choose the karaoke zip type";
    ExportKind dat = video(ExportType::KaraokeDat, "Karaoke files (*.dat)", "dat", Mux::CopyVideo);
    // ffmpeg knows no container by the name .dat, so it writes an .mpg that is renamed when it is
    // placed.
    dat.ffmpegSuffix = ".mpg";
    ExportKind zip
        = karaokePair(entry(ExportType::KaraokeZip, "Karaoke files (*.zip)", "zip", Rates::AudioVideo), zipRefusal);
    zip.graphics = Graphics::IntoKaraokeFiles;
    zip.zipPacked = true;
    zip.cdgBeside = true;
    // Type -1 and no filter keep this entry out of the dialog and out of ofType; only a typed
    // extension finds it.
    ExportKind cdg = karaokePair(entry(ExportType(-1), nullptr, "cdg", Rates::Audio),
        "%1: only a karaoke export writes a .cdg file, please choose a karaoke type");
    cdg.graphicsFile = true;
    ExportKind wav = withMux(entry(ExportType::AudioWav, "Audio files (*.wav)", "wav", Rates::None), Mux::None);
    // A karaoke type saved under a .wav name still gets its graphics file. karaokeFile is not set,
    // so this does not hold for the zip type.
    wav.cdgBeside = true;
    return {
        dat,
        karaokeAudio(
            entry(ExportType::KaraokeMp3, "Karaoke files (*.mp3 *.cdg)", "mp3", Rates::AudioVideo), Graphics::Always),
        karaokeAudio(
            entry(ExportType::KaraokeWma, "Karaoke files (*.wma *.cdg)", "wma", Rates::AudioVideo), Graphics::Always),
        zip,
        karaokeAudio(entry(ExportType::AudioMp3, "Audio files (*.mp3)", "mp3", Rates::Audio), Graphics::Never),
        entry(ExportType::AudioAif, "Audio files (*.aif)", "aif", Rates::Audio),
        wav,
        entry(ExportType::AudioM4a, "Audio files (*.m4a)", "m4a", Rates::Audio),
        entry(ExportType::AudioAac, "Audio files (*.aac)", "aac", Rates::Audio),
        karaokeAudio(entry(ExportType::AudioWma, "Audio files (*.wma)", "wma", Rates::Audio), Graphics::Never),
        refused(entry(ExportType::AudioMp1, "Audio files (*.mp1)", "mp1", Rates::Audio),
            "%1: FFmpeg has no encoder for MPEG-1 Audio Layer I, so .mp1 files cannot be written; please "
            "choose another type"),
        refused(entry(ExportType::AudioCda, "Audio files (*.cda)", "cda", Rates::Audio),
            "%1: a .cda file is not a file of sound but the name a CD gives one of its tracks, so it "
            "cannot be written; please choose another type"),
        video(ExportType::VideoAvi, "Video files (*.avi)", "avi", Mux::EncodeVideo),
        video(ExportType::VideoMpg, "Video files (*.mpg)", "mpg", Mux::CopyVideo),
        video(ExportType::VideoMp4, "Video files (*.mp4)", "mp4", Mux::EncodeVideo),
        video(ExportType::VideoMov, "Video files (*.mov)", "mov", Mux::EncodeVideo),
        video(ExportType::VideoWmv, "Video files (*.wmv)", "wmv", Mux::EncodeVideo),
        // Typed extensions the dialog lists under another entry's name or none.
        entry(ExportType(-1), nullptr, "aiff", Rates::Audio),
        cdg,
    };
}

} // namespace

namespace ExportKinds {

// Built once, on the first call, and never changed afterwards. Pointers from the lookups therefore
// stay valid until the program ends, and the worker keeps one for its whole run.
const QList<ExportKind>& all()
{
    static const QList<ExportKind> table = makeTable();
    return table;
}

QStringList filters()
{
    QStringList out;
    for (const ExportKind& k : all())
        if (k.filter)
            out << QLatin1String(k.filter);
    return out;
}

// The test for k.type >= 0 stops a type of -1 from matching the entries that have no type of their
// own.
const ExportKind* ofType(int type)
{
    for (const ExportKind& k : all())
        if (k.type >= 0 && k.type == type)
            return &k;
    return nullptr;
}

QString filter(ExportType type)
{
    const ExportKind* k = ofType(type);
    return k && k->filter ? QLatin1String(k->filter) : QString();
}

const ExportKind* ofFilter(const QString& filter)
{
    for (const ExportKind& k : all())
        if (k.filter && filter == QLatin1String(k.filter))
            return &k;
    return nullptr;
}

// Compares exactly, so the caller passes the extension in lower case and without the dot. For
// "mp3" it returns the karaoke entry even in a plain audio export; whether graphics are written is
// decided by the type in carriesGraphics.
const ExportKind* ofExtension(const QString& extension)
{
    for (const ExportKind& k : all())
        if (extension == QLatin1String(k.extension))
            return &k;
    return nullptr;
}

QString refusalOf(const QString& outputPath)
{
    // Only the file name counts: a dot in a folder name is no extension.
    const QString fileName = outputPath.mid(outputPath.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const ExportKind* kind = dot < 0 ? nullptr : ofExtension(fileName.mid(dot + 1).toLower());
    return kind && kind->refusal ? QString::fromLatin1(kind->refusal).arg(outputPath) : QString();
}

// Asks about the type alone. For KaraokeZip it is true, though carriesGraphics is false once the
// file is named .wav.
bool needsGraphics(int type)
{
    const ExportKind* kind = ofType(type);
    return kind && kind->graphics != ExportKind::Graphics::Never;
}

bool carriesGraphics(int type, const ExportKind& file)
{
    const ExportKind* kind = ofType(type);
    if (!kind)
        return false;
    return kind->graphics == ExportKind::Graphics::Always
        || (kind->graphics == ExportKind::Graphics::IntoKaraokeFiles && file.karaokeFile);
}

// MPEG-1 Layer II has no 40 kbit/s step, so 40 becomes 48, the next one up. Other rates and other
// kinds pass unchanged.
int audioBitRate(const ExportKind& file, int kbps)
{
    return file.mp2Audio && kbps == 40 ? 48 : kbps;
}

QStringList ffmpegArguments(const ExportKind& file, const QString& videoRender, const QString& audioRender,
    int videoRateNum, int videoRateDen, int audioKbps, int videoKbps, const QString& output)
{
    QStringList bitA;
    const int audioRate = audioBitRate(file, audioKbps);
    // With a rate of 0 or less the option is left out and ffmpeg uses its own default.
    if (audioRate > 0)
        bitA << QStringLiteral("-b:a") << QStringLiteral("%1k").arg(audioRate);
    QStringList bitV;
    if (videoKbps > 0)
        bitV << QStringLiteral("-b:v") << QStringLiteral("%1k").arg(videoKbps);
    // Without its version banner: the log keeps what ffmpeg says about this run only.
    QStringList args {QStringLiteral("-hide_banner")};
    // Copied pictures are not encoded again, so the video bit rate is not passed. Options apply to
    // the file that follows them, which is why -r below stands before the video input.
    if (file.mux == ExportKind::Mux::CopyVideo)
        args << "-i" << videoRender << "-i" << audioRender << bitA << "-vcodec"
             << "copy";
    else if (file.mux == ExportKind::Mux::EncodeVideo)
        // A bare MPEG-1 stream carries no time stamps; told its picture rate, ffmpeg times picture
        // n at n / rate instead of guessing, which shifted the pictures by one in some containers.
        args << "-r" << QStringLiteral("%1/%2").arg(videoRateNum).arg(videoRateDen) << "-i" << videoRender << "-i"
             << audioRender << bitA << bitV;
    else
        args << "-i" << audioRender << bitA;
    // The output already exists as an empty reserved file; without -y ffmpeg would ask before
    // overwriting it or give up.
    args << "-y" << output;
    return args;
}

} // namespace ExportKinds
