// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/nativeformatbuilderworker.h"

#include "base/cglobals.h"
#include "conversion/avtompgwav.h"
#include "conversion/base/filekind.h"
#include "conversion/base/inputkinds.h"
#include "conversion/decodemp3cdg.h"
#include "conversion/decodewmacdg.h"
#include "conversion/ffconvert2mpeg1.h"
#include "conversion/midi2mpg.h"
#include "conversion/karaokezipreader.h"
#include "conversion/splitmpeg1.h"
#include "conversion/base/ripcda.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <utility>

namespace {

// Sent when a CD+G file is opened and neither an MP3 nor a WMA file of its name lies beside it.
const char* const kMissingPairText = "You cannot open a cdg without its paired audio file. \n"
                                     "This audio file must be in the same folder and have the same name.";

// Every name a conversion may create for hash base name h in folder t. The last is the folder
// a karaoke zip is extracted into.
QStringList workFilesOf(const QString& t, const QString& h)
{
    // getHash() tests these names to find a free hash and removeAll() deletes them, so a new kind
    // of work file must be added here, or it escapes both.
    const QString b = t + QLatin1Char('/') + h;
    return {b + QStringLiteral("_v.mpg"), b + QStringLiteral("_v.idx"), b + QStringLiteral("_a.wav"),
        b + QStringLiteral("_av.mpg"), b + QStringLiteral("_z")};
}

// base + "." + ext when that file exists; otherwise a file of the same folder whose name
// equals that name but for letter case (so "Song.MP3" finds "Song.CDG" as a case-blind file
// system would); otherwise empty.
QString findPartner(const QString& base, const QString& ext)
{
    const QString exact = base + QLatin1Char('.') + ext;
    // The exact name wins, so the folder is listed only when that file is missing. If several
    // names differ only in letter case, the first one listed is taken.
    if (QFileInfo(exact).isFile())
        return exact;
    const QFileInfo fi(exact);
    const QDir dir = fi.absoluteDir();
    const QString wanted = fi.fileName();
    // Hidden files are listed too, so a song whose name starts with a dot still finds its partner.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& n : names) {
        if (n.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(n);
    }
    return QString();
}

// The leading space sets the quoted text off from the log words it is appended to.
QString quoted(const QString& s)
{
    return QStringLiteral(" \"") + s + QLatin1Char('"');
}

// Passes a converter's progress and details on as the worker's own.
template<class Converter> void relay(NativeFormatBuilderWorker* worker, Converter* converter)
{
    // Signal is joined to signal, so nothing is stored here. The connections end by themselves
    // when the converter, a local object of the calling step, is destroyed.
    QObject::connect(converter, &Converter::sigPercentDone, worker, &NativeFormatBuilderWorker::sigPercentDone);
    QObject::connect(converter, &Converter::sigDetailsReady, worker, &NativeFormatBuilderWorker::sigDetailsReady);
}

// Renders the CD+G graphics, then decodes the music with audioStep. On failure returns false
// with the log line and the converter's error text.
template<class Decoder>
bool decodeCdgPair(NativeFormatBuilderWorker* worker, bool (Decoder::*audioStep)(const QString&, const QString&),
    const char* audioLog, const QString& cdg, const QString& music, const QString& video, const QString& audio,
    QString* logLine, QString* errorText)
{
    // The decoder's type is deduced from the member pointer passed as audioStep, so one body
    // serves both MP3 and WMA. Each decoder must offer cdgtompeg1() and m_errorText.
    Decoder decoder(worker);
    relay(worker, &decoder);
    if (!decoder.cdgtompeg1(cdg, video)) {
        *logLine = QStringLiteral("Error while converting cdg->mpg");
        *errorText = decoder.m_errorText;
        return false;
    }
    // Asked between the two long steps, so a cancel during the graphics does not have to wait for
    // the music. errorText stays empty here, because fail() sees the same request and sends the
    // cancelled text instead.
    if (QThread::currentThread()->isInterruptionRequested()) {
        *logLine = QStringLiteral("Conversion cancelled");
        return false;
    }
    if (!(decoder.*audioStep)(music, audio)) {
        *logLine = QString::fromLatin1(audioLog);
        *errorText = decoder.m_errorText;
        return false;
    }
    return true;
}

using InputKinds::extensionOf;

// The extension alone does not decide: "/Volumes/Disc/1 Track.aiff" counts as a CD track, since
// macOS mounts discs there, while "/Users/me/1 Track.aiff" is an ordinary audio file.
bool isCdTrack(const QString& path, const QString& ext)
{
    const InputKinds::Kind* kind = InputKinds::find(ext);
    return (kind && kind->converter == InputKinds::Converter::CdTrack)
        || (ext == QLatin1String("aiff") && path.startsWith(QLatin1String("/Volumes/")));
}

} // namespace

