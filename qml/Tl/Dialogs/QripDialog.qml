import QtQuick 2.4

// The rip window; its controller ("m_dlg") finds it by object name and shows it.
Item {
    id: ripWindow

    property real scSF: 1.0
    property int scWidth: 0
    property int scHeight: 0

    visible: false
}
