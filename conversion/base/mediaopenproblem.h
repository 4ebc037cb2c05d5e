// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Why the file at path cannot be opened as a song, in the words every way of opening one gives
// (the open dialog, the recent-files menu, the start-up argument, a playlist entry, a dropped
// file): it does not exist, is a folder, is empty or cannot be read (with the system's reason).
// A CD track "<disc source>/<n> Audio Track.cda" can be tried when the CD reader's disc (drive
// or disc image) is that disc and has audio track n; otherwise the message says the disc is not
// in the drive, why its disc image is refused, or that it has no such track. Empty when the file can be tried. mediaOpenProblemTitle() is the title of that message's box.
QString mediaOpenProblem(const QString& path);
QString mediaOpenProblemTitle();
// True for a CD track path "<disc source>/<n> Audio Track.cda": it names a track, not a file,
// so it is kept (in the recent files, for one) whether or not its disc is in the drive now.
bool isCdTrackPath(const QString& path);
// The track path of audio track index trackIdx (from 0) of the disc at discSource: the name the
// checks above read back.
QString cdTrackFile(const QString& discSource, int trackIdx);
