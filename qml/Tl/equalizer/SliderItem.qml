// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
// The panel's own Text, named apart from QtQuick's.
import "." as Eq
import QtQuick.Controls 1.2
import QtQuick.Controls.Styles 1.2
import QtQuick.Controls.Private 1.0 as QCP
import "../Tc"

// One vertical slider, -60..+30 dB in steps of 1. The shown value follows the model; a user
// move goes back to the model through the eq, which reports it.
Item {
    id: sliderItem
    property Item eq
    property string channel: "L"
    property int sliderIndex: 0
    property string sliderName: ""
    property real modelValue: 0
    property bool isBand: true
    property bool showLabel: false
    // The row shows band names under its sliders: leave their room under this one as well.
    property bool labelRoom: showLabel
    property int previousValue: 0
    property bool drawMode: false
    // The handle is held: pressed on its drawing and not yet let go.
    property bool holding: false
    readonly property bool gathered: eq.gatheredRevision >= 0 && eq.isGathered(channel, sliderIndex)
    readonly property string handleIcon: eq.bypass ? "volume-B" : modelValue > 0 ? "volume-G"
                                                    : modelValue < 0 ? "volume-R" : "volume"

    objectName: "slider_" + channel + "_" + sliderName

    Slider {
        id: slider
        objectName: "slider"
        // What the slider sets, shown once the pointer rests on it (its value shows above it).
        property string tooltip: !isBand ? qsTr("Preamp of the %1 channel").arg(channel === "R" ? qsTr("right") : qsTr("left"))
                                         : qsTr("%1 Hz band of the %2 channel").arg(sliderName)
                                               .arg(channel === "R" ? qsTr("right") : qsTr("left"))
        readonly property bool resting: pointer.containsMouse && !pressed && !sliderItem.holding
        onRestingChanged: if (!resting) QCP.Tooltip.hideText()
        MouseArea {
            // Watches the pointer for the tooltip; presses go to the slider.
            id: pointer
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }
        Timer {
            interval: 1000
            running: slider.resting
            onTriggered: QCP.Tooltip.showText(slider, Qt.point(slider.width / 2, slider.height), slider.tooltip)
        }
        orientation: Qt.Vertical
        minimumValue: -60
        maximumValue: 30
        stepSize: 1
        enabled: !eq.bypass
        x: (parent.width - width) / 2
        anchors.top: parent.top
        anchors.bottom: label.top
        updateValueWhileDragging: true
        onPressedChanged: if (pressed) sliderItem.previousValue = sliderItem.modelValue
        onHoveredChanged: if (hovered) sliderItem.showTip()
        onValueChanged: {
            // The slider holds an out-of-range model value (an edited file) at its end without
            // reporting it back.
            if (Math.round(value) !== Math.max(-60, Math.min(30, Math.round(sliderItem.modelValue))))
                eq.setSliderValue(sliderIndex, channel, value)
        }
        style: SliderStyle {
            groove: SliderStyleGroove { eq: sliderItem.eq; gathered: sliderItem.gathered }
            handle: SliderStyleHandle {
                eq: sliderItem.eq
                icon: sliderItem.handleIcon
                pressed: control.pressed || sliderItem.holding
            }
        }
        MouseArea {
            // Ctrl-click (Shift on macOS) on the slider gathers it instead of moving it: the
            // modifier as the keys told it, or as the click itself carries it (the keys reach
            // only a window that has the keyboard).
            // A press anywhere on the drawn handle takes hold of it where it is, without a change;
            // a drag then moves it by the distance dragged. (The slider itself would put the
            // handle's centre under the pointer, a step or more away on a small scale, unless
            // the pointer had rested on the handle before.)
            // Any other press goes on to the slider, which moves the handle to it.
            id: handleGrip
            objectName: "handleGrip"
            anchors.fill: parent
            preventStealing: sliderItem.holding
            property real pressY: 0
            property real pressValue: 0
            onPressed: {
                var held = eq.modifierHeld()
                        || (mouse.modifiers & (eq.scene && eq.scene.isOSX ? Qt.MetaModifier : Qt.ControlModifier)) !== 0
                if (held) {
                    eq.toggleGathered(channel, sliderIndex)
                } else if (Math.abs(mouse.y - (sliderItem.valueY(sliderItem.modelValue) - slider.y)) <= eq.defS18 / 2) {
                    pressY = mouse.y
                    pressValue = Math.max(-60, Math.min(30, Math.round(sliderItem.modelValue)))
                    sliderItem.previousValue = sliderItem.modelValue
                    sliderItem.holding = true
                } else {
                    mouse.accepted = false
                }
            }
            onPositionChanged: {
                if (sliderItem.holding)
                    eq.setSliderValue(sliderIndex, channel,
                                      pressValue - (mouse.y - pressY) * 90 / (slider.height - eq.defS18))
            }
            onReleased: sliderItem.holding = false
            onCanceled: sliderItem.holding = false
        }
    }
    Binding { target: slider; property: "value"; value: sliderItem.modelValue }

    MouseArea {
        // Right click toggles drawing: the value follows the pointer's height.
        anchors.fill: slider
        acceptedButtons: Qt.RightButton
        hoverEnabled: sliderItem.drawMode
        enabled: !eq.bypass
        onClicked: {
            sliderItem.drawMode = !sliderItem.drawMode
            if (sliderItem.drawMode)
                sliderItem.drawAt(mouse.y)
        }
        onEntered: if (sliderItem.drawMode) sliderItem.drawAt(mouseY)
    }

    // The height in this item at which the handle's centre sits for a value. The style lays the
    // slider out turned a quarter, the handle's icon (defS18 long) along the track: at the top
    // end for +30, at the bottom end for -60.
    function valueY(v) {
        var length = eq.defS18
        var travel = Math.round((Math.max(-60, Math.min(30, v)) + 60) / 90 * (slider.height - length))
        return slider.y + slider.height - travel - length / 2
    }

    function drawAt(y) {
        var v = y / (slider.height / 90)
        var value = v > 30 ? Math.max(-60, -(v - 30)) : Math.max(0, 30 - v)
        eq.setSliderValue(sliderIndex, channel, Math.floor(value))
    }

    Rectangle {
        id: tip
        objectName: "tip"
        visible: false
        color: "#fbf7aa"
        border.color: "#f9e98e"
        width: tipText.width + 6
        height: tipText.height + 2
        anchors.horizontalCenter: slider.horizontalCenter
        // Just above the handle, inside the slider's own height: never over the frame's titles.
        y: Math.max(eq.titleClearance, sliderItem.valueY(sliderItem.modelValue) - eq.defS18 / 2 - height - 1)
        z: 10
        ItemText {
            id: tipText
            eq: sliderItem.eq
            sizeFactor: 0.7
            color: "#af7b4c"
            anchors.centerIn: parent
            text: Math.round(sliderItem.modelValue)
        }
    }
    Timer { id: tipTimer; interval: 1000; onTriggered: tip.visible = false }
    function showTip() {
        tip.visible = true
        tipTimer.restart()
    }
    onModelValueChanged: showTip()

    Eq.Text {
        id: label
        eq: sliderItem.eq
        kind: "band"
        visible: sliderItem.showLabel
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        // The room is kept under an unlabelled slider of a labelled row too, so that every
        // slider of the row has the same track and equal values sit level.
        height: sliderItem.labelRoom ? implicitHeight * 1.6 : 0
        text: sliderItem.sliderName
    }
}
