// SPDX-License-Identifier: GPL-3.0-or-later
// Windows Media playlists (WPL).
#include "fuzzcommon.h"

#include "playlist/externalplaylistmanager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Must run before the first input: it creates the sandbox folder that writeInput puts in.wpl
    // into, and the QCoreApplication.
    tlfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ExternalPlaylistManager::readWPLPlaylist(tlfuzz::writeInput(QStringLiteral("in.wpl"), data, size));
    return 0;
}
