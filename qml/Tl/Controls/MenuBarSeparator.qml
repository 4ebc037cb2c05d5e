// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Units"

// The divider at the right end of each menu-bar item: a dark and a lighter vertical half.
Item {
    width: Units.u2px(2)
    height: parent ? parent.height : 0

    Rectangle {
        x: 0
        width: parent.width / 2
        height: parent.height
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#05080a" }
            GradientStop { position: 1.0; color: "#1b2328" }
        }
    }
    Rectangle {
        x: parent.width / 2
        width: parent.width / 2
        height: parent.height
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#3d4d55" }
            GradientStop { position: 1.0; color: "#56676f" }
        }
    }
}
