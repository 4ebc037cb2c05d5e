// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "Logic.js" as Logic
import "equalizer"

// The equalizer layer: size units, the slider and preset models, the one road by which a slider's
// value changes, the gathered selection and the keys; the frame holds the slider area and the
// preset group, which handles the dialog's EQ action messages.
Rectangle {
    id: rootEQ
    objectName: "rootEQ"
    color: "#111B21"

    property QtObject params
    property Item scene
    property real defScale: scene ? scene.defScale : 1
    property int fontSize: scene ? scene.fontSizeDEF : 10
    property string fontFamily: scene ? scene.fontFamily : "Tahoma"

    function unit(k) { return Math.round(2.86 * defScale * k) }
    property int defS1: unit(0.3496)
    property int defS4: unit(1.3986)
    property int defS5: unit(1.7482)
    property int defS6: unit(2.0979)
    property int defS7: unit(2.4475)
    property int defS9: unit(3.1468)
    property int defS12: unit(4.1958)
    property int defS13: unit(4.54)
    property int defS18: unit(6.2937)
    property int defS20: unit(6.993)
    property int defS23: unit(8.0419)
    property int defS24: unit(8.3916)
    property int defS25: unit(8.7412)
    property int defS28: unit(9.7902)
    property int defS45: unit(15.7343)
    property int defS50: unit(17.4825)
    property int defS195: unit(68.18)
    // How far below the top of the slider area the frame's titles reach (16-pixel images raised
    // by defS7 and scaled about their centre): a value shown above a slider stays below that.
    readonly property real titleClearance: Math.max(0, 8 + 8 * defScale - defS7 - defS9 + 1)

    readonly property bool separate: params ? params.equalizer_preamp : false
    readonly property bool bypass: params ? params.equalizer_bypass : false
    readonly property bool band9: params ? params.equalizer_band9 : true
    // While true, slider changes come from a message or a preset and are not reported.
    property bool holdEmit: false
    property int gatheredRevision: 0

    ModelRoot { id: models }
    readonly property ListModel slidersModel: models.slidersModel
    readonly property ListModel presetsModel: models.presetsModel

    Connections {
        target: params
        function onEqualizer_userOpenFileChanged() {
            if (params.equalizer_userOpenFile) {
                rootEQ.dropGathered()
                params.equalizer_userOpenFile = false
            }
        }
    }
    Component.onCompleted: {
        if (scene && scene.isOSX)
            params.isShiftPressed = false
    }

    // ---- sliders -------------------------------------------------------------------------------

    // The one road by which a slider's value changes. Reports it (unless a message or preset is
    // being applied) and, while the rows are linked, copies a left band to the right row.
    function setSliderValue(index, channel, value) {
        var v = Math.max(-60, Math.min(30, Math.round(value)))
        var e = slidersModel.get(index)
        if (e[channel] === v)
            return
        slidersModel.setProperty(index, channel, v)
        if (!holdEmit && !params.disableQML) {
            if (e.emit)
                scene.newValue(e.name, channel, v)
            else
                slidersModel.setProperty(index, "emit", true)
        }
        if (!separate && channel === "L" && e.isDef)
            setSliderValue(index, "R", v)
    }

    function toggleGathered(channel, index) {
        params.equalizer_getheredItems = Logic.toggleGathered((channel === "L" ? 1 : 2) * 100 + index)
        gatheredRevision++
    }

    function isGathered(channel, index) {
        return Logic.isGathered((channel === "L" ? 1 : 2) * 100 + index)
    }

    function dropGathered() {
        params.equalizer_getheredItems = Logic.dropGathered()
        gatheredRevision++
    }

    function sliderValuesText(extra) {
        var values = {}
        for (var i = 0; i < slidersModel.count; ++i) {
            var e = slidersModel.get(i)
            values[e.name] = [e.L, e.R]
        }
        if (extra === undefined)
            return JSON.stringify(values)
        extra.values = values
        return JSON.stringify(extra)
    }

    function modifierHeld() {
        return scene.isOSX ? params.isShiftPressed : params.isCtrlPressed
    }

    // Up / Down from the root's key handling: with the modifier held they walk the preset list,
    // without it they step every gathered slider by 1 dB.
    function arrowKey(key) {
        if (key !== Qt.Key_Up && key !== Qt.Key_Down)
            return
        var step = key === Qt.Key_Up ? 1 : -1
        if (modifierHeld()) {
            presetGroup.selectPreset(presetGroup.lastApplied + (key === Qt.Key_Down ? 1 : -1), true)
            return
        }
        if (bypass)
            return
        var codes = Logic.gathered.slice()
        for (var i = 0; i < codes.length; ++i) {
            var ch = Math.floor(codes[i] / 100) === 1 ? "L" : "R"
            var idx = codes[i] % 100
            if (idx < slidersModel.count)
                setSliderValue(idx, ch, slidersModel.get(idx)[ch] + step)
        }
    }

    // ---- layout --------------------------------------------------------------------------------

    MouseArea {
        anchors.fill: parent
        onClicked: {
            if (params.equalizer_getheredItems > 0 && !rootEQ.modifierHeld())
                rootEQ.dropGathered()
        }
    }

    Panel {
        eq: rootEQ
        titleCentre: sliderArea

        Preamp {
            id: sliderArea
            eq: rootEQ
        }
        Preset {
            id: presetGroup
            eq: rootEQ
        }
    }
}
