// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "Tl/Dialogs" as TLDlg2

// The open-song progress of the main view (main.qml), in a file of its own so that the start
// loads none of its types.
TLDlg2.NativeFormatBuilderDialog {
    scSF: mainItem.defScaleWin2
    scWidth: mainItem.width
    scHeight: mainItem.height
}
