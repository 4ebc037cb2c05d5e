// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.15

Rectangle {
    color: "#202020"
    Text {
        anchors.centerIn: parent
        color: "white"
        text: "bare Qt Quick"
    }
}
