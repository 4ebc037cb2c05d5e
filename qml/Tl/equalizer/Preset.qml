// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Logic.js" as Logic

// The preset group: the preset list above the button row. It reads every EQ action message the
// dialog writes into the parameter object and fills the slider and preset models from it, and it
// applies presets: a click in the list, the modifier with Up / Down, or a "use_preset" message.
GroupBoxP {
    id: preset
    objectName: "eqPresetGroup"
    // The position of the last applied preset, -1 before any.
    property int lastApplied: -1

    Connections {
        target: eq.params
        function onEqualizer_paramsChanged() { preset.handleMessage(eq.params.equalizer_params) }
    }
    Component.onCompleted: {
        if (eq.params && eq.params.equalizer_params !== "")
            handleMessage(eq.params.equalizer_params)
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
                eq.presetsModel.clear()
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
        var sliders = eq.slidersModel
        sliders.clear()
        for (var i = 0; i < names.length; ++i)
            sliders.append({ name: names[i], emit: true, L: 0, R: 0, isDef: names[i] !== "All" })
        Logic.dropCache(5)
        eq.dropGathered()
    }

    function setValues(d) {
        if (!d || (d.valuesL === undefined && d.valuesR === undefined))
            return
        var sliders = eq.slidersModel
        eq.holdEmit = true
        for (var i = 0; i < sliders.count; ++i) {
            var n = sliders.get(i).name
            if (d.valuesL && d.valuesL.hasOwnProperty(n))
                sliders.setProperty(i, "L", d.valuesL[n])
            if (d.valuesR && d.valuesR.hasOwnProperty(n))
                sliders.setProperty(i, "R", d.valuesR[n])
        }
        eq.holdEmit = false
    }

    function addPreset(p) {
        if (!p)
            return
        var presets = eq.presetsModel
        presets.append({ key: presets.count, name: p.name, selected: false,
                         hidden: p.show === undefined ? false : !p.show,
                         valuesL: JSON.stringify(p.valuesL || {}),
                         valuesR: JSON.stringify(p.valuesR || {}) })
    }

    function updatePreset(p) {
        var presets = eq.presetsModel
        for (var i = 0; i < presets.count; ++i) {
            if (presets.get(i).name === p.name) {
                presets.setProperty(i, "valuesL", JSON.stringify(p.valuesL || {}))
                presets.setProperty(i, "valuesR", JSON.stringify(p.valuesR || {}))
                return
            }
        }
    }

    function deletePreset(p) {
        var presets = eq.presetsModel
        for (var i = 0; i < presets.count; ++i) {
            if (presets.get(i).name === p.name) {
                presets.remove(i)
                if (lastApplied === i)
                    lastApplied = -1
                else if (lastApplied > i)
                    lastApplied--
                break
            }
        }
        for (var k = 0; k < presets.count; ++k)
            presets.setProperty(k, "key", k)
    }

    function usePreset(p) {
        var name = p ? p.name : ""
        var presets = eq.presetsModel
        for (var i = 0; i < presets.count; ++i) {
            var match = name !== "" && presets.get(i).name === name
            if (match)
                applyPreset(i)
            presets.setProperty(i, "selected", match)
        }
    }

    function showPresets(list, show) {
        if (!list || list.length === 0)
            return
        var presets = eq.presetsModel
        for (var j = 0; j < list.length; ++j) {
            for (var i = 0; i < presets.count; ++i) {
                if (presets.get(i).name === list[j].name)
                    presets.setProperty(i, "hidden", !show)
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
        var p = eq.presetsModel.get(k)
        // The value maps are kept as JSON text: a ListModel role cannot hold an object.
        var left = JSON.parse(p.valuesL)
        var right = JSON.parse(p.valuesR)
        var sliders = eq.slidersModel
        eq.holdEmit = true
        for (var i = 0; i < sliders.count; ++i) {
            var n = sliders.get(i).name
            sliders.setProperty(i, "L", valueIn(left, n))
            sliders.setProperty(i, "R", valueIn(right, n))
        }
        eq.holdEmit = false
        eq.scene.newValue("eq_preset", p.name, 0)
    }

    // Applies preset k and gives it the selection state `selected`; every other preset is
    // deselected. A position outside the list does nothing.
    function selectPreset(k, selected) {
        var presets = eq.presetsModel
        if (k < 0 || k >= presets.count)
            return
        applyPreset(k)
        for (var i = 0; i < presets.count; ++i)
            presets.setProperty(i, "selected", i === k ? selected : false)
    }

    // The name of the first selected preset in list order, "" with none.
    function selectedName() {
        var presets = eq.presetsModel
        for (var i = 0; i < presets.count; ++i) {
            if (presets.get(i).selected)
                return presets.get(i).name
        }
        return ""
    }

    PresetList {
        eq: preset.eq
        group: preset
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: buttonRow.top
        anchors.margins: eq.defS9
    }
    Controls {
        id: buttonRow
        eq: preset.eq
        group: preset
    }
}
