// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// CD+G graphics rescaled to a new tempo: whole 24-byte packets dropped (empty ones first) or
// empty ones inserted, spread evenly, so the graphics keep pace with the music played faster or
// slower.
namespace CdgRescale {

// A CD+G stream runs at 7200 bytes per second; anything beyond this is no CD+G file.
constexpr qint64 kMaxSourceBytes = qint64(256) * 1024 * 1024;
// The largest rescaled CD+G file made: 1 GiB is 41 hours of graphics at 7,200 bytes a second,
// more than any song slowed to any tempo; it is built in memory in one piece.
constexpr qint64 kMaxScaledBytes = qint64(1) << 30;

// The CD+G file that goes with a song opened from sourcePath: the sibling .cdg of an .mp3 or
// .wma (matched without regard to case), the .cdg itself, or none.
QString fileForSource(const QString& sourcePath);
// The most bytes scaleData gives for bytes of CD+G data at timeFactor.
qint64 scaledBytesAtMost(qint64 bytes, float timeFactor);
// data rescaled by timeFactor. Empty when the result would be larger than kMaxScaledBytes
// (scaledBytesAtMost tells beforehand) or memory for it cannot be had.
QByteArray scaleData(const QByteArray& data, float timeFactor);
// The graphics of the CD+G file cdgPath rescaled by timeFactor into *scaled; false with the
// reason in *why when the file cannot be read, is too large or the result would be.
bool scaleFile(const QString& cdgPath, float timeFactor, QByteArray* scaled, QString* why);

} // namespace CdgRescale
