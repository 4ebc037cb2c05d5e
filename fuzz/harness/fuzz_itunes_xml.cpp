// SPDX-License-Identifier: GPL-3.0-or-later
// iTunes libraries and exported playlists (property-list XML): the whole-library import and the
// single-playlist import.
#include "fuzzcommon.h"

#include "playlist/externalplaylistmanager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tlfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = tlfuzz::writeInput(QStringLiteral("in.xml"), data, size);
    const QList<QUrl> all = ExternalPlaylistManager::readITunesTotalPlaylist(path);
    const QList<QUrl> first = ExternalPlaylistManager::readITunesStandalonePlaylist(path);
    if (first.size() > all.size())
        __builtin_trap(); // the first playlist is part of all of them
    return 0;
}
