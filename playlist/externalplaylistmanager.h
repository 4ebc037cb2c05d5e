// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

class QFile;

// Where a foreign playlist came from. The iTunes reader is the only producer.
enum external_playlist_source_t { EXTERNAL_PLAYLIST_SOURCE_ITUNES = 0 };

// One playlist read from a foreign file: its name and its tracks as local-file URLs.
struct ExternalPlaylist
{
    ExternalPlaylist(const QString& playlistName, external_playlist_source_t playlistSource)
        : name(playlistName)
        , source(playlistSource)
    { }

    QString name;
    external_playlist_source_t source;
    QList<QUrl> tracks;
};

// Serialises the foreign-playlist readers that take it (not recursive: a locking reader never
// calls another locking reader).
extern QMutex externalPlaylistMutex;

// Readers of iTunes libraries (property-list XML), Windows Media playlists (WPL) and M3U lists.
// Stateless; every reader returns what it read before a failure, an empty list when the file
// cannot be opened. XML is read as a token stream: no external entity or DTD is fetched.
// A file that passes the limits of playlistlimits gives nothing, and problem (when given)
// receives why; it is empty otherwise.
class ExternalPlaylistManager
{
public:
    // All tracks of all playlists that are not iTunes built-ins, in file order, duplicates kept.
    static QList<QUrl> readITunesTotalPlaylist(const QString& filePath, QString* problem = nullptr);
    // The file's playlists less the built-in ones. The caller holds externalPlaylistMutex.
    static QList<ExternalPlaylist> readPlaylistsFromITunesFile(QFile& file, QString* problem = nullptr);
    // The src values of the WPL's media elements, as written, in document order.
    static QStringList readWPLPlaylist(const QString& filePath, QString* problem = nullptr);
    // Names of iTunes' own playlists, which an import skips.
    static QStringList iTunesDefaultPlaylists();
    // An iTunes "Location" text ("file://localhost/Users/a/My%20Song.mp3") as a local-file URL.
    static QUrl fixITunesAddressing(const QString& location);
    // The tracks of the first playlist that is not a built-in one.
    static QList<QUrl> readITunesStandalonePlaylist(const QString& filePath, QString* problem = nullptr);
    // One URL per non-empty line not starting with "#"; a last line without line end is not
    // taken.
    static QList<QUrl> readM3uStandalonePlaylist(const QString& filePath, QString* problem = nullptr);
};