// The working names of one conversion: one hash base name for the whole pair.
struct NativeFormatBuilderWorker::WorkNames
{
    QString folder;
    QString hash;
    QString video() const { return folder + QLatin1Char('/') + hash + QStringLiteral("_v.mpg"); }
    QString audio() const { return folder + QLatin1Char('/') + hash + QStringLiteral("_a.wav"); }
    QString intermediate() const { return folder + QLatin1Char('/') + hash + QStringLiteral("_av.mpg"); }
    // The folder of this conversion alone that a karaoke zip is extracted into.
    QString zipFolder() const { return folder + QLatin1Char('/') + hash + QStringLiteral("_z"); }
    // Removes every file of this conversion that exists.
    void removeAll() const
    {
        // With either part empty the names would not belong to a conversion: an empty folder gives
        // paths such as "/<hash>_v.mpg" at the file-system root.
        if (folder.isEmpty() || hash.isEmpty())
            return;
        // The list ends with the "_z" folder, which QFile::remove() does not delete;
        // removeRecursively() below takes care of it with its contents.
        for (const QString& f : workFilesOf(folder, hash))
            QFile::remove(f);
        QDir(zipFolder()).removeRecursively();
    }
};

NativeFormatBuilderWorker::NativeFormatBuilderWorker(const QString& filePath)
    : QObject(nullptr)
    , m_filePath(filePath)
{ }

NativeFormatBuilderWorker::~NativeFormatBuilderWorker() = default;

// Picks a base name that none of the work files uses yet. The process id keeps running instances
// apart and the counter keeps apart calls made within the same second, which the date text cannot.
// The counter also changes the seed on each retry, so a taken name is not tried forever. MD5
// serves only to give a file name of fixed length, 32 hex digits.
QString NativeFormatBuilderWorker::getHash(const QString& tempFolder)
{
    // Shared by all workers of the process, and atomic because conversions may run on different
    // threads at once.
    static std::atomic<quint64> sequence {0};
    for (;;) {
        QByteArray seed = tempFolder.toLatin1();
        seed += QDateTime::currentDateTime().toString(Qt::TextDate).toLatin1();
        seed += QByteArray::number(QCoreApplication::applicationPid());
        seed += '#';
        seed += QByteArray::number(sequence.fetch_add(1));
        const QString h = QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Md5).toHex());
        bool taken = false;
        for (const QString& f : workFilesOf(tempFolder, h))
            taken = taken || QFileInfo::exists(f);
        if (!taken)
            return h;
    }
}

// Gives the file name without its folder and last extension. For "/music/Song.cdg" the dot is at
// 11 and the slash at 6, so 11 - 6 - 1 = 4 characters from position 7 give "Song". Only the last
// dot counts: "/music/My.Song.mp3" gives "My.Song". A path without a dot gives an empty name.
QString NativeFormatBuilderWorker::getCurrentSongName(const QString& path)
{
    const int d = path.lastIndexOf(QLatin1Char('.'));
    if (d < 0)
        return QString();
    for (int k = d - 1; k >= 1; --k) {
        if (path.at(k) == QLatin1Char('/'))
            return path.mid(k + 1, d - k - 1);
    }
    return QString();
}

// Runs the whole conversion on the calling thread and returns when it is over. The outcome comes
// only as a signal: each run ends with either sigTempFilesReady or sigErrorOpeningFile.
void NativeFormatBuilderWorker::onStartThread()
{
    qDebug().noquote() << "NativeFormatBuilderWorker::onStartThread() m_filePath=" + quoted(m_filePath);
    const QString extension = extensionOf(m_filePath);
    qDebug().noquote() << "extension=" + quoted(extension);
    convert(extension);
}

