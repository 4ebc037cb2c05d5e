// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// How a message names the kind of a file by its extension: "a FLAC file", "an M3U file", "an
// OGG file". Empty for a name without an extension.
QString fileKindPhrase(const QString& path);
