// SPDX-License-Identifier: GPL-3.0-or-later
// Raw R-W subchannel as the CD reader captures it: the de-interleave into a CD+G file (in place,
// as the rip does) and the pack test of the disc check on the result.
#include "fuzzcommon.h"

#include "rip/parsecdgdata.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tlfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = tlfuzz::writeInput(QStringLiteral("track.cdg"), data, size);
    ParseCDGData parser;
    if (!parser.parseCDGData(path))
        __builtin_trap(); // the sandbox is writable: the conversion cannot fail
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        __builtin_trap();
    const QByteArray packs = f.readAll();
    const int sectors = int(size / 96);
    if (packs.size() != (sectors >= 3 ? (sectors - 2) * 96 : 0))
        __builtin_trap(); // S sectors give (S - 2) * 96 bytes
    ParseCDGData::isCdgGraphics(packs);
    for (int p = 0; p + 1 < packs.size(); p += 24) {
        const SubCode pack {static_cast<unsigned char>(packs.at(p)), static_cast<unsigned char>(packs.at(p + 1))};
        ParseCDGData::analyze_subcode(&pack);
    }
    return 0;
}
