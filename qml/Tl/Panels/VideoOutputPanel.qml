import QtQuick 2.4
import VideoGL 1.0
import "../Units"

// The picture of the song.
Panel {
    id: videoPanel

    property alias videoOutput: pictureArea

    contentItem.implicitHeight: Units.u2px(508)
    contentItem.minimumHeight: Units.u2px(102)

    Item {
        id: pictureArea
        anchors.fill: parent
        anchors.margins: Units.u2px(22)

        Rectangle {
            objectName: "m_panelVideoRactangle"
            anchors.fill: parent
            color: "black"

            signal qmlDroppedFile(url file_path)
            signal qmlDragWindow(int x, int y, int bPressed)

            VideoFrameProvider {
                objectName: "provider"
                property int originalWidth: 30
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
