// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// A text in the scene's font at fontSizeDEF times sizeFactor.
Text {
    property Item eq
    property real sizeFactor: 1
    color: "white"
    font.family: eq ? eq.fontFamily : "Tahoma"
    font.pointSize: Math.max(1, (eq ? eq.fontSize : 10) * sizeFactor)
    renderType: Text.NativeRendering
}