// Callers run this before the converter starts, so the song fields stay set even when the
// conversion then fails.
void NativeFormatBuilderWorker::setSongFields(const QString& sourcePath, const QString& extension, bool hasCdg)
{
    // A superseded conversion leaves the song fields to the one that replaced it.
    if (QThread::currentThread()->isInterruptionRequested())
        return;
    const QString songName = getCurrentSongName(sourcePath);
    CGlobals& g = CGlobals::getInstance();
    g.setSongName(songName, extension);
    g.sourceHasCdg = hasCdg;
    // The values travel in the signal itself, so a receiver need not read the globals, which a
    // later conversion may have changed by then.
    emit sigSongFieldsSet(songName, extension, hasCdg);
}

// True means the conversion is over: its work files are removed and kErrCancelled has been sent,
// so the caller must simply return. The interruption request stays set while the thread runs, so a
// second call would send the error again.
bool NativeFormatBuilderWorker::stopped(const WorkNames& names)
{
    if (!QThread::currentThread()->isInterruptionRequested())
        return false;
    qDebug().noquote() << "Conversion cancelled" + quoted(m_filePath);
    names.removeAll();
    emit sigErrorOpeningFile(kErrCancelled, tr("The conversion of %1 was cancelled").arg(m_filePath));
    return true;
}

// Makes the last cancel check before the files are handed over; once the signal is sent, nothing
// here removes them. An empty video path stands for a song without pictures.
void NativeFormatBuilderWorker::report(const WorkNames& names, const QString& audio, const QString& video)
{
    if (stopped(names))
        return;
    emit sigTempFilesReady(audio, video);
}

void NativeFormatBuilderWorker::reportVideo(const WorkNames& names, int64_t pictures)
{
    if (pictures > 0) {
        report(names, names.audio(), names.video());
        return;
    }
    // The file has sound but no picture that could be decoded (an audio-only video file, or
    // one whose pictures are unreadable): it opens as a song without pictures.
    qDebug().noquote() << "No pictures in" + quoted(m_filePath) + ", opened as audio only";
    QFile::remove(names.video());
    // Cuts the four characters of ".mpg" to name the index beside the video: "<hash>_v.mpg" gives
    // "<hash>_v.idx".
    QFile::remove(names.video().left(names.video().size() - 4) + QStringLiteral(".idx"));
    report(names, names.audio(), QString());
}

// Cancelling is looked at first because an interrupted converter also returns false. The user is
// then told of the cancel and not of a conversion error. Callers must return afterwards, since the
// error signal has been sent.
void NativeFormatBuilderWorker::fail(const WorkNames& names, const QString& logLine, const QString& errorText)
{
    if (stopped(names))
        return;
    if (!logLine.isEmpty())
        qDebug().noquote() << logLine;
    names.removeAll(); // a failed conversion leaves nothing half-written behind
    emit sigErrorOpeningFile(kErrConversion, errorText);
}

// CD tracks are asked about separately because they can depend on the path as well as the
// extension. convert() uses this as its gate before any work starts.
bool NativeFormatBuilderWorker::opensKind(const QString& path)
{
    const QString ext = extensionOf(path);
    return isCdTrack(path, ext) || InputKinds::takes(InputKinds::Open, ext);
}

// Builds the full sentence for the user; convert() itself sends only the path with
// kErrUnknownKind.
QString NativeFormatBuilderWorker::unknownKindText(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString kind = fileKindPhrase(path);
    const QString opens = tr("Tunelance opens MP3, WMA, WAV, AIFF, M4A/AAC, MP1, CD tracks, CD+G, MPEG, AVI, MP4, "
                             "MOV, WMV, WebM, karaoke zips and MIDI.");
    if (kind.isEmpty())
        return tr("%1 has no extension that tells what kind of file it is; %2").arg(shown, opens);
    // All three texts go into one arg() call, which fills the places in a single pass, so a "%2"
    // inside a file name is left as it stands.
    return tr("%1 is %2, a kind Tunelance does not open; %3").arg(shown, kind, opens);
}

