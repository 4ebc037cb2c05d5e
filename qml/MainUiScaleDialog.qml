// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Dialogs 1.2

// The scale-factor box of the main view's shell dlgUiScale (main.qml).
Dialog {
    id: uiScaleBox
    title: dlgUiScale.title
    standardButtons: StandardButton.Ok
    Loader {
        active: uiScaleBox.visible
        sourceComponent: SpinBox {
            objectName: "uiScaleSpinBox"
            minimumValue: 0.5
            maximumValue: 4.0
            decimals: 2
            stepSize: 0.05
            value: mainItem.uiScaleFactor
            // Only the user's own changes go back: the clamp of a value outside the box's
            // range must not rewrite the scale.
            onEditingFinished: if (value !== mainItem.uiScaleFactor) mainItem.uiScaleFactor = value
        }
    }
}
