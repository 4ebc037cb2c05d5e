#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Plots what the 60 built-in instrument and voice equalizer presets do to the sound.

Reads the presets (names, preamps, band gains) from the built-in table in equalizer/base/eqbuiltinpresets.cpp, the
band table and the preset categories from equalizer/base/eqprobanddata.cpp, and draws each preset's
response as the program plays it: the preamp plus, per band, the audio layer's peaking filter
(platform/bass/peakeqbank.cpp: cookbook peaking biquad, bandwidth in octaves) at half the stored
gain. One panel per preset category; a preset whose right channel differs is drawn twice.

    python3 tools/plot_eq_presets.py [--source ROOT] [--out docs/eq-presets.png] [--rate 44100]

Needs matplotlib and numpy (Debian: python3-matplotlib, which brings python3-numpy).
"""
import argparse
import math
import os
import re
import struct
import sys

BAND_COUNT = 31
CATEGORY_NAMES = ["Basic", "Bass", "Clarinet", "Cymbals", "Drums", "Flute", "Fiddle/Banjo", "Guitar",
                  "Harmonica", "Oboe", "Organ", "Piano", "Sax", "Trombone", "Trumpet", "Violin", "Vocals"]


def fail(message):
    sys.stderr.write("plot_eq_presets: %s\n" % message)
    sys.exit(1)


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        fail("cannot read %s: %s" % (path, e))


def block(text, start, path):
    """The text of the brace-enclosed initialiser that follows `start`."""
    i = text.find(start)
    if i < 0:
        fail("%s: no '%s'" % (path, start))
    i = text.index("{", i + len(start))
    depth = 0
    for j in range(i, len(text)):
        if text[j] == "{":
            depth += 1
        elif text[j] == "}":
            depth -= 1
            if depth == 0:
                return text[i + 1:j]
    fail("%s: '%s' is not closed" % (path, start))


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def read_bands(root):
    path = os.path.join(root, "equalizer/base/eqprobanddata.cpp")
    text = read(path)
    rows = re.findall(r"\{\s*(\d+),\s*([\d.]+)f?,\s*([\d.]+),\s*([\d.]+),", block(text, "g_eqProBandData[kEqBandCount] =", path))
    if len(rows) != BAND_COUNT:
        fail("%s: %d bands, expected %d" % (path, len(rows), BAND_COUNT))
    bands = []
    for _, centre, low, high in rows:
        # As computeEqProBandWidths: semitones = 12 log2(high / low) in float, octaves = semitones / 12.
        semitones = f32(math.log10(f32(float(high)) / f32(float(low))) * 39.86313713864835)
        bands.append((f32(float(centre)), f32(semitones / f32(12.0))))
    categories = {}
    for number, name in re.findall(r'\{\s*(\d+),\s*"([^"]+)"\s*\}', block(text, "kCategoryTable[kEqBuiltInPresetCount] =", path)):
        categories[name] = int(number)
    return bands, categories


def read_presets(root):
    path = os.path.join(root, "equalizer/base/eqbuiltinpresets.cpp")
    text = read(path)
    preamps = dict((name, float(value)) for name, value in
                   re.findall(r'\{\s*"([^"]+)",\s*(-?[\d.]+)\s*\}', block(text, "kEqProPresets[] =", path)))

    def curves(start):
        out = {}
        for name, values in re.findall(r'\{\s*"([^"]+)",\s*\{([^}]*)\}\s*\}', block(text, start, path)):
            gains = [float(v) for v in values.replace("\n", " ").split(",") if v.strip()]
            if len(gains) != BAND_COUNT:
                fail("%s: %s has %d band gains, expected %d" % (path, name, len(gains), BAND_COUNT))
            out[name] = gains
        return out

    left = curves("kInstrumentCurves[] =")
    right = curves("kRightChannelCurves[] =")
    if len(left) != 60:
        fail("%s: %d instrument presets, expected 60" % (path, len(left)))
    presets = []
    for name, gains in left.items():
        if name not in preamps:
            fail("%s: no preamp for %s" % (path, name))
        presets.append((name, preamps[name], gains, right.get(name)))
    return presets


def response_db(np, freqs, rate, bands, gains, preamp):
    """Preamp plus the peaking filters of the audio layer at half the stored gains, in dB."""
    h = np.full(freqs.shape, float(preamp))
    z1 = np.exp(-2j * np.pi * freqs / rate)
    for (centre, octaves), stored in zip(bands, gains):
        gain = f32(0.5 * stored)
        if gain == 0.0 or not centre < rate / 2:
            continue
        w0 = 2 * math.pi * centre / rate
        q = 1.0 / (2.0 * math.sinh(math.log(2.0) / 2.0 * octaves))
        alpha = math.sin(w0) / (2.0 * q)
        a = 10.0 ** (gain / 40.0)
        a0 = 1.0 + alpha / a
        b0, b1, b2 = (1.0 + alpha * a) / a0, -2.0 * math.cos(w0) / a0, (1.0 - alpha * a) / a0
        a1, a2 = -2.0 * math.cos(w0) / a0, (1.0 - alpha / a) / a0
        h += 20.0 * np.log10(np.abs((b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1)))
    return h


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", default=os.path.dirname(here), help="source tree (default: this one)")
    parser.add_argument("--out", default=None, help="PNG to write (default: docs/eq-presets.png in the source tree)")
    parser.add_argument("--rate", type=float, default=44100.0, help="sample rate in Hz (default 44100)")
    args = parser.parse_args()
    out = args.out or os.path.join(args.source, "docs", "eq-presets.png")
    if not 40000 <= args.rate <= 384000:
        fail("the sample rate must lie between 40000 and 384000 Hz")

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        import numpy as np
    except ImportError as e:
        fail("%s (on Debian: apt-get install python3-matplotlib)" % e)

    bands, categories = read_bands(args.source)
    presets = read_presets(args.source)
    freqs = 20.0 * 2.0 ** (np.arange(0, int(96 * math.log2(1000.0)) + 1) / 96.0)

    groups = {}
    for name, preamp, left, right in presets:
        number = categories.get(name)
        if number is None or number == 0:
            fail("%s is in no instrument category" % name)
        groups.setdefault(number, []).append((name, preamp, left, right))

    numbers = sorted(groups)
    columns = 4
    rows = (len(numbers) + columns - 1) // columns
    fig, axes = plt.subplots(rows, columns, figsize=(16, 4.4 * rows), sharey=True)
    ticks = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]
    for ax in axes.flat[len(numbers):]:
        ax.set_visible(False)
    for ax, number in zip(axes.flat, numbers):
        for name, preamp, left, right in groups[number]:
            style = "-" if name.endswith("+") else "--"
            line, = ax.semilogx(freqs, response_db(np, freqs, args.rate, bands, left, preamp), style, lw=1.3,
                                label="%s (%g)" % (name, preamp) + (" left" if right else ""))
            if right:
                ax.semilogx(freqs, response_db(np, freqs, args.rate, bands, right, preamp), ":", lw=1.5,
                            color=line.get_color(), label="%s (%g) right" % (name, preamp))
        ax.axhline(0, color="black", lw=0.6)
        ax.axhline(6, color="grey", lw=0.6, ls=":")
        ax.set_title(CATEGORY_NAMES[number], fontsize=11)
        ax.set_xlim(20, 20000)
        ax.set_ylim(-12, 8)
        ax.set_xticks(ticks)
        ax.set_xticklabels(["20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"], fontsize=8)
        ax.minorticks_off()
        ax.tick_params(axis="y", labelsize=8)
        ax.grid(True, which="major", lw=0.3, alpha=0.6)
        ax.legend(fontsize=7.5, loc="upper center", bbox_to_anchor=(0.5, -0.08), frameon=False, ncol=2)
    for ax in axes[:, 0]:
        ax.set_ylabel("dB")
    fig.suptitle("Built-in instrument and voice presets as heard at %g kHz: preamp (in brackets) and the 31 band "
                 "filters; solid \"+\", dashed \"-\"; dotted line: +6 dB" % (args.rate / 1000.0), fontsize=12)
    fig.tight_layout(rect=(0, 0, 1, 0.975), h_pad=1.0)
    # Written under a temporary name and renamed, so a failed run never leaves half a picture.
    partial = out + ".partial"
    try:
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        fig.savefig(partial, dpi=80, format="png")
        try:  # a palette image is a third of the size and looks the same
            from PIL import Image
            with Image.open(partial) as image:
                image.convert("RGB").quantize(colors=128).save(partial + ".png", optimize=True)
            os.replace(partial + ".png", partial)
        except ImportError:
            pass
        os.replace(partial, out)
    except OSError as e:
        for leftover in (partial, partial + ".png"):
            if os.path.exists(leftover):
                os.remove(leftover)
        fail("cannot write %s: %s" % (out, e))
    print("wrote %s" % out)


if __name__ == "__main__":
    main()