// Checks what can fail cheaply first, then picks one route by kind. No work file is created before
// the names are complete, so the early errors are sent directly, without the clean-up in fail().
void NativeFormatBuilderWorker::convert(const QString& ext)
{
    if (!opensKind(m_filePath)) {
        emit sigErrorOpeningFile(kErrUnknownKind, m_filePath);
        return;
    }
    // CD tracks leave before the file check and the work names, because the ripper chooses its own
    // output files.
    if (isCdTrack(m_filePath, ext)) {
        convertCdTrack();
        return;
    }
    WorkNames names;
    if (!QFileInfo(m_filePath).isFile()) {
        emit sigErrorOpeningFile(kErrConversion, tr("Cannot find the file %1").arg(m_filePath));
        return;
    }
    names.folder = CGlobals::getInstance().getTempAppPath();
    if (names.folder.isEmpty()) {
        // Without the temporary folder the names would point at the file-system root.
        emit sigErrorOpeningFile(kErrConversion, tr("Cannot create the temporary folder for %1").arg(m_filePath));
        return;
    }
    names.hash = getHash(names.folder);
    // From here on the names are complete, so a cancel can remove whatever the conversion has
    // created.
    if (stopped(names))
        return;

    const int dot = m_filePath.lastIndexOf(QLatin1Char('.'));
    const QString base = m_filePath.left(dot);

    using InputKinds::Converter;
    const InputKinds::Kind* kind = InputKinds::find(ext);
    const Converter converter = kind ? kind->converter : Converter::Audio;
    // Opening the music opens the whole pair: for "Song.mp3" a "Song.cdg" beside it is found here.
    // It stays empty for kinds that have no such partner.
    const QString cdgPartner = kind && kind->pairsWithCdg ? findPartner(base, QStringLiteral("cdg")) : QString();
    // Tested before the partner, so an MPEG program is split even if a CD+G file of the same name
    // lies beside it.
    if (converter == Converter::MpegProgram) {
        setSongFields(m_filePath, ext, false);
        convertMpegProgram(names);
    } else if (!cdgPartner.isEmpty()) {
        setSongFields(m_filePath, ext, true);
        if (convertKaraokePair(cdgPartner, m_filePath, false, names))
            report(names, names.audio(), names.video());
    } else if (converter == Converter::KaraokePair) {
        qDebug().noquote() << "mp3FilePath=" + quoted(base + QStringLiteral(".mp3"));
        const QString mp3 = findPartner(base, QStringLiteral("mp3"));
        // WMA is looked for only when there is no MP3, so with both present the MP3 is used.
        const QString wma = mp3.isEmpty() ? findPartner(base, QStringLiteral("wma")) : QString();
        if (!mp3.isEmpty()) {
            qDebug().noquote() << "Before DecodeMp3Cdg videoOutputPath=" + quoted(names.video())
                    + "audioOutputPath=" + quoted(names.audio());
            setSongFields(m_filePath, ext, true);
            if (convertKaraokePair(m_filePath, mp3, false, names))
                report(names, names.audio(), names.video());
        } else if (!wma.isEmpty()) {
            setSongFields(m_filePath, ext, true);
            if (convertKaraokePair(m_filePath, wma, true, names))
                report(names, names.audio(), names.video());
        } else {
            // Nothing has been written at this point, so there is nothing for fail() to remove.
            emit sigErrorOpeningFile(kErrConversion, QString::fromLatin1(kMissingPairText));
        }
    } else if (converter == Converter::Video) {
        setSongFields(m_filePath, ext, false);
        convertVideo(names);
    } else if (converter == Converter::KaraokeZip) {
        // Sets the song fields itself, and only after the archive has proved to hold a pair.
        convertKaraokeZip(names);
    } else if (converter == Converter::Midi) {
        setSongFields(m_filePath, ext, false);
        convertMidi(names);
    } else {
        setSongFields(m_filePath, ext, false);
        convertAudioOnly(names);
    }
}

void NativeFormatBuilderWorker::convertMpegProgram(const WorkNames& names)
{
    SplitMpeg1 splitter(this);
    relay(this, &splitter);
    if (!splitter.split(m_filePath, names.audio(), names.video())) {
        fail(names, QStringLiteral("Error while splitting mpeg file") + quoted(m_filePath), splitter.m_errorText);
        return;
    }
    // A split that yields sound but no pictures still counts as a success; the picture count
    // decides whether the video file is kept.
    reportVideo(names, splitter.picturesWritten());
}

