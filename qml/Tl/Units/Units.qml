// SPDX-License-Identifier: GPL-3.0-or-later
pragma Singleton
import QtQuick 2.4

// The unit of length of the interface: n units are n * ppu pixels. The main view binds ppu to
// its GUI scale (uiScaleFactor), so every length written in units follows that scale.
QtObject {
    property real ppu: 1.0

    function u2px(units) {
        return units * ppu
    }
}
