// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

// The player as the conversion controller sees it: it takes each finished working pair, plays,
// and passes on the files dropped on it. The player derives from it and the program names the one
// player at start-up, so the conversion never needs the player's own headers.
class SongPlayer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The player, through the function the program named (which may create it on first use);
    // null when none was named.
    static SongPlayer* instance();
    static void setInstanceFunction(SongPlayer* (*function)());

    virtual bool beginOpenMediaFiles(const QString& audioFilePath, const QString& videoFilePath) = 0;
    virtual void seek(unsigned int frame) = 0;
    virtual void checkToPlay() = 0;
    virtual void executeShortcut(const QString& name, int param) = 0;
    virtual void openPlayList(const QString& path) = 0;

signals:
    // A file dropped on the picture or chosen in the playlist window: to be opened as a song.
    void sigDroppedFile(QString path);
    // The open started by beginOpenMediaFiles is done (ok: the new song is shown, stopped at 0).
    void songOpened(QString audioFilePath, bool ok);
};
