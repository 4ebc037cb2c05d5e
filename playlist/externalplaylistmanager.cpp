// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/externalplaylistmanager.h"

#include "playlist/playlistinput.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutexLocker>
#include <QTextStream>
#include <QXmlStreamReader>

#include <optional>

// Held by the iTunes and WPL readers from before the file is opened until they return. It is not
// recursive, so a function that holds it must not call another one that locks it.
QMutex externalPlaylistMutex;

namespace {

// Hands the reason a reader stopped to its caller; true when it read the file whole.
bool kept(const PlaylistInput& input, QString* problem)
{
    // The caller may pass null when it does not want the reason. Otherwise the string is
    // overwritten after a successful read too; only a file that could not be opened leaves it
    // untouched.
    if (problem)
        *problem = input.problem();
    return !input.refused();
}

} // namespace

// Joins the tracks of the playlists in file order, without removing duplicates: a song that is in
// two playlists appears twice.
QList<QUrl> ExternalPlaylistManager::readITunesTotalPlaylist(const QString& filePath, QString* problem)
{
    QMutexLocker lock(&externalPlaylistMutex);
    QList<QUrl> tracks;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return tracks;
    const QList<ExternalPlaylist> playlists = readPlaylistsFromITunesFile(file, problem);
    file.close();
    for (const ExternalPlaylist& playlist : playlists)
        tracks.append(playlist.tracks);
    return tracks;
}

