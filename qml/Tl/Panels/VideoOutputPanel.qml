// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import VideoGL 1.0
import "../Units"

// The picture of the song, the drop area for files and the playback timer.
Panel {
    id: videoPanel

    property alias videoOutput: pictureArea

    contentItem.implicitHeight: Units.u2px(508)
    // The picture takes the height the window leaves the panel: laid out for the full 508
    // units in a shorter panel it would be cut off at the bottom, off centre.
    contentItem.height: height
    contentItem.minimumHeight: Units.u2px(102)

    background: Item {
        // A soft grey glow around the white frame: rounded rings side by side, each further
        // out and fainter than the one inside it. Plain rectangle borders: no shader to compile,
        // no offscreen layer, and no fill under the frame to blend again on every frame the
        // picture plays.
        Repeater {
            model: 6
            Rectangle {
                readonly property real step: Units.u2px(25) / 6
                anchors.fill: glowRect
                anchors.margins: -step * (index + 1)
                radius: step * (index + 1)
                color: "transparent"
                border.color: "#b5b5b5"
                border.width: Math.ceil(step)
                opacity: 0.75 * (6 - index) / 7
            }
        }
        Rectangle {
            id: glowRect
            anchors.fill: parent
            anchors.margins: Units.u2px(2)
            color: "white"
        }
        // A press near the edge drags the window; further inside nothing happens.
        MouseArea {
            anchors.fill: parent
            property bool dragging: false
            onPressed: {
                var edge = Units.u2px(25)
                dragging = mouse.x < edge || mouse.y < edge || mouse.x > width - edge || mouse.y > height - edge
                if (dragging)
                    videoRect.qmlDragWindow(0, 0, 1)
                else
                    mouse.accepted = false
            }
            onPositionChanged: if (dragging) videoRect.qmlDragWindow(mouse.x, mouse.y, 0)
            onReleased: dragging = false
        }
    }

    Item {
        id: pictureArea
        anchors.fill: parent
        anchors.margins: Units.u2px(22)

        Rectangle {
            id: videoRect
            objectName: "m_panelVideoRactangle"
            anchors.fill: parent
            color: "black"

            signal qmlDroppedFile(url file_path)
            signal qmlDragWindow(int x, int y, int bPressed)

            property bool fillMode: true

            VideoFrameProvider {
                id: provider
                objectName: "provider"
                property int originalWidth: 30
            }
            // The picture with its aspect ratio kept; the black of the rectangle shows as bars.
            // Fill mode (at start) makes it as large as the panel allows, otherwise it is at
            // most its own size.
            VideoPicture {
                objectName: "m_videoOutput"
                source: provider
                fill: videoRect.fillMode
                anchors.fill: parent
            }
            DropArea {
                anchors.fill: parent
                onEntered: drag.accept()
                onDropped: {
                    if (drop.hasUrls && drop.urls.length > 0) {
                        console.log(drop.urls[0])
                        videoRect.qmlDroppedFile(drop.urls[0])
                    }
                }
            }
            // Switches between fill mode (the picture as large as the panel allows) and the
            // picture's own size: an empty frame, the larger in fill mode.
            Rectangle {
                id: sizeSwitch
                objectName: "videoSizeSwitch"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: Units.u2px(5)
                width: videoRect.fillMode ? 40 : 30
                height: videoRect.fillMode ? 25 : 18
                color: "transparent"
                border.color: "white"
                MouseArea {
                    anchors.fill: parent
                    onClicked: videoRect.fillMode = !videoRect.fillMode
                }
            }
        }
    }

    Timer {
        objectName: "m_qmlTimer"
        interval: 30
        running: false
        repeat: true
    }
}
