// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLatin1String>

// The keys the program stores its settings under. The strings are those of every settings file
// written so far: changing one loses what users have stored under it.

// The native settings store (CGlobals::settings).
namespace SettingsKey {
inline constexpr QLatin1String logs {"app_logs"}; // bool: write the log file
inline constexpr QLatin1String logsFolder {"app_logs_folder"};
inline constexpr QLatin1String mediaFolder {"app_media_folder"};
inline constexpr QLatin1String exportFolder {"app_export_folder"};
inline constexpr QLatin1String ripFolder {"app_rip_folder"};
inline constexpr QLatin1String playlistFolder {"app_pl_folder"};
inline constexpr QLatin1String crashFolder {"app_crash_folder"};
inline constexpr QLatin1String tempFolder {"app_temp_folder"};
inline constexpr QLatin1String scaleFactor {"app_scale_factor"}; // text, two decimals
inline constexpr QLatin1String fixedMenu {"app_fixed_menu"};
inline constexpr QLatin1String outputDevice {"app_output_device"}; // number of the device
inline constexpr QLatin1String outputDeviceName {"app_output_device_name"};
inline constexpr QLatin1String defaultAlgorithm {"app_default_algorythm"}; // spelled so in stored files
inline constexpr QLatin1String formantPreservation {"app_formant_preservation"};
inline constexpr QLatin1String defaultExportType {"app_default_export_type"};
inline constexpr QLatin1String autoPlay {"app_auto_play"};
inline constexpr QLatin1String recentFileCount {"app_nr_recent_files"};
} // namespace SettingsKey

// The configuration file (g_eq_settings), as "group/key".
namespace ConfigKey {
inline constexpr QLatin1String categoriesPicked {"EQProCategories/CategoriesPicked"};
inline constexpr QLatin1String eqScaleFactor {"Tunelance/scaleFactor"};
} // namespace ConfigKey
