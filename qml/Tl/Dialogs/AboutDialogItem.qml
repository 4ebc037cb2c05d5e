// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Units"

// One row of the QML About box: read-only, selectable rich text, justified; a clicked link
// opens in the desktop's browser.
TextEdit {
    id: row

    // The row's height in units.
    property real hght: 26

    width: parent ? parent.width * 0.95 : 0
    height: Units.u2px(hght)
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.RichText
    wrapMode: TextEdit.Wrap
    horizontalAlignment: TextEdit.AlignJustify
    font.pixelSize: Units.u2px(12)
    onLinkActivated: Qt.openUrlExternally(link)
}
