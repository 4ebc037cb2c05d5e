// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Dialogs 1.2

// The file dialog of the main view's shell dlgExportMedia (main.qml).
FileDialog {
    title: dlgExportMedia.title
    selectExisting: false
}
