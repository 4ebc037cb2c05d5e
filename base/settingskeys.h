// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLatin1String>

// A key from a string literal: its length is known here, so the key is a constant on every
// compiler (QLatin1String's own constructor from a pointer counts the characters at run time).
template <int N>
constexpr QLatin1String settingsKey(const char (&text)[N])
{
    return QLatin1String(text, N - 1);
}

// The keys the program stores its settings under. The strings are those of every settings file
// written so far: changing one loses what users have stored under it.

// The native settings store (CGlobals::settings).
namespace SettingsKey {
inline constexpr QLatin1String logs = settingsKey("app_logs"); // bool: write the log file
inline constexpr QLatin1String logsFolder = settingsKey("app_logs_folder");
inline constexpr QLatin1String mediaFolder = settingsKey("app_media_folder");
inline constexpr QLatin1String exportFolder = settingsKey("app_export_folder");
inline constexpr QLatin1String ripFolder = settingsKey("app_rip_folder");
inline constexpr QLatin1String playlistFolder = settingsKey("app_pl_folder");
inline constexpr QLatin1String crashFolder = settingsKey("app_crash_folder");
inline constexpr QLatin1String tempFolder = settingsKey("app_temp_folder");
inline constexpr QLatin1String scaleFactor = settingsKey("app_scale_factor"); // text, two decimals
inline constexpr QLatin1String fixedMenu = settingsKey("app_fixed_menu");
inline constexpr QLatin1String outputDevice = settingsKey("app_output_device"); // number of the device
inline constexpr QLatin1String outputDeviceName = settingsKey("app_output_device_name");
inline constexpr QLatin1String defaultAlgorithm = settingsKey("app_default_algorythm"); // spelled so in stored files
inline constexpr QLatin1String formantPreservation = settingsKey("app_formant_preservation");
inline constexpr QLatin1String defaultExportType = settingsKey("app_default_export_type");
inline constexpr QLatin1String autoPlay = settingsKey("app_auto_play");
inline constexpr QLatin1String recentFileCount = settingsKey("app_nr_recent_files");
} // namespace SettingsKey

// The configuration file (g_eq_settings), as "group/key".
namespace ConfigKey {
inline constexpr QLatin1String categoriesPicked = settingsKey("EQProCategories/CategoriesPicked");
inline constexpr QLatin1String eqScaleFactor = settingsKey("Tunelance/scaleFactor");
} // namespace ConfigKey
