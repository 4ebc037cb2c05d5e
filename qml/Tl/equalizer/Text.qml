// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4 as QQ
import "../Tc" as Tc

// A label of the equalizer panel in the scene's font, white. `kind` says which:
//   "channel"  a row's channel text ("L" / "R" over "(db)"): 0.8 of the font size, centred lines;
//   "scale"    a number of the dB scale: 0.7 of the font size, right-aligned in its width;
//   "band"     a band's name under its slider: 0.8 of the font size, turned by 45 degrees and
//              drawn by Qt's own text renderer, which keeps turned glyphs sharp.
// Every other label is drawn natively.
Tc.ItemText {
    property string kind: "channel"
    sizeFactor: kind === "scale" ? 0.7 : 0.8
    horizontalAlignment: kind === "scale" ? QQ.Text.AlignRight
                                          : kind === "channel" ? QQ.Text.AlignHCenter : QQ.Text.AlignLeft
    renderType: kind === "band" ? QQ.Text.QtRendering : QQ.Text.NativeRendering
    rotation: kind === "band" ? 45 : 0
}
