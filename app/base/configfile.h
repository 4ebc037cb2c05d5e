// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The configuration file "Tunelance.ini" in the application-data folder: the equalizer's
// preset library and category choice, plus two groups the running program does not read.

// Sets g_csINIPath, writes the default content when the file is missing and opens
// g_eq_settings on it. Always returns true; a file that cannot be written is reported as a
// warning and the program goes on with an empty configuration.
bool initConfig();

// Writes the default content to path (UTF-8, LF line ends). The file appears complete or not
// at all: it is written under a temporary name and renamed. Returns false when it could not be
// written.
bool createDefaultConfig(const QString& path);

// The default content itself, with appDataPath as the folder named in "AudioFilePath".
QString defaultConfigText(const QString& appDataPath);
