// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Test media for the conversion road, made at run time.
namespace roadmedia {

// Runs the ffmpeg program with args (quiet, overwriting); true when it succeeded.
bool ffmpeg(const QStringList& args);
// A stereo MP3 of the given length with a 440 Hz tone.
bool makeMp3(const QString& path, double seconds);
// A CD+G file of the given length that paints a line of text at once.
bool makeCdg(const QString& path, double seconds);
// A standard MIDI file: eight quarter notes at 120 beats per minute.
bool makeMidi(const QString& path);
// A zip archive whose entries are given as name -> content, in order.
bool makeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries);
QByteArray fileBytes(const QString& path);

} // namespace roadmedia