// Writes the graphics to names.video() and the music to names.audio(). A failure has already been
// sent through fail() when this returns false, so the caller only returns. Success is left for the
// caller to report, which lets the zip route clear its folder first. shown, when given, rewrites
// both texts before they are sent.
bool NativeFormatBuilderWorker::convertKaraokePair(const QString& cdgPath, const QString& audioPath, bool audioIsWma,
    const WorkNames& names, const std::function<QString(QString)>& shown)
{
    QString logLine, errorText;
    // The two member pointers have different types, so each needs its own instance of the
    // template; the arguments are otherwise alike.
    const bool ok = audioIsWma ? decodeCdgPair(this, &DecodeWmaCdg::wmatowav, "Error while converting wma->wav",
                        cdgPath, audioPath, names.video(), names.audio(), &logLine, &errorText)
                               : decodeCdgPair(this, &DecodeMp3Cdg::mp3towav, "Error while converting mp3->wav",
                                   cdgPath, audioPath, names.video(), names.audio(), &logLine, &errorText);
    if (!ok)
        fail(names, shown ? shown(logLine) : logLine, shown ? shown(errorText) : errorText);
    return ok;
}

void NativeFormatBuilderWorker::convertAudioOnly(const WorkNames& names)
{
    AvToMpgWav converter(this);
    relay(this, &converter);
    // The empty video path goes with the empty one reported below: only sound is wanted.
    if (!converter.convert(m_filePath, names.audio(), QString())) {
        fail(names, QStringLiteral("Error while converting WMA -> <wav>") + quoted(m_filePath), converter.m_errorText);
        return;
    }
    report(names, names.audio(), QString());
}

void NativeFormatBuilderWorker::convertVideo(const WorkNames& names)
{
    AvToMpgWav converter(this);
    relay(this, &converter);
    // Becomes the intermediate file when the frame rate is unknown; the log lines go on naming the
    // file the user opened.
    QString source = m_filePath;
    if (!converter.hasReadableFrameRate(m_filePath) && converter.probedVideoStream()) {
        // Frame rate unknown: let the external ffmpeg make an MPEG-1 file at 25 per second first.
        // (A file without a video stream is converted as it is: it becomes a song of sound.)
        FfConvert2Mpeg1 fallback(this);
        // Connected by hand and not through relay(), so this step passes on its progress but no
        // details.
        connect(&fallback, &FfConvert2Mpeg1::sigPercentDone, this, &NativeFormatBuilderWorker::sigPercentDone);
        if (!fallback.convert(m_filePath, names.intermediate())) {
            fail(names,
                QStringLiteral("Cannot convert") + quoted(m_filePath) + QStringLiteral("to")
                    + quoted(names.intermediate()),
                fallback.m_errorText);
            return;
        }
        source = names.intermediate();
    }
    const bool ok = converter.convert(source, names.audio(), names.video());
    // Stands before the test of ok because a success does not run removeAll(), and the file would
    // stay behind. Without the fallback there is no such file and remove() merely returns false.
    QFile::remove(names.intermediate()); // only an input for the converter above
    if (!ok) {
        fail(names, QStringLiteral("Error while converting AVI -> <mpg wav>") + quoted(m_filePath),
            converter.m_errorText);
        return;
    }
    reportVideo(names, converter.picturesWritten());
}

void NativeFormatBuilderWorker::convertMidi(const WorkNames& names)
{
    Midi2Mpg converter(this);
    relay(this, &converter);
    // The converter takes this path by non-const reference and may change it, so the result is
    // reported from this variable and not from names.audio().
    QString audio = names.audio();
    if (!converter.convert(m_filePath, audio)) {
        fail(names, QStringLiteral("Error while converting MIDI -> <wav>") + quoted(m_filePath), converter.m_errorText);
        return;
    }
    // stopped() removes only files named after the hash. A path the converter has changed is not
    // among them and must be removed here.
    if (stopped(names)) {
        if (audio != names.audio())
            QFile::remove(audio);
        return;
    }
    // Sent directly, as the cancel check that report() would make has just been done.
    emit sigTempFilesReady(audio, QString());
}

