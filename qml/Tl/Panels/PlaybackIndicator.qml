// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Controls" as TlControls
import "../Icons"
import "../Units"

// The song's name above the play time and the song's length, on a dark tiled background.
Rectangle {
    id: indicator

    // Milliseconds as minutes and seconds; minutes count on past 59 (no hours).
    function formatTime(ms) {
        var total = Math.max(0, Math.floor(ms / 1000))
        var m = Math.floor(total / 60)
        var s = total % 60
        return (m < 10 ? "0" : "") + m + ":" + (s < 10 ? "0" : "") + s
    }

    height: Units.u2px(60)
    gradient: Gradient {
        GradientStop { position: 0.0; color: "#1a1a1a" }
        GradientStop { position: 1.0; color: "#000000" }
    }
    Image {
        anchors.fill: parent
        fillMode: Image.Tile
        opacity: 0.3
        source: Icons.baseUrl + "Background-PlaybackIndicator.svg"
    }
    Column {
        anchors.centerIn: parent
        width: parent.width
        TlControls.Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            font.pixelSize: Units.u2px(16)
            text: mainItem.uiSongName
        }
        TlControls.Label {
            objectName: "playTimeText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            color: "#a90404"
            font.pixelSize: Units.u2px(24)
            text: indicator.formatTime(mainItem.uiPlayPositionR) + " / " + indicator.formatTime(mainItem.uiPlayDurationR)
        }
    }
}
