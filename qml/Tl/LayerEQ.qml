// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "Logic.js" as Logic
import "equalizer"

// The equalizer layer: size units, the frame, the slider and preset models and the handling of
// the dialog's EQ action messages.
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
    property int lastApplied: -1
    property int gatheredRevision: 0

    ListModel { id: slidersModel; objectName: "slidersModel" }
    ListModel { id: presetsModel; objectName: "presetsModel" }
    property alias slidersModel: slidersModel
    property alias presetsModel: presetsModel

    // ---- messages ------------------------------------------------------------------------------

    Connections {
        target: params
        function onEqualizer_paramsChanged() { rootEQ.handleMessage(params.equalizer_params) }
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
        if (params && params.equalizer_params !== "")
            handleMessage(params.equalizer_params)
    }

    function handleMessage(text) {
        if (!text)
            return
        var msg
        try {
            msg = JSON.parse(text)
        } catch (e) {
            console.log("EQ: unreadable message", text)
            return
        }
        var d = msg.data
        switch (msg.action) {
        case "sliders": setSliders(d); break
        case "set": setValues(d); break
        case "presets":
            if (d && d.length > 0) {
                presetsModel.clear()
                lastApplied = -1
                for (var i = 0; i < d.length; ++i)
                    addPreset(d[i])
            }
            break
        case "add": addPreset(d); break
        case "update": updatePreset(d); break
        case "delete": deletePreset(d); break
        case "use_preset": usePreset(d); break
        case "hide": showPresets(d, false); break
        case "show": showPresets(d, true); break
        default: break
        }
    }

    function setSliders(names) {
        if (!names || names.length === 0)
            return
        slidersModel.clear()
        for (var i = 0; i < names.length; ++i)
            slidersModel.append({ name: names[i], emit: true, L: 0, R: 0, isDef: names[i] !== "All" })
        Logic.dropCache(5)
        dropGathered()
    }

    function setValues(d) {
        if (!d || (d.valuesL === undefined && d.valuesR === undefined))
            return
        holdEmit = true
        for (var i = 0; i < slidersModel.count; ++i) {
            var n = slidersModel.get(i).name
            if (d.valuesL && d.valuesL.hasOwnProperty(n))
                slidersModel.setProperty(i, "L", d.valuesL[n])
            if (d.valuesR && d.valuesR.hasOwnProperty(n))
                slidersModel.setProperty(i, "R", d.valuesR[n])
        }
        holdEmit = false
    }

    function addPreset(p) {
        if (!p)
            return
        presetsModel.append({ key: presetsModel.count, name: p.name, selected: false,
                              hidden: p.show === undefined ? false : !p.show,
                              valuesL: JSON.stringify(p.valuesL || {}),
                              valuesR: JSON.stringify(p.valuesR || {}) })
    }

    function updatePreset(p) {
        for (var i = 0; i < presetsModel.count; ++i) {
            if (presetsModel.get(i).name === p.name) {
                presetsModel.setProperty(i, "valuesL", JSON.stringify(p.valuesL || {}))
                presetsModel.setProperty(i, "valuesR", JSON.stringify(p.valuesR || {}))
                return
            }
        }
    }

    function deletePreset(p) {
        for (var i = 0; i < presetsModel.count; ++i) {
            if (presetsModel.get(i).name === p.name) {
                presetsModel.remove(i)
                if (lastApplied === i)
                    lastApplied = -1
                else if (lastApplied > i)
                    lastApplied--
                break
            }
        }
        for (var k = 0; k < presetsModel.count; ++k)
            presetsModel.setProperty(k, "key", k)
    }

    function usePreset(p) {
        var name = p ? p.name : ""
        for (var i = 0; i < presetsModel.count; ++i) {
            var match = name !== "" && presetsModel.get(i).name === name
            if (match)
                applyPreset(i)
            presetsModel.setProperty(i, "selected", match)
        }
    }

    function showPresets(list, show) {
        if (!list || list.length === 0)
            return
        for (var j = 0; j < list.length; ++j) {
            for (var i = 0; i < presetsModel.count; ++i) {
                if (presetsModel.get(i).name === list[j].name)
                    presetsModel.setProperty(i, "hidden", !show)
            }
        }
    }

    function valueIn(values, name) {
        if (values.hasOwnProperty(name))
            return values[name]
        return values.hasOwnProperty("def") ? values.def : 0
    }

    function applyPreset(k) {
        lastApplied = k
        var p = presetsModel.get(k)
        // The value maps are kept as JSON text: a ListModel role cannot hold an object.
        var left = JSON.parse(p.valuesL)
        var right = JSON.parse(p.valuesR)
        holdEmit = true
        for (var i = 0; i < slidersModel.count; ++i) {
            var n = slidersModel.get(i).name
            slidersModel.setProperty(i, "L", valueIn(left, n))
            slidersModel.setProperty(i, "R", valueIn(right, n))
        }
        holdEmit = false
        scene.newValue("eq_preset", p.name, 0)
    }

    function selectPreset(k, selected) {
        if (k < 0 || k >= presetsModel.count)
            return
        applyPreset(k)
        for (var i = 0; i < presetsModel.count; ++i)
            presetsModel.setProperty(i, "selected", i === k ? selected : false)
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

    // Up / Down from the root's key handling.
    function arrowKey(key) {
        if (key !== Qt.Key_Up && key !== Qt.Key_Down)
            return
        var step = key === Qt.Key_Up ? 1 : -1
        if (modifierHeld()) {
            selectPreset(lastApplied + (key === Qt.Key_Down ? 1 : -1), true)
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

    Rectangle {
        id: frame
        anchors.fill: parent
        anchors.margins: defS9
        anchors.topMargin: defS13
        color: "#1F2D32"
        border.color: "#616161"
        border.width: defS1
        radius: defS5

        Image {
            objectName: "eqPreampTitle"
            visible: !band9
            source: "qrc:/svg_EQ/preampLabel"
            anchors.left: parent.left
            anchors.leftMargin: defS7
            y: -defS7
            scale: defScale
        }
        Image {
            objectName: "eqEqualizerTitle"
            source: "qrc:/svg_EQ/equalizerLabel"
            anchors.horizontalCenter: sliderArea.horizontalCenter
            y: -defS7
            scale: defScale
        }

        Item {
            id: sliderArea
            objectName: "eqSliderArea"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.margins: defS9
            width: frame.width - defS195 - 3 * defS9

            SliderRows {
                id: topRow
                eq: rootEQ
                channel: "L"
                anchors.top: parent.top
                width: parent.width
                height: separate ? parent.height / 2 - defS12 : parent.height
            }
            SliderRows {
                id: bottomRow
                eq: rootEQ
                channel: "R"
                visible: separate
                anchors.top: topRow.bottom
                anchors.topMargin: defS12
                width: parent.width
                height: parent.height / 2 - defS12
            }
            Switcher {
                id: linkSwitch
                objectName: "eqLinkSwitch"
                visible: !band9
                anchors.left: parent.left
                y: separate ? topRow.height - 6 : parent.height - height
                width: defS25
                height: defS24
                iconOn: "unlock"
                iconOff: "lock"
                checked: params.equalizer_preamp
                onToggled: {
                    if (params.disableQML)
                        return
                    params.equalizer_preamp = !params.equalizer_preamp
                    scene.elementClicked(params.equalizer_preamp ? "eq_switcher_preamp_on" : "eq_switcher_preamp_off")
                }
            }
        }

        GroupBox {
            id: presetGroup
            objectName: "eqPresetGroup"
            eq: rootEQ
            title: "Presets"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.margins: defS9
            anchors.topMargin: defS13
            width: defS195

            PresetList {
                id: presetList
                eq: rootEQ
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: presetButtons.top
                anchors.margins: defS9
            }
            PresetButtons {
                id: presetButtons
                eq: rootEQ
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                height: defS50
            }
        }
    }
}
