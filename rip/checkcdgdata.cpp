// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/checkcdgdata.h"

#include <QDebug>
#include <QFile>

namespace {

// A raw subchannel file is read whole; a whole disc's worth (80 minutes) is the most it can hold.
constexpr qint64 kLargestSubchannel = qint64(80) * 60 * 75 * 96;

} // namespace

CheckCDGData::CheckCDGData(QObject* parent)
    : QObject(parent)
{ }

bool CheckCDGData::checkIfCDGData(const QString& text, const QString& path)
{
    m_text = text;
    m_path = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kLargestSubchannel)
        return false;
    QByteArray raw = f.readAll();
    for (char& c : raw)
        c = static_cast<char>(c & 0x3F);
    qDebug() << "-> Deinterleaving raw CD+G data";
    const QByteArray packs = Deinterleave(raw);
    // Every pack with at least one byte after it is tested.
    for (int at = 0; at + 1 < packs.size(); at += 24) {
        const SubCode pack {static_cast<unsigned char>(packs.at(at)), static_cast<unsigned char>(packs.at(at + 1))};
        if (analyze_subcode(&pack))
            return true;
    }
    return false;
}
