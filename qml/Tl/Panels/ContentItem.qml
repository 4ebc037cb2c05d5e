// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// The content of a panel; the panel's height follows its implicit height.
Item {
    property real minimumHeight: 0
    property real minimumWidth: 0
}
