// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// The equalizer panel's two models: the sliders, one entry per slider in message order
// {name, emit, L, R, isDef}, and the presets {key, name, selected, hidden, valuesL, valuesR}.
QtObject {
    property ListModel slidersModel: ListModel { objectName: "slidersModel" }
    property ListModel presetsModel: ListModel { objectName: "presetsModel" }
}
