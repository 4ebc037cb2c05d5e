// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The kinds of file a song opens from, one row per extension: how the conversion goes about it,
// what the window says meanwhile, and which ways of opening take it. Every list of input
// extensions reads this table, so adding a kind is one row.
namespace InputKinds {

// How the working pair is made from a file of the kind.
enum class Converter {
    CdTrack,     // a track of an audio CD, read from the disc
    MpegProgram, // split into sound and picture without re-encoding
    KaraokePair, // CD+G graphics and the sound file beside it
    KaraokeZip,  // a zip holding an MP3 and a CD+G file
    Video,       // any video FFmpeg reads, re-encoded
    Audio,       // sound only
    Midi,        // rendered
};

// The ways of opening a file; a kind lists those that take it.
enum Road : unsigned {
    OpenDialog = 1u << 0,   // the open-media dialog's filters
    Open = 1u << 1,         // opening itself: drop on the window, recent files, start-up argument, playlist entry
    PlaylistDrop = 1u << 2, // a drop on the playlist window
    PlaylistAdd = 1u << 3,  // the playlist window's "Add" dialog
};

// The filter of the open-media dialog that names the kind besides "All Openable Files".
enum class Group { Audio, Karaoke, Video };

struct Kind
{
    const char* extension; // lower case, without the dot
    Converter converter;
    // An MP3 with a CD+G file of the same name beside it is a karaoke pair.
    bool pairsWithCdg;
    Group group;
    unsigned roads;
};

// Every kind, in the order the open-media dialog lists them.
const std::vector<Kind>& all();
// The row of a lower-case extension; null for a kind that does not open.
const Kind* find(const QString& extension);
// The lower-cased text after the last "." of the file name; empty without one.
QString extensionOf(const QString& path);
// The extensions a road takes, in table order; with group, only those of that group.
QStringList extensions(unsigned road);
QStringList extensions(unsigned road, Group group);
// Whether a road takes the lower-case extension.
bool takes(unsigned road, const QString& extension);
// What the window says while a file of the kind converts (translated in the context
// "NativeFormatBuilder"); the karaoke text for an MP3 with its CD+G partner.
QString progressText(const QString& extension, bool hasCdgPartner);

} // namespace InputKinds
