.pragma library
// SPDX-License-Identifier: GPL-3.0-or-later

// Name-to-index caches, one slot per model; a slot is dropped when its model is rebuilt.
var nameCache = []

function indexOfName(slot, model, name) {
    var cache = nameCache[slot]
    if (!cache) {
        cache = {}
        for (var i = 0; i < model.count; ++i)
            cache[model.get(i).name] = i
        nameCache[slot] = cache
    }
    return cache.hasOwnProperty(name) ? cache[name] : -1
}

function dropCache(slot) {
    nameCache[slot] = undefined
}

// Gathered sliders: codes channel * 100 + slider index (channel 1 top row, 2 bottom row).
var gathered = []

function toggleGathered(code) {
    var i = gathered.indexOf(code)
    if (i >= 0)
        gathered.splice(i, 1)
    else
        gathered.push(code)
    return gathered.length
}

function isGathered(code) {
    return gathered.indexOf(code) >= 0
}

function dropGathered() {
    gathered = []
    return 0
}
