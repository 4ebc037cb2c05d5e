// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// Writes a disc image for the tests: one BIN file of raw 2352-byte sectors for the whole disc, a
// CUE sheet, and a ".sub96" sidecar of 96 raw subchannel bytes per sector. Tracks follow one
// another without gaps from sector 0.
namespace discimage {

struct Track
{
    Track(int s = 300, bool a = true, bool g = false, const QString& t = QString())
        : sectors(s)
        , audio(a)
        , graphics(g)
        , title(t)
    { }
    int sectors;
    bool audio;    // false: a MODE1/2352 data track
    bool graphics; // the track's subchannel carries CD+G packs
    QString title; // a CD-Text title in the CUE sheet, none when empty
};

struct Disc
{
    QString cuePath;
    QList<int> firstSector;  // per track
    QByteArray bin;          // the whole BIN
    QByteArray sub;          // the whole sidecar (raw, interleaved, with P and Q bits set)
    QList<QByteArray> packs; // per track: the CD+G packs its subchannel carries (24 bytes each)
};

// The audio of sector s of track t (0-based): a pattern that differs per track and per sector.
QByteArray sectorAudio(int t, int s);
// Pack q of a CD+G track: command 9, a CD+G instruction, then data symbols; all below 0x40.
QByteArray graphicsPack(int q);
// Writes <dir>/<name>.bin/.cue/.sub96 and returns what was written.
Disc write(const QString& dir, const QString& name, const QList<Track>& tracks);

// Empty when actual equals expected; otherwise both sizes and the first byte that differs, with
// its 2352-byte sector, for a failure message (QCOMPARE prints only the start of long arrays).
QString difference(const QByteArray& actual, const QByteArray& expected);

// Writes a video CD image <dir>/<name>.bin/.cue: a Mode 2 track with an ISO 9660 file system whose
// "MPEGAV" folder lists one ".DAT" file per payload, each file in a Mode 2 Form 2 track of its
// own. Returns the CUE path; padded[i] is payload i padded with zeros to whole sectors.
QString writeVideoCd(const QString& dir, const QString& name, const QStringList& fileNames,
    const QList<QByteArray>& payloads, QList<QByteArray>* padded);

// Writes an NRG image <dir>/<name>.nrg of one audio track of the given sectors (audio as
// sectorAudio(0, s)): the audio, then the chunk table (a track list, SINF, MTYP, END!) and the
// footer, the older form ("NERO", a 32-bit offset) or the newer ("NER5", a 64-bit offset). An
// unknown chunk pads the table, from its offset to the end of the file, to tableBytes.
QString writeNrg(const QString& dir, const QString& name, int sectors, qint64 tableBytes, bool olderFooter);
// The same with the chunks of the table as given (the footer is added).
QString writeNrgTable(const QString& dir, const QString& name, int sectors, const QByteArray& chunks, bool olderFooter);
// An NRG chunk: its four-letter tag, the data's size (32 bits, big-endian), the data.
QByteArray nrgChunk(const char* tag, const QByteArray& data);
// Big-endian numbers, as NRG chunks hold them.
QByteArray bigEndian32(quint32 v);
QByteArray bigEndian64(quint64 v);

} // namespace discimage

Q_DECLARE_METATYPE(discimage::Track)
