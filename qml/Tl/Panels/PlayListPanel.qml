import QtQuick 2.4
import "../Controls" as TlControls
import "../Units"

// The open playlist's panel; hidden until the playlist window shows it.
Panel {
    id: playListPanel

    property alias text: title.text

    signal qmlPlayListChecked(int state)

    collapsible: false
    visible: false
    contentItem.implicitHeight: Units.u2px(40)

    TlControls.Label {
        id: title
        anchors.verticalCenter: parent.verticalCenter
        x: Units.u2px(25)
    }
}
