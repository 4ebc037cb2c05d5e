// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// A CD+G pack as the pack test sees it: its command byte and its instruction byte.
struct SubCode
{
    unsigned char command;
    unsigned char instruction;
};

// Turns raw R-W subchannel bytes (96 a sector, still interleaved as read from the disc) into a
// CD+G graphics file: packs of 24 six-bit symbols, four a sector, no header. The de-interleave
// needs the two sectors after a sector, so S sectors give (S - 2) * 96 bytes.
class ParseCDGData : public QObject
{
    Q_OBJECT
public:
    explicit ParseCDGData(QObject* parent = nullptr);
    ~ParseCDGData() override;

    // The R-W de-interleave; empty for fewer than three sectors.
    static QByteArray Deinterleave(const QByteArray& raw);
    // Writes bytes to path (truncating); true when every byte was written.
    static bool cdgWriteToFile(const QString& path, const QByteArray& bytes);
    // The pack test: command 9 (CD+G) with one of the nine CD+G instructions (low six bits).
    static bool analyze_subcode(const SubCode* pack);
    // The pack test over the first quarter of a buffer of packs.
    static bool isCdgGraphics(const QByteArray& packs);

    // Where a byte offset of a raw disc image (2448-byte sectors: 2352 audio + 96 subchannel)
    // lies on the disc, counted with the 150 frames of the first pause.
    static void ComputeMSF(qint64 byteOffset, int& minutes, int& seconds, int& frames);
    // The subchannel bytes (each reduced to its low six bits) of the sectors from `offset` over
    // `length` bytes of a raw disc image; what lies past the image's end is not read. Empty when
    // the image cannot be read.
    static QByteArray bin2cdg(const QString& path, qint64 offset, qint64 length);

    // Converts a raw subchannel file into a graphics file in place; on success m_cdgFile is path.
    bool parseCDGData(const QString& path);

    QString m_cdgFile;
};
