// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/midifile.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace tlbass {

namespace {

// Works out how long a standard MIDI file plays without synthesising it. durationOfFile() loads
// the bytes and passes them to duration(), which walks the tracks, gathering one tempo map and the
// tick of the last sound-ending event over all of them, then turns that tick into seconds and adds
// kReleaseSeconds. Both parse through Reader, a bounds-checked cursor whose `ok` stays false after
// the first overrun, so callers can read several fields and test once.
struct Reader
{
    const uint8_t* p;
    size_t size;
    size_t pos = 0;
    bool ok = true;

    uint32_t u8()
    {
        if (pos >= size) {
            ok = false;
            return 0;
        }
        return p[pos++];
    }
    uint32_t be(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | u8();
        return v;
    }
    // Seven bits per byte, highest first, with the top bit set on all but the last: 0x81 0x48
    // gives 1 * 128 + 72 = 200.
    uint32_t varlen()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint32_t b = u8();
            v = (v << 7) | (b & 0x7f);
            if (!(b & 0x80))
                return v;
        }
        ok = false; // longer than 4 bytes
        return 0;
    }
    void skip(uint32_t n)
    {
        // Compared with what is left rather than by adding to pos, so that a huge length from the
        // file cannot wrap around.
        if (n > size - pos) {
            ok = false;
            pos = size;
        } else {
            pos += n;
        }
    }
};

// A song that would play for more than a day is a broken file, not music.
bool checkLength(double seconds, std::string& error)
{
    if (seconds >= 0 && seconds <= 86400)
        return true;
    error = "implausible MIDI timing";
    return false;
}

} // namespace

bool MidiFile::duration(const std::vector<uint8_t>& bytes, double& seconds, std::string& error)
{
    Reader r {bytes.data(), bytes.size()};
    if (r.be(4) != 0x4d546864u /* MThd */) {
        error = "not a standard MIDI file";
        return false;
    }
    const uint32_t headerLen = r.be(4);
    if (!r.ok || headerLen < 6) {
        error = "broken MIDI header";
        return false;
    }
    r.be(2); // format
    const uint32_t tracks = r.be(2);
    const uint32_t division = r.be(2);
    r.skip(headerLen - 6);
    if (!r.ok || division == 0) {
        error = "broken MIDI header";
        return false;
    }
    // Tempo map: tick -> microseconds per quarter note.
    std::map<uint64_t, uint32_t> tempo;
    uint64_t lastTick = 0; // of the last event that ends a sound
    uint32_t found = 0;
    // Stops at the announced number of tracks or when no further chunk header fits, so a file with
    // fewer tracks than announced still gets a duration.
    while (found < tracks && r.pos + 8 <= r.size) {
        const uint32_t id = r.be(4);
        const uint32_t len = r.be(4);
        if (!r.ok || len > r.size - r.pos) {
            error = "truncated MIDI track";
            return false;
        }
        if (id != 0x4d54726bu /* MTrk */) {
            r.skip(len);
            continue;
        }
        ++found;
        // Each track gets its own reader limited to its chunk, so a bad event cannot run into the
        // next track; `r` moves past the chunk at once, wherever the events end.
        Reader t {r.p + r.pos, len};
        r.skip(len);
        uint64_t tick = 0;
        uint32_t running = 0;
        while (t.ok && t.pos < t.size) {
            tick += t.varlen();
            uint32_t status = t.u8();
            if (status < 0x80) { // running status: this byte is data
                if (running == 0) {
                    error = "MIDI data without status";
                    return false;
                }
                // Steps back so that the byte is read again as the first data byte: after 90 3c
                // 40, an event of just 3c 00 is another 0x90 message.
                --t.pos;
                status = running;
            }
            if (status == 0xff) {
                const uint32_t type = t.u8();
                const uint32_t n = t.varlen();
                if (type == 0x51 && n == 3 && t.pos + 3 <= t.size) {
                    const uint32_t us = t.be(3);
                    // A tempo of zero is ignored. For changes on the same tick, the one parsed
                    // last wins.
                    if (us > 0)
                        tempo[tick] = us;
                } else {
                    t.skip(n);
                }
                if (type == 0x2f)
                    break; // end of track
            } else if (status == 0xf0 || status == 0xf7) {
                t.skip(t.varlen());
            } else if (status >= 0xf0) {
                // System common/real-time messages do not belong in files; skip their data.
                if (status == 0xf2)
                    t.skip(2);
                else if (status == 0xf1 || status == 0xf3)
                    t.skip(1);
            } else {
                running = status;
                const uint32_t kind = status & 0xf0;
                if (kind == 0xc0 || kind == 0xd0) {
                    t.skip(1);
                } else {
                    const uint32_t data1 = t.u8();
                    const uint32_t data2 = t.u8();
                    // Notes (on and off), and the sustain pedal let go, which ends held notes.
                    const bool endsSound
                        = kind == 0x80 || kind == 0x90 || (kind == 0xb0 && data1 == 64 && data2 < 64);
                    // The maximum is taken over all tracks, each of which counts its ticks from 0.
                    // Silence before the end-of-track event adds nothing.
                    if (t.ok && endsSound)
                        lastTick = std::max(lastTick, tick);
                }
            }
        }
        if (!t.ok) {
            error = "broken MIDI event";
            return false;
        }
    }
    if (found == 0) {
        error = "MIDI file without tracks";
        return false;
    }
    if (division & 0x8000) { // SMPTE: -frames per second, ticks per frame
        // The high byte is a negative frame rate: 0xe728 gives 25 frames of 40 ticks, so 1000
        // ticks a second and tick 5000 falls at 5 s. The tempo map plays no part here.
        const int fps = -static_cast<int8_t>((division >> 8) & 0xff);
        const int tpf = division & 0xff;
        if (fps <= 0 || tpf <= 0) {
            error = "broken MIDI time division";
            return false;
        }
        seconds = static_cast<double>(lastTick) / (fps * tpf);
        if (!checkLength(seconds, error))
            return false;
        seconds += kReleaseSeconds;
        return true;
    }
    // Each stretch is timed with the tempo in force before the change. With division 480, the
    // default tempo up to tick 960 and 250000 from there to tick 1920, that is 1 s + 0.5 s = 1.5
    // s.
    double s = 0;
    uint64_t at = 0;
    uint32_t us = 500000; // 120 beats per minute until told otherwise
    for (const auto& change : tempo) {
        // Changes from the last sound onwards cannot affect the result, and stopping here keeps
        // the unsigned `lastTick - at` below from wrapping.
        if (change.first >= lastTick)
            break;
        s += static_cast<double>(change.first - at) * us / (1e6 * division);
        at = change.first;
        us = change.second;
    }
    s += static_cast<double>(lastTick - at) * us / (1e6 * division);
    if (!checkLength(s, error))
        return false;
    seconds = s + kReleaseSeconds;
    return true;
}

bool MidiFile::durationOfFile(const std::string& path, double& seconds, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open the file";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
        // Checked after every block, so an oversized file is dropped soon after passing 64 MiB
        // instead of being loaded whole.
        if (bytes.size() > (64u << 20)) { // no sane MIDI file is this large
            std::fclose(f);
            error = "file too large for a MIDI file";
            return false;
        }
    }
    std::fclose(f);
    return duration(bytes, seconds, error);
}

} // namespace tlbass
