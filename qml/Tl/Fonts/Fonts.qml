// SPDX-License-Identifier: GPL-3.0-or-later
pragma Singleton
import QtQuick 2.4

// The interface font, looked up among the installed families; the engine's default font
// stands in when it is missing.
FontLoader {
    name: "Franklin Gothic Medium"
}
