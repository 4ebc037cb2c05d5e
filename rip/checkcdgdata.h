// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rip/parsecdgdata.h"

#include <QObject>
#include <QString>

// Tells whether a file of raw subchannel bytes holds CD+G graphics: every byte reduced to its low
// six bits, de-interleaved, and the packs put to the pack test.
class CheckCDGData : public QObject
{
    Q_OBJECT
public:
    explicit CheckCDGData(QObject* parent = nullptr);

    // Stores the text and the path, then checks the file: true at the first CD+G pack.
    bool checkIfCDGData(const QString& text, const QString& path);

    static QByteArray Deinterleave(const QByteArray& raw) { return ParseCDGData::Deinterleave(raw); }
    static bool analyze_subcode(const SubCode* pack) { return ParseCDGData::analyze_subcode(pack); }
    static void ComputeMSF(qint64 byteOffset, int& minutes, int& seconds, int& frames)
    {
        ParseCDGData::ComputeMSF(byteOffset, minutes, seconds, frames);
    }
    static QByteArray bin2cdg(const QString& path, qint64 offset, qint64 length)
    {
        return ParseCDGData::bin2cdg(path, offset, length);
    }

    QString text() const { return m_text; }
    QString path() const { return m_path; }

private:
    QString m_text;
    QString m_path;
};
