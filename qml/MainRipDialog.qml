// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "Tl/Dialogs" as TLDlg2

// The rip window of the main view's shell ripDlg2 (main.qml), in a file of its own so that the
// start loads none of its types.
TLDlg2.RipDialog {
    scSF: ripDlg2.scSF
    scFontPoints: ripDlg2.scFontPoints
    scWidth: mainItem.screenWidth
    scHeight: mainItem.screenHeight
}