// Lists and checks the archive, extracts it, then treats the two files like a pair found in a
// folder. Failures go through fail(), which also removes a partly filled extraction folder.
void NativeFormatBuilderWorker::convertKaraokeZip(const WorkNames& names)
{
    KaraokeZipReader zip(m_filePath);
    const QStringList entries = zip.getFileList();
    if (entries.isEmpty()) {
        fail(names, QString(), zip.errorText());
        return;
    }
    QString mp3Entry, cdgEntry;
    const QString noPair = tr("The karaoke archive %1 does not hold an MP3 file and a CD+G file of the same name "
                              "(and nothing else).")
                               .arg(m_filePath);
    // Every entry is a path extracted: anything beside the pair is refused before a file is written.
    if (entries.size() != 2 || !KaraokeZipReader::findPair(entries, &mp3Entry, &cdgEntry)) {
        fail(names, QString(), noPair);
        return;
    }
    // Extracted into a folder of this conversion's own, so that no other conversion (nor a file
    // of the user's) shares the names.
    const QStringList extracted = zip.extractFiles(entries, names.zipFolder());
    // Two entries were asked for, so two files must come back. With none, the reader's own error
    // says why; with one, the pair is incomplete and noPair fits.
    if (extracted.size() != 2) {
        fail(names, QString(), extracted.isEmpty() ? zip.errorText() : noPair);
        return;
    }
    // Built from the entry names and not picked out of extracted, so telling music from graphics
    // does not depend on the order of that list.
    const QString mp3 = names.zipFolder() + QLatin1Char('/') + mp3Entry;
    const QString cdg = names.zipFolder() + QLatin1Char('/') + cdgEntry;
    // Set only now, so an archive refused above leaves the song fields untouched.
    setSongFields(m_filePath, QStringLiteral("zip"), true);
    // The user knows the archive and its entries, not the folder they were extracted to; a text
    // that names no file at all is told which archive it is about.
    const QString archive = QDir::toNativeSeparators(m_filePath);
    const auto inArchive = [&](QString text) {
        // Files are replaced before the folder because their paths begin with it. The other way
        // round, "<folder>/Song.mp3" would first become "<archive>/Song.mp3" and no longer match.
        for (const auto& [path, entry] : {std::pair(mp3, mp3Entry), std::pair(cdg, cdgEntry)}) {
            const QString member = tr("%1 in the karaoke archive %2").arg(entry, archive);
            // A message may spell the path with the system's separators or with plain slashes, so
            // both are replaced. Where the two are the same, the second call finds nothing.
            text.replace(QDir::toNativeSeparators(path), member);
            text.replace(path, member);
        }
        text.replace(QDir::toNativeSeparators(names.zipFolder()), archive);
        // Each replacement above puts the archive's path into the text, so its absence shows that
        // no file was named. An empty text stays empty: a cancelled conversion gives none, and
        // fail() then sends its own.
        if (!text.isEmpty() && !text.contains(archive))
            text = tr("The song %1 and its graphics %2 in the karaoke archive %3 could not be opened: %4")
                       .arg(mp3Entry, cdgEntry, archive, text);
        return text;
    };
    if (!convertKaraokePair(cdg, mp3, false, names, inArchive))
        return;
    // On success nothing else removes the extracted files, since removeAll() runs only after a
    // failure or a cancel.
    QDir(names.zipFolder()).removeRecursively();
    report(names, names.audio(), names.video());
}

// Works without WorkNames: the ripper gives back the paths of the files it made, and these are
// what the final signal carries.
void NativeFormatBuilderWorker::convertCdTrack()
{
    // Taken from the path and put in lower case, so "1 Track.AIFF" is stored with the extension
    // "aiff".
    setSongFields(m_filePath, m_filePath.mid(m_filePath.lastIndexOf(QLatin1Char('.')) + 1).toLower(), false);
    RipCda ripper;
    relay(this, &ripper);
    if (!ripper.ripTrack(m_filePath, true)) {
        QString text = ripper.m_strError;
        // A failure without a text still gives the user a message that names the track.
        if (text.isEmpty())
            text = tr("The CD track %1 could not be imported.").arg(m_filePath);
        emit sigErrorOpeningFile(kErrConversion, text);
        return;
    }
    emit sigTempFilesReady(ripper.m_strAudioFile, ripper.m_strVideoFile);
}
