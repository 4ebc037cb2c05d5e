// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Controls" as TlControls
import "../Units"

// The equalizer's two preamps as level sliders, left and right, with a reset button between them.
Row {
    id: levelGroup

    signal qmlLeftVolumeChanged(int lValue)
    signal qmlRightVolumeChanged(int rValue)
    signal qmlResetVolumeChanged()

    spacing: Units.u2px(6)

    LevelSlider {
        title: "L"
        tooltip: qsTr("Level of the left channel")
        grooveColor: "#a90404"
        ticksOnLeft: true
        minimumLevel: mainItem.uiLeftLevelMinValue
        maximumLevel: mainItem.uiLeftLevelMaxValue
        level: mainItem.uiLeftLevelValue
        onMoved: {
            mainItem.uiElementUsed("Slider_LeftLevel", value)
            mainItem.uiLeftLevelValue = value
            levelGroup.qmlLeftVolumeChanged(value)
        }
    }
    TlControls.Button {
        width: Units.u2px(24)
        height: Units.u2px(24)
        background: TlControls.Icon { name: "Button-ResetLevel" }
        onClicked: {
            mainItem.uiElementUsed("Button_ResetLevel", "clicked")
            mainItem.uiLeftLevelValue = mainItem.uiLeftLevelMaxValue
            mainItem.uiRightLevelValue = mainItem.uiRightLevelMaxValue
            levelGroup.qmlResetVolumeChanged()
        }
    }
    LevelSlider {
        title: "R"
        tooltip: qsTr("Level of the right channel")
        grooveColor: "#4000ff"
        ticksOnLeft: false
        minimumLevel: mainItem.uiRightLevelMinValue
        maximumLevel: mainItem.uiRightLevelMaxValue
        level: mainItem.uiRightLevelValue
        onMoved: {
            mainItem.uiElementUsed("Slider_RightLevel", value)
            mainItem.uiRightLevelValue = value
            levelGroup.qmlRightVolumeChanged(value)
        }
    }
}
