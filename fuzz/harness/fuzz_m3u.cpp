// SPDX-License-Identifier: GPL-3.0-or-later
// Text lists (M3U): one address a line.
#include "fuzzcommon.h"

#include "playlist/externalplaylistmanager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tlfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each input truncates and rewrites the same in.m3u, so no bytes of a longer earlier input
    // remain.
    const QList<QUrl> urls
        = ExternalPlaylistManager::readM3uStandalonePlaylist(tlfuzz::writeInput(QStringLiteral("in.m3u"), data, size));
    // The converted paths are dropped: only a crash or sanitizer report counts.
    for (const QUrl& u : urls)
        u.toLocalFile();
    return 0;
}