// Walks the property list as a state machine. Keys and values are siblings there, so lastKey
// remembers the latest key and tells what the next element means. The Tracks section fills a table
// from track ID to location, and the playlists' items are then looked up in it. Expects an open
// file and the mutex held by the caller, and takes no lock itself.
QList<ExternalPlaylist> ExternalPlaylistManager::readPlaylistsFromITunesFile(QFile& file, QString* problem)
{
    // Each state is one level of nesting: a matching start element goes one level down and the
    // matching end element one level up. Elements that a state does not expect leave it unchanged.
    enum class State { TopLevel, Tracks, Track, Playlists, Playlist, Items, Item };
    const QStringList builtIn = iTunesDefaultPlaylists();
    QList<ExternalPlaylist> result;
    QHash<QString, QString> locations; // track ID -> location text
    QString lastKey;
    QString pendingId;
    bool idPending = false;
    // The playlist being read. It exists from its Name until its closing dict, so it also tells
    // whether a name has been seen.
    std::optional<ExternalPlaylist> building;
    State state = State::TopLevel;

    PlaylistInput input(file, PlaylistInput::Content::Xml);
    QXmlStreamReader xml(&input);
    // A syntax error ends the loop as well, but the return value asks only the input: unless that
    // refused the file, the playlists completed before the error are returned, without the one
    // still being built.
    while (!xml.atEnd() && !xml.hasError() && !input.refused()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (!input.tokenRead(xml))
            break;
        if (token == QXmlStreamReader::StartElement) {
            const QStringRef name = xml.name();
            if (name == QLatin1String("key")) {
                // Reads on past the key's end tag, so the end-element branch below never sees it
                // and the next start element is the key's value.
                lastKey = xml.readElementText();
                continue;
            }
            switch (state) {
            case State::TopLevel:
                // Both the element and the key before it have to match. The outermost dict has no
                // key before it and is passed over, so its closing tag at the top level changes
                // nothing either.
                if (name == QLatin1String("dict") && lastKey == QLatin1String("Tracks"))
                    state = State::Tracks;
                else if (name == QLatin1String("array") && lastKey == QLatin1String("Playlists"))
                    state = State::Playlists;
                break;
            case State::Tracks:
                if (name == QLatin1String("dict"))
                    state = State::Track;
                break;
            case State::Track:
                // The ID is held until the track's Location arrives, so it has to come first
                // within the dict. A Location without a pending ID is ignored.
                if (lastKey == QLatin1String("Track ID") && !idPending) {
                    pendingId = xml.readElementText();
                    idPending = true;
                } else if (lastKey == QLatin1String("Location") && idPending) {
                    const QString location = xml.readElementText();
                    // If an ID occurs twice, the later location replaces the earlier one.
                    locations.insert(pendingId, location);
                    idPending = false;
                    input.entryTaken(location);
                }
                break;
            case State::Playlists:
                if (name == QLatin1String("dict"))
                    state = State::Playlist;
                break;
            case State::Playlist:
                // Only the first Name counts. It has to precede the Playlist Items, because items
                // are taken only while a playlist is being built.
                if (lastKey == QLatin1String("Name") && !building)
                    building.emplace(xml.readElementText(), EXTERNAL_PLAYLIST_SOURCE_ITUNES);
                else if (name == QLatin1String("array") && lastKey == QLatin1String("Playlist Items"))
                    state = State::Items;
                break;
            case State::Items:
                if (name == QLatin1String("dict"))
                    state = State::Item;
                break;
            case State::Item:
                if (lastKey == QLatin1String("Track ID") && building) {
                    const QString id = xml.readElementText();
                    // The location is resolved right here, which works because the Tracks section
                    // stands before the Playlists in the file.
                    building->tracks.append(fixITunesAddressing(locations.value(id)));
                    input.entryTaken(building->tracks.constLast().path());
                }
                break;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringRef name = xml.name();
            const bool dict = name == QLatin1String("dict");
            const bool array = name == QLatin1String("array");
            // The closing tags are all dict or array, so only the current state tells which level
            // has ended.
            if (state == State::Tracks && dict) {
                state = State::TopLevel;
            } else if (state == State::Track && dict) {
                // A track without a location has none: the next track's location is its own.
                idPending = false;
                state = State::Tracks;
            } else if (state == State::Playlists && array) {
                state = State::TopLevel;
            } else if (state == State::Playlist && dict) {
                // Built-in lists are recognised by their exact name alone, so a user's own list
                // called "Music" is left out too. A list with a name but no tracks is kept.
                if (building && !builtIn.contains(building->name))
                    result.append(*building);
                // Without this the next playlist's Name would be ignored and its tracks would join
                // this one.
                building.reset();
                state = State::Playlists;
            } else if (state == State::Items && array) {
                state = State::Playlist;
            } else if (state == State::Item && dict) {
                state = State::Items;
            }
        }
    }
    // A file past the limits is refused whole.
    return kept(input, problem) ? result : QList<ExternalPlaylist>();
}

// Returns the src values as they are written in the file; relative paths are not resolved against
// the playlist's folder.
QStringList ExternalPlaylistManager::readWPLPlaylist(const QString& filePath, QString* problem)
{
    QMutexLocker lock(&externalPlaylistMutex);
    QStringList sources;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return sources;
    enum class State { Outside, Smil, Head, Body, Seq };
    State state = State::Outside;
    PlaylistInput input(file, PlaylistInput::Content::Xml);
    QXmlStreamReader xml(&input);
    while (!xml.atEnd() && !xml.hasError() && !input.refused()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (!input.tokenRead(xml))
            break;
        // Refers to the reader's own buffer, so it is good only until the next readNext().
        const QStringRef name = xml.name();
        if (token == QXmlStreamReader::StartElement) {
            // Media elements count only along the path smil, body, seq; the contents of head are
            // passed over.
            if (state == State::Outside && name == QLatin1String("smil")) {
                state = State::Smil;
            } else if (state == State::Smil && name == QLatin1String("head")) {
                state = State::Head;
            } else if (state == State::Smil && name == QLatin1String("body")) {
                state = State::Body;
            } else if (state == State::Body && name == QLatin1String("seq")) {
                state = State::Seq;
            } else if (state == State::Seq && name == QLatin1String("media")) {
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    if (attribute.name() == QLatin1String("src")) {
                        sources.append(attribute.value().toString());
                        input.entryTaken(sources.constLast());
                    }
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Nothing leaves seq: media elements after it, to the end, are read as well.
            if ((state == State::Head && name == QLatin1String("head"))
                || (state == State::Body && name == QLatin1String("body")))
                state = State::Smil;
        }
    }
    return kept(input, problem) ? sources : QStringList();
}

// The names are translated into the application's current language, because the library file holds
// them as text. A name without a translation stays in English.
QStringList ExternalPlaylistManager::iTunesDefaultPlaylists()
{
    return {QCoreApplication::translate("QObject", "Library"), QCoreApplication::translate("QObject", "Music"),
        QCoreApplication::translate("QObject", "Movies"), QCoreApplication::translate("QObject", "Films"),
        QCoreApplication::translate("QObject", "TV Shows"), QCoreApplication::translate("QObject", "TV Programmes"),
        QCoreApplication::translate("QObject", "Podcasts"), QCoreApplication::translate("QObject", "Books"),
        QCoreApplication::translate("QObject", "Purchased"), QCoreApplication::translate("QObject", "Genius"),
        QCoreApplication::translate("QObject", "iTunes DJ"), QCoreApplication::translate("QObject", "Audiobooks"),
        QCoreApplication::translate("QObject", "Music Videos"), QCoreApplication::translate("QObject", "Rentals"),
        QCoreApplication::translate("QObject", "Home Videos"), QCoreApplication::translate("QObject", "iTunes U"),
        QCoreApplication::translate("QObject", "PDFs"), QStringLiteral("####!####")};
}

QUrl ExternalPlaylistManager::fixITunesAddressing(const QString& location)
{
    QString rest = location;
    rest.remove(QStringLiteral("file://localhost"));
    rest.remove(QStringLiteral("file://"));
    // Decoded before the conversion, since fromLocalFile() takes a percent sign literally:
    // "My%20Song.mp3" has to arrive as "My Song.mp3".
    return QUrl::fromLocalFile(QUrl::fromPercentEncoding(rest.toUtf8()));
}

QList<QUrl> ExternalPlaylistManager::readITunesStandalonePlaylist(const QString& filePath, QString* problem)
{
    QMutexLocker lock(&externalPlaylistMutex);
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<ExternalPlaylist> playlists = readPlaylistsFromITunesFile(file, problem);
    // Takes the first playlist that is left after the built-in ones are dropped and ignores any
    // others.
    return playlists.isEmpty() ? QList<QUrl>() : playlists.first().tracks;
}

QList<QUrl> ExternalPlaylistManager::readM3uStandalonePlaylist(const QString& filePath, QString* problem)
{
    QList<QUrl> urls;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return urls;
    PlaylistInput input(file);
    QTextStream in(&input);
    QString line;
    // Finishes the line collected so far and empties it for the next. Blank lines and those
    // starting with "#" count as pieces read but give no entry; an entry the input turns down is
    // not added.
    const auto take = [&]() {
        input.pieceRead();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')) && input.entryTaken(line))
            urls.append(QUrl(line, QUrl::TolerantMode));
        line.clear();
    };
    // Read in blocks and split here: the stream's own reading of one character looks over the
    // whole run of blanks and line ends ahead of it, so a long run took time of its square.
    while (!input.refused()) {
        // An empty block means the end of the input.
        const QString block = in.read(64 * 1024);
        if (block.isEmpty())
            break;
        int start = 0;
        for (int i = 0; i < block.size(); ++i) {
            const QChar c = block.at(i);
            // Either character ends a line, so "\r\n" ends two, the second of them empty and
            // dropped by take(). In "a.mp3\r\nb.mp3" the ends at 5 and 6 give "a.mp3" and nothing,
            // and start moves to 7.
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                line.append(block.midRef(start, i - start));
                take();
                start = i + 1;
            }
        }
        // Keeps the unfinished rest, so a line that is cut by the block boundary is joined with
        // its remainder from the next block.
        line.append(block.midRef(start));
    }
    // A list saved without a final line end still names its last song.
    if (!input.refused())
        take();
    return kept(input, problem) ? urls : QList<QUrl>();
}
