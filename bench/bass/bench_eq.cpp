// SPDX-License-Identifier: GPL-3.0-or-later
// CPU cost of the equalizer's effects: 2 channels x 31 peaking bands at 44.1 kHz, as a fraction
// of real time (0.01 = 1 % of one core while playing). Also the whole decode-stream path the
// export uses, and the rate conversion a 48 kHz song needs on a 44.1 kHz device.
//
// Run: bench_bass_eq [seconds of audio, default 60]

#include "platform/bass/bass.h"
#include "platform/bass/peakeqbank.h"
#include "platform/bass/resampler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRate = 44100;

// The 31 third-octave centres of a graphic equalizer, 20 Hz .. 20 kHz.
float centre(int band)
{
    return static_cast<float>(20.0 * std::pow(2.0, band / 3.0));
}

std::vector<float> noise(size_t samples)
{
    std::vector<float> v(samples);
    uint32_t seed = 7;
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.5f;
    }
    return v;
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double benchBank(double seconds)
{
    tlbass::PeakEqBank bank;
    tlbass::PeakEqBank::Coefficients c;
    c.count = 31;
    for (int b = 0; b < 31; ++b)
        c.band[b] = tlbass::PeakEqBank::design(kRate, centre(b), 1.0 / 3.0, 0, (b % 13) - 6.0 + 0.5, 3u);
    const int block = tlbass::PeakEqBank::kMaxBlock;
    // Fresh input for every call: filtering one buffer in place again and again boosts it to
    // inf/NaN within a few hundred calls, and arithmetic on those runs at a different speed.
    const size_t span = static_cast<size_t>(block) * 2;
    const std::vector<float> src = noise(span * 64);
    std::vector<float> buf(span);
    const long blocks = static_cast<long>(seconds * kRate / block);
    bool finite = true;
    const double t0 = now();
    for (long i = 0; i < blocks; ++i) {
        std::copy_n(src.begin() + static_cast<std::ptrdiff_t>((static_cast<size_t>(i) % 64) * span), span, buf.begin());
        bank.process(c, buf.data(), block, 2);
        finite = finite && std::isfinite(buf[0]) && std::isfinite(buf[span - 1]);
    }
    const double r = (now() - t0) / seconds;
    if (!finite)
        std::fprintf(stderr, "warning: the filter bank produced a non-finite sample\n");
    return r;
}

double benchDecodeStream(double seconds)
{
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const HFX volL = BASS_ChannelSetFX(h, BASS_FX_BFX_VOLUME, 0);
    const HFX volR = BASS_ChannelSetFX(h, BASS_FX_BFX_VOLUME, 0);
    const HFX eqL = BASS_ChannelSetFX(h, BASS_FX_BFX_PEAKEQ, 0);
    const HFX eqR = BASS_ChannelSetFX(h, BASS_FX_BFX_PEAKEQ, 0);
    BASS_BFX_VOLUME v {BASS_BFX_CHAN_1, 0.9f};
    BASS_FXSetParameters(volL, &v);
    v.lChannel = BASS_BFX_CHAN_2;
    BASS_FXSetParameters(volR, &v);
    for (int b = 0; b < 31; ++b) {
        BASS_BFX_PEAKEQ p {b, 1.0f / 3.0f, 0, centre(b), (b % 13) - 6.0f + 0.5f, BASS_BFX_CHAN_1};
        BASS_FXSetParameters(eqL, &p);
        p.lChannel = BASS_BFX_CHAN_2;
        BASS_FXSetParameters(eqR, &p);
    }
    const int frames = 4410; // 0.1 s per push, as the export pushes per video frame or so
    std::vector<float> in = noise(static_cast<size_t>(frames) * 2), out(in.size());
    const long pushes = static_cast<long>(seconds * kRate / frames);
    const double t0 = now();
    for (long i = 0; i < pushes; ++i) {
        BASS_StreamPutData(h, in.data(), static_cast<DWORD>(in.size() * 4));
        BASS_ChannelGetData(h, out.data(), static_cast<DWORD>(out.size() * 4));
    }
    const double r = (now() - t0) / seconds;
    BASS_StreamFree(h);
    return r;
}

double benchResampler(double seconds)
{
    tlbass::Resampler r;
    r.configure(48000, kRate, 2);
    static std::vector<float> src = noise(4096 * 2);
    std::vector<float> out(1024 * 2);
    auto pull = [](void*, float* dst, int n) {
        for (int i = 0; i < n * 2; ++i)
            dst[i] = src[static_cast<size_t>(i) % src.size()];
        return n;
    };
    const long blocks = static_cast<long>(seconds * kRate / 1024);
    const double t0 = now();
    for (long i = 0; i < blocks; ++i)
        r.process(out.data(), 1024, pull, nullptr);
    return (now() - t0) / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
    setenv("TUNELANCE_AUDIO", "null", 1);
    if (!BASS_Init(0, kRate, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "BASS_Init failed: %d\n", BASS_ErrorGetCode());
        return 1;
    }
    std::printf("audio layer, %.0f s of stereo audio at 44.1 kHz; CPU time as a fraction of real time\n", seconds);
    std::printf("%-58s %10s\n", "case", "fraction");
    std::printf("%-58s %10.5f\n", "peaking EQ, 2 ch x 31 bands (filter bank alone)", benchBank(seconds));
    std::printf("%-58s %10.5f\n", "export path: put + 2x31-band EQ + 2 volumes + get", benchDecodeStream(seconds));
    std::printf("%-58s %10.5f\n", "rate conversion 48 kHz -> 44.1 kHz, stereo, 32 taps", benchResampler(seconds));
    TL_Shutdown();
    return 0;
}
