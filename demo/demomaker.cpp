// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the demo song that the run command opens: demo.mp3 (a short synthesized tune) and
// demo.cdg (its lyrics pages as CD+G graphics, each word lighting up as it is sung).
// Usage: tl_demo_maker <output folder>
#include "cdgscreenwriter.h"
#include "mp3songwriter.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Renders a short song from a table of words and notes twice on one clock: as audio mixed into two
// float buffers and as tiles on a CdgScreenWriter. main first adds up the song's length, since
// both outputs are sized once, then walks pages, lines and words while t moves on by each word's
// beats, and saves the two files at the end.
constexpr int kRate = 44100;
constexpr double kBeat = 0.5; // seconds; 120 beats per minute
constexpr double kPi = 3.14159265358979323846;

struct Word
{
    const char* text;
    int note;  // MIDI note number of the melody
    int beats; // length in beats
};

struct Line
{
    std::vector<Word> words;
    int bassNote; // MIDI note held under the line
};

struct Page
{
    Line lines[2];
};

const std::vector<Page>& song()
{
    // Each of the four lines adds up to 4 beats, or 2 s, so the song lasts 2 + 8 + 1.5 = 11.5 s.
    static const std::vector<Page> pages = {
        {{{{{"SING", 67, 1}, {"ALONG", 67, 1}, {"WITH", 69, 1}, {"ME", 67, 1}}, 48},
            {{{"CHANGE", 72, 1}, {"THE", 71, 1}, {"KEY", 67, 2}}, 43}}},
        {{{{{"SLOW", 65, 1}, {"IT", 65, 1}, {"DOWN", 64, 1}, {"OR", 62, 1}}, 41},
            {{{"SPEED", 64, 1}, {"IT", 62, 1}, {"UP!", 60, 2}}, 48}}},
    };
    return pages;
}

double frequency(int note)
{
    // Equal temperament around note 69 at 440 Hz: 12 notes lower halves the frequency, so note 57
    // gives 220 Hz.
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Adds one note: a plucked tone with a few harmonics, faded in and out to avoid clicks.
void addNote(std::vector<float>& left, std::vector<float>& right, double start, double length, int note, double gain,
    double pan, double decay)
{
    const double f = frequency(note);
    const size_t first = static_cast<size_t>(start * kRate);
    const size_t count = static_cast<size_t>(length * kRate);
    for (size_t i = 0; i < count && first + i < left.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double rest = length - t;
        // The tone rises over its first 10 ms while it decays; its last 50 ms are also scaled down
        // linearly towards zero.
        double env = std::exp(-decay * t) * std::min(1.0, t / 0.01);
        if (rest < 0.05)
            env *= rest / 0.05;
        const double w = 2.0 * kPi * f * t;
        const double v = gain * env * (std::sin(w) + 0.35 * std::sin(2 * w) + 0.15 * std::sin(3 * w));
        // Samples are added, so overlapping notes mix. A pan of 0 is left and 1 is right: 0.4
        // sends 60% left and 40% right.
        left[first + i] += static_cast<float>(v * (1.0 - pan));
        right[first + i] += static_cast<float>(v * pan);
    }
}

int column(const std::string& text)
{
    // An odd remainder leaves the spare tile on the right: nine characters start at (50 - 9) / 2 =
    // 20.
    return (CdgScreenWriter::kColumns - static_cast<int>(text.size())) / 2;
}

std::string lineText(const Line& line)
{
    std::string s;
    for (const Word& w : line.words)
        s += (s.empty() ? "" : " ") + std::string(w.text);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const double intro = 2.0;
    double length = intro;
    for (const Page& p : song())
        for (const Line& l : p.lines)
            for (const Word& w : l.words)
                length += w.beats * kBeat;
    length += 1.5; // a last chord

    std::vector<float> left(static_cast<size_t>(length * kRate)), right(left.size());
    CdgScreenWriter cdg(length);
    enum { kBackground = 0, kText = 1, kSung = 2, kTitle = 3 };
    cdg.loadColours(0.0, {{0, 0, 6}, {15, 15, 15}, {15, 13, 0}, {8, 14, 15}});
    cdg.clear(0.0, kBackground);
    cdg.drawText(0.05, 6, column("TUNELANCE"), "TUNELANCE", kTitle, kBackground);
    cdg.drawText(0.05, 9, column("DEMO SONG"), "DEMO SONG", kText, kBackground);
    for (int n : {48, 52, 55})
        addNote(left, right, 0.0, intro, n, 0.12, 0.5, 1.2);

    double t = intro;
    for (const Page& page : song()) {
        // The page appears a little before its first word.
        cdg.clear(t - 0.4, kBackground);
        // The two lines of a page, at most 32 tiles, need about 0.11 s of packs, so they are
        // complete before the first word is redrawn at t.
        for (int i = 0; i < 2; ++i)
            cdg.drawText(
                t - 0.35, 6 + 3 * i, column(lineText(page.lines[i])), lineText(page.lines[i]), kText, kBackground);
        for (int i = 0; i < 2; ++i) {
            const Line& line = page.lines[i];
            const double lineStart = t;
            // Starts where the whole line was drawn, so that each sung word covers its own tiles
            // exactly; the step past a word adds 1 for the space from lineText. SING starts at
            // column 16 and ALONG at 21.
            int col = column(lineText(line));
            for (const Word& w : line.words) {
                cdg.drawText(t, 6 + 3 * i, col, w.text, kSung, kBackground);
                addNote(left, right, t, w.beats * kBeat, w.note, 0.22, 0.4, 2.5);
                col += static_cast<int>(std::string(w.text).size()) + 1;
                t += w.beats * kBeat;
            }
            // The bass note is added last because its length is known only once t has passed the
            // line's words.
            addNote(left, right, lineStart, t - lineStart, line.bassNote, 0.2, 0.6, 0.8);
        }
    }
    for (int n : {48, 55, 60, 64})
        addNote(left, right, t, length - t, n, 0.1, 0.5, 1.5);

    std::string error;
    if (!writeMp3(folder + "/demo.mp3", left, right, kRate, error)) {
        std::fprintf(stderr, "demo.mp3: %s\n", error.c_str());
        return 1;
    }
    if (!cdg.save(folder + "/demo.cdg")) {
        std::fprintf(stderr, "demo.cdg: cannot write %s/demo.cdg\n", folder.c_str());
        return 1;
    }
    return 0;
}
