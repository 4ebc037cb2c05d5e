// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The program's own playlist file (".spl"): UTF-8 XML listing media files by path,
//   <spl><head/><body><media src="..."/>...</body></spl>
// Names are not stored; readers derive them from the paths.
class SplFile
{
public:
    // Writes the paths in order. The file is replaced only once the whole document is written,
    // so a failed write leaves the previous file as it was. False when it cannot be written;
    // error (when given) then receives the system's reason ("No space left on device").
    static bool write(const QString& filePath, const QStringList& mediaPaths, QString* error = nullptr);
    // The same, asking mayCommit once the document is written beside the file, just before it
    // replaces the file: when it answers false nothing is replaced, the partial file is removed,
    // and the result is false with error left alone.
    static bool write(const QString& filePath, const QStringList& mediaPaths, QString* error,
        const std::function<bool()>& mayCommit);
    // The same, calling goOn(entries done) before the first entry and after every 1024 entries
    // while the document is made: when it answers false the write stops there, the file stays as
    // it was, and the result is false with error left alone.
    static bool write(const QString& filePath, const QStringList& mediaPaths, QString* error,
        const std::function<bool()>& mayCommit, const std::function<bool(int entries)>& goOn);

    // The src values of the media elements inside body, in document order, as written (not
    // tested for existence nor resolved). Reading stops at the first XML error and keeps what
    // came before it; a file that cannot be opened gives nothing (and a debug message).
    static QStringList read(const QString& filePath);
    // The same, calling goOn(entries read, bytes read, file size) before the first entry and
    // after every 1024 entries: when it answers false reading stops, *stopped (when given) is set
    // and the entries read so far are returned. A file that cannot be opened gives nothing and
    // error (when given) receives the system's reason; a damaged one gives the entries before
    // the damage and error receives where it is (an empty file is an empty playlist). One that
    // passes the limits of playlistlimits gives nothing, and error says which (the reading stops
    // there, holding no more than the limits allow). A folder,
    // pipe or device is not opened (a pipe would wait for a writer): nothing, and error says so.
    static QStringList read(const QString& filePath,
        const std::function<bool(int entries, qint64 bytes, qint64 size)>& goOn, QString* error, bool* stopped);

    // path with ".spl" added when its file name has no extension ("list" -> "list.spl",
    // "list." -> "list.spl"); a name with any extension is kept as it is. Playlists are looked
    // for by their extension, so one saved without it would never be found again.
    static QString withExtension(const QString& path);
};
