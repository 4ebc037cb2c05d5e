// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/base/inputkinds.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace InputKinds {

namespace {

// The roads are single bits: this is 1 + 2 + 4 + 8 = 15, and the set below is 3.
constexpr unsigned kEverywhere = OpenDialog | Open | PlaylistDrop | PlaylistAdd;
// Kinds the playlist window does not list (it predates them).
constexpr unsigned kNotPlaylist = OpenDialog | Open;

// Returns the untranslated text: the macro only marks it for the translation tools, and
// progressText looks it up when called, in the language then in use. The context given here must
// match the one used there.
const char* progressSource(Converter converter)
{
    switch (converter) {
    case Converter::CdTrack:
        return QT_TRANSLATE_NOOP("NativeFormatBuilder", "Reading the CD track");
    case Converter::MpegProgram:
        return QT_TRANSLATE_NOOP("NativeFormatBuilder", "Splitting the MPEG file into sound and picture");
    case Converter::KaraokeZip:
        return QT_TRANSLATE_NOOP(
            "NativeFormatBuilder", "Unpacking the karaoke archive and decoding the sound and the CD+G graphics");
    case Converter::KaraokePair:
        return QT_TRANSLATE_NOOP("NativeFormatBuilder", "Decoding the sound and the CD+G graphics");
    case Converter::Midi:
        return QT_TRANSLATE_NOOP("NativeFormatBuilder", "Rendering the MIDI song");
    case Converter::Video:
        return QT_TRANSLATE_NOOP("NativeFormatBuilder", "Converting the video and its sound");
    case Converter::Audio:
        break;
    }
    return QT_TRANSLATE_NOOP("NativeFormatBuilder", "Decoding the sound");
}

} // namespace

// The table is built on the first call and lives until the program ends, so the pointers find
// returns into it stay valid.
const std::vector<Kind>& all()
{
    // "dat" opens from the playlist's "Add" dialog but not from a drop on it, as before.
    static const std::vector<Kind> kinds = {
        {"mp3", Converter::Audio, true, Group::Audio, kEverywhere},
        {"aiff", Converter::Audio, false, Group::Audio, kNotPlaylist},
        {"aif", Converter::Audio, false, Group::Audio, kEverywhere},
        {"wav", Converter::Audio, false, Group::Audio, kEverywhere},
        {"m4a", Converter::Audio, false, Group::Audio, kEverywhere},
        {"aac", Converter::Audio, false, Group::Audio, kEverywhere},
        {"wma", Converter::Audio, false, Group::Audio, kEverywhere},
        {"mp1", Converter::Audio, false, Group::Audio, kEverywhere},
        {"cda", Converter::CdTrack, false, Group::Audio, kEverywhere},
        {"cdg", Converter::KaraokePair, false, Group::Karaoke, kEverywhere},
        {"avi", Converter::Video, false, Group::Video, kEverywhere},
        {"mpg", Converter::MpegProgram, false, Group::Video, kEverywhere},
        {"mp4", Converter::Video, false, Group::Video, kEverywhere},
        {"mov", Converter::Video, false, Group::Video, kEverywhere},
        {"wmv", Converter::Video, false, Group::Video, kEverywhere},
        {"dat", Converter::MpegProgram, false, Group::Karaoke, kNotPlaylist | PlaylistAdd},
        {"zip", Converter::KaraokeZip, false, Group::Karaoke, kEverywhere},
        {"mid", Converter::Midi, false, Group::Audio, kNotPlaylist},
        {"webm", Converter::Video, false, Group::Video, kNotPlaylist},
    };
    return kinds;
}

// The comparison is case-sensitive, so "MP3" finds nothing; extensionOf delivers the lower case
// needed here.
const Kind* find(const QString& extension)
{
    for (const Kind& kind : all()) {
        if (extension == QLatin1String(kind.extension))
            return &kind;
    }
    return nullptr;
}

QString extensionOf(const QString& path)
{
    // The folder part is dropped first, so a dot in a folder name does not count: "/a.b/song"
    // gives an empty text, "song.tar.GZ" gives "gz", and "song." gives an empty text as well.
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QStringList extensions(unsigned road)
{
    QStringList list;
    for (const Kind& kind : all()) {
        // One shared bit is enough, so a mask of several roads lists the kinds that any of them
        // takes. PlaylistDrop alone leaves out aiff, dat, mid and webm.
        if (kind.roads & road)
            list.append(QLatin1String(kind.extension));
    }
    return list;
}

QStringList extensions(unsigned road, Group group)
{
    QStringList list;
    for (const Kind& kind : all()) {
        // Both conditions must hold: PlaylistDrop with Karaoke gives cdg and zip, while dat is in
        // the group but lacks that road.
        if ((kind.roads & road) && kind.group == group)
            list.append(QLatin1String(kind.extension));
    }
    return list;
}

bool takes(unsigned road, const QString& extension)
{
    const Kind* kind = find(extension);
    // An unknown extension is refused before its row is read. For "dat" the roads are 3 + 8 = 11,
    // so PlaylistAdd (8) matches and PlaylistDrop (4) does not.
    return kind && (kind->roads & road);
}

QString progressText(const QString& extension, bool hasCdgPartner)
{
    const Kind* kind = find(extension);
    // An extension without a row gets the plain sound text instead of an error.
    Converter converter = kind ? kind->converter : Converter::Audio;
    // Only a row marked for pairing switches to the karaoke text: mp3 with a partner does, wav
    // with one still says that the sound is being decoded.
    if (kind && kind->pairsWithCdg && hasCdgPartner)
        converter = Converter::KaraokePair;
    return QCoreApplication::translate("NativeFormatBuilder", progressSource(converter));
}

} // namespace InputKinds
