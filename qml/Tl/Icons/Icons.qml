// SPDX-License-Identifier: GPL-3.0-or-later
pragma Singleton
import QtQuick 2.4

// The folder of the interface's artwork; icon file names are built on baseUrl.
QtObject {
    readonly property url baseUrl: Qt.resolvedUrl(".")
}
