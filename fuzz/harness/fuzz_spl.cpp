// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own playlist file (.spl).
#include "fuzzcommon.h"

#include "playlist/splfile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tlfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An input of size 0 still leaves an empty file for the reader to open.
    const QStringList paths = SplFile::read(tlfuzz::writeInput(QStringLiteral("in.spl"), data, size));
    // Paths go in exactly as read, however malformed, and the results are dropped.
    for (const QString& p : paths)
        SplFile::withExtension(p);
    return 0;
}
