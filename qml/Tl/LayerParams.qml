// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// The scene's parameter object (object name "param"): every value the dialog writes.
Item {
    visible: false
    property string equalizer_params: ""
    property bool equalizer_preamp: false      // true: rows separate; false: linked
    property bool equalizer_bypass: false
    property bool equalizer_band9: true
    property bool equalizer_userOpenFile: false
    property int equalizer_getheredItems: 0
    property bool isCtrlPressed: false
    property bool isShiftPressed: false
    property int arrowKeyPressed: 0
    property bool disableQML: true
    property bool playlist_inFocus: false
    property int defaultMinumumHeight: 0
    property bool isMainWindowMaximized: false
}
