// SPDX-License-Identifier: GPL-3.0-or-later
// kts-bench: KTS (HQ = preview lambda, EHQ = lambda 3, best quality) against Rubber Band R2 (both
// transient modes), R3 (real-time mode, no threads) and SoundTouch: one thread, the same synthetic
// stereo inputs and factors, every table per cell of the tempo x key grid.
//
//   speed    per cell: xRT per channel (output audio seconds x channels / CPU seconds of the
//            processing calls; wall-clock xRT beside it), min and median over the repetitions,
//            and the paired ratios KTS HQ / R2, KTS HQ / R2 smooth and KTS EHQ / R3 (min and
//            median over the repetitions). Each cell warms every engine up first and rotates the
//            engine order from one repetition to the next. Every run reads the same untouched
//            input buffer (no engine writes to it), so every call sees fresh input.
//   quality  per case and engine: pitch error in cents on a single harmonic tone and on a chord of
//            three harmonic tones with vibrato; log-spectral distance of ten inharmonic partials to
//            the ideal shifted partials (one broadband gain fitted out and shown); mean 90%-energy
//            duration of 1 ms clicks; output length against the ideal (time factor x input), raw and
//            with the engine's documented start latency removed (the same rule for every engine;
//            KTS's end padding, time factor x the frames its cache held as silence past the end,
//            is shown in its own column and is not removed); identical channels in -> identical out?
//   flat     per cell and engine: spread (max - min, dB) of the third-octave band gains 31.5 Hz ..
//            16 kHz on white noise (four independent noises, the band energies summed), output
//            band against the input band it came from.
//   alias    KTS HQ's pitch change, per cell with a key change: the block-wise linear
//            interpolation with carried fraction against the engine's wide-band resampler, both on
//            the same stretched blocks (the engine run at time x pitch and pitch 1, then each
//            pitch change over its 455-frame blocks), and the engine as built; on a 1 kHz tone and
//            a 16 kHz partial of the same level, the strongest alias or image (a component the
//            input's partials fold to, p (k fs +- f) beyond the output's Nyquist) in dB re the
//            shifted tone. The same for the pitch change alone on the unstretched input.
//   The speed inputs: white noise, the tones above, a 60 s music mix made here (chords, drums, a
//   sung line through vowel formants) and the demo song the build makes, each cut to the seconds
//   asked for; a cell whose median ratio is below 3x R2 (HQ) or 2.5x R3 (EHQ) is flagged, and the
//   last line gives the grid's weakest cell per mode, the cells flagged and those within 5 % above.
// Usage: kts-bench [seconds of the speed signals, default 10] [speed | quality | flat | alias | all]
//                  [repetitions, default 3]
//                  [speed: one input, noise | tones | mix | song; flat: kts for KTS only, with each band's gain]
//                  [speed: one cell, tempo/key such as 0.5/+12, for profiling]

#include "kts/kts.h"
#include "kts/ktsengine.h"
#include "kts/ktsresampler.h"
#include "tests/kts/ktsbands.h"
#include "tests/kts/ktstestsignals.h"

#include <fftw3.h>
#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr long kBlock = 1024;

using Stereo = std::vector<std::vector<float>>; // [channel][frame]

double threadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct Result
{
    Stereo out;                // everything the engine emitted, start latency included
    double cpu = 0;            // thread CPU seconds of the processing calls
    double wall = 0;           // wall-clock seconds of the whole run
    double idealFrames = 0;    // time factor x input frames
    long latencyFrames = 0;    // the engine's documented start latency, in output frames
    double paddingFrames = 0;  // KTS: time factor x the silent frames its cache added past the end

    // The output with the documented start latency removed.
    std::vector<float> aligned(int ch) const
    {
        const auto& x = out[static_cast<size_t>(ch)];
        const long skip = std::min<long>(latencyFrames, static_cast<long>(x.size()));
        return std::vector<float>(x.begin() + skip, x.end());
    }
};

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

enum class Kind { KtsHq, KtsEhq, RubberBandR2, RubberBandR2Smooth, RubberBandR3, SoundTouch };
const char* kindName(Kind k)
{
    switch (k) {
    case Kind::KtsHq:
        return "KTS HQ";
    case Kind::KtsEhq:
        return "KTS EHQ";
    case Kind::RubberBandR2:
        return "RubberBand R2";
    case Kind::RubberBandR2Smooth:
        return "RubberBand R2 smooth";
    case Kind::RubberBandR3:
        return "RubberBand R3";
    case Kind::SoundTouch:
        return "SoundTouch";
    }
    return "?";
}

struct KtsSource
{
    const Stereo* in;
    long position = 0;
    long padding = 0;
    static long read(float** ch, long n, void* ud)
    {
        auto* s = static_cast<KtsSource*>(ud);
        const long len = static_cast<long>((*s->in)[0].size());
        const long k = std::max(0L, std::min(n, len - s->position));
        for (int c = 0; c < 2; ++c)
            std::copy((*s->in)[c].begin() + s->position, (*s->in)[c].begin() + s->position + k, ch[c]);
        s->position += k;
        s->padding += n - k;
        return k;
    }
};

Result runKts(long lambda, const Stereo& in, double time, double pitch)
{
    const double wall0 = wallSeconds();
    Result r;
    r.out.assign(2, {});
    KtsSource src {&in};
    void* h = KtsCreate(lambda, kKtsQualityBest, 2, kRate, KtsSource::read, &src);
    KtsSetProperty(kKtsPropertyTimeFactor, h, time);
    KtsSetProperty(kKtsPropertyPitchFactor, h, pitch);
    KtsReset(true, h);
    std::vector<float> l(kBlock), rr(kBlock);
    float* out[2] = {l.data(), rr.data()};
    for (;;) {
        const double t0 = threadSeconds();
        const long got = KtsProcess(out, kBlock, h);
        r.cpu += threadSeconds() - t0;
        if (got <= 0)
            break;
        r.out[0].insert(r.out[0].end(), l.begin(), l.begin() + got);
        r.out[1].insert(r.out[1].end(), rr.begin(), rr.begin() + got);
    }
    r.idealFrames = time * static_cast<double>(in[0].size());
    r.paddingFrames = time * static_cast<double>(src.padding);
    // Documented in kts.h: the pitch resampler delays the output by half its kernel.
    r.latencyFrames = KtsResampler::kWideTaps / 2;
    KtsDestroy(h);
    r.wall = wallSeconds() - wall0;
    return r;
}

Result runRubberBand(bool finer, bool smooth, const Stereo& in, double time, double pitch)
{
    using RB = RubberBand::RubberBandStretcher;
    const double wall0 = wallSeconds();
    Result r;
    r.out.assign(2, {});
    RB::Options options = RB::OptionProcessRealTime | RB::OptionThreadingNever;
    if (finer)
        options |= RB::OptionEngineFiner;
    if (smooth)
        options |= RB::OptionTransientsSmooth;
    RB rb(kRate, 2, options, time, pitch);
    rb.setMaxProcessSize(kBlock);
    const long pad = static_cast<long>(rb.getPreferredStartPad());
    r.latencyFrames = static_cast<long>(rb.getStartDelay());
    std::vector<float> zeros(kBlock, 0.0f), l(16384), rr(16384);
    float* outp[2] = {l.data(), rr.data()};
    auto drain = [&]() {
        for (;;) {
            const int avail = rb.available();
            if (avail <= 0)
                return avail;
            const double t0 = threadSeconds();
            const size_t got = rb.retrieve(outp, std::min<size_t>(static_cast<size_t>(avail), l.size()));
            r.cpu += threadSeconds() - t0;
            r.out[0].insert(r.out[0].end(), l.begin(), l.begin() + static_cast<long>(got));
            r.out[1].insert(r.out[1].end(), rr.begin(), rr.begin() + static_cast<long>(got));
        }
    };
    for (long done = 0; done < pad;) {
        const long n = std::min(kBlock, pad - done);
        const float* z[2] = {zeros.data(), zeros.data()};
        const double t0 = threadSeconds();
        rb.process(z, static_cast<size_t>(n), false);
        r.cpu += threadSeconds() - t0;
        drain();
        done += n;
    }
    const long len = static_cast<long>(in[0].size());
    for (long at = 0; at < len; at += kBlock) {
        const long n = std::min(kBlock, len - at);
        const float* p[2] = {in[0].data() + at, in[1].data() + at};
        const double t0 = threadSeconds();
        rb.process(p, static_cast<size_t>(n), at + n >= len);
        r.cpu += threadSeconds() - t0;
        drain();
    }
    while (drain() >= 0 && rb.available() >= 0) {
        if (rb.available() == 0)
            break;
    }
    r.idealFrames = time * static_cast<double>(len);
    r.wall = wallSeconds() - wall0;
    return r;
}

Result runSoundTouch(const Stereo& in, double time, double pitch)
{
    const double wall0 = wallSeconds();
    Result r;
    r.out.assign(2, {});
    soundtouch::SoundTouch st;
    st.setSampleRate(kRate);
    st.setChannels(2);
    st.setTempo(1.0 / time);
    st.setPitch(pitch);
    r.latencyFrames = st.getSetting(SETTING_INITIAL_LATENCY);
    const long len = static_cast<long>(in[0].size());
    std::vector<float> inter(2 * kBlock), back(2 * 8192);
    auto drain = [&]() {
        for (;;) {
            const double t0 = threadSeconds();
            const unsigned got = st.receiveSamples(back.data(), 8192);
            r.cpu += threadSeconds() - t0;
            if (got == 0)
                return;
            for (unsigned i = 0; i < got; ++i) {
                r.out[0].push_back(back[2 * i]);
                r.out[1].push_back(back[2 * i + 1]);
            }
        }
    };
    for (long at = 0; at < len; at += kBlock) {
        const long n = std::min(kBlock, len - at);
        for (long i = 0; i < n; ++i) {
            inter[2 * i] = in[0][at + i];
            inter[2 * i + 1] = in[1][at + i];
        }
        const double t0 = threadSeconds();
        st.putSamples(inter.data(), static_cast<unsigned>(n));
        r.cpu += threadSeconds() - t0;
        drain();
    }
    const double t0 = threadSeconds();
    st.flush();
    r.cpu += threadSeconds() - t0;
    drain();
    r.idealFrames = time * static_cast<double>(len);
    r.wall = wallSeconds() - wall0;
    return r;
}

Result run(Kind k, const Stereo& in, double time, double pitch)
{
    switch (k) {
    case Kind::KtsHq:
        return runKts(kKtsLambdaPreview, in, time, pitch);
    case Kind::KtsEhq:
        return runKts(kKtsLambda3, in, time, pitch);
    case Kind::RubberBandR2:
        return runRubberBand(false, false, in, time, pitch);
    case Kind::RubberBandR2Smooth:
        return runRubberBand(false, true, in, time, pitch);
    case Kind::RubberBandR3:
        return runRubberBand(true, false, in, time, pitch);
    case Kind::SoundTouch:
        return runSoundTouch(in, time, pitch);
    }
    return {};
}

Stereo makeStereo(long frames, const std::function<float(long, int)>& f)
{
    Stereo s(2, std::vector<float>(static_cast<size_t>(frames)));
    for (long i = 0; i < frames; ++i) {
        s[0][static_cast<size_t>(i)] = f(i, 0);
        s[1][static_cast<size_t>(i)] = f(i, 1);
    }
    return s;
}

const double kPartials[10] = {137, 291, 463, 702, 1031, 1577, 2389, 3617, 5479, 8297};
const double kPhases[10] = {0.3, 2.1, 4.4, 1.0, 5.5, 3.3, 0.7, 2.9, 4.9, 1.8};

float partialsAt(long i, double scale)
{
    double v = 0;
    for (int k = 0; k < 10; ++k)
        if (kPartials[k] * scale < 20000.0)
            v += 0.1 * std::sin(2 * M_PI * kPartials[k] * scale * static_cast<double>(i) / kRate + kPhases[k]);
    return static_cast<float>(v);
}

float clickAt(long i)
{
    const long period = kRate / 2;
    const long k = i % period;
    return k < 44 ? 0.8f * (ktstest::noiseAt(i / period * 1000 + k) * 2.0f) : 0.0f;
}

// Music-like mix for the speed runs: two harmonic voices, inharmonic partials, clicks; the channels
// differ slightly.
float musicAt(long i, int ch)
{
    const double t = static_cast<double>(i) / kRate;
    const double f1 = 196.0 * (1.0 + 0.003 * std::sin(2 * M_PI * 5.0 * t));
    double v = 0;
    for (int h = 1; h <= 6; ++h)
        v += 0.12 / h * std::sin(2 * M_PI * f1 * h * t);
    for (int h = 1; h <= 4; ++h)
        v += 0.08 / h * std::sin(2 * M_PI * 329.6 * h * t + ch);
    return static_cast<float>(v + 0.5 * partialsAt(i, 1.0) + 0.5 * clickAt(i));
}

// Welch power spectrum (Hann 8192, hop 2048) of x[from .. to).
std::vector<double> welch(const std::vector<float>& x, long from, long to)
{
    const int n = 8192;
    std::vector<double> psd(n / 2 + 1, 0.0);
    double* buf = fftw_alloc_real(n);
    fftw_complex* spec = fftw_alloc_complex(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, buf, spec, FFTW_ESTIMATE);
    int frames = 0;
    for (long at = from; at + n <= to; at += 2048, ++frames) {
        for (int i = 0; i < n; ++i)
            buf[i] = x[static_cast<size_t>(at + i)] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
        fftw_execute(plan);
        for (int k = 0; k <= n / 2; ++k)
            psd[static_cast<size_t>(k)] += spec[k][0] * spec[k][0] + spec[k][1] * spec[k][1];
    }
    fftw_destroy_plan(plan);
    fftw_free(buf);
    fftw_free(spec);
    for (double& v : psd)
        v /= std::max(frames, 1);
    return psd;
}

// Log-spectral distance to the ideal shifted partials, with one broadband gain fitted out first.
void logSpectralDistance(const std::vector<float>& out, double pitch, double* lsd, double* gainDb)
{
    const long len = static_cast<long>(out.size());
    std::vector<float> target(static_cast<size_t>(len));
    for (long i = 0; i < len; ++i)
        target[static_cast<size_t>(i)] = partialsAt(i, pitch);
    const long from = kRate, to = len - kRate;
    const auto po = welch(out, from, to);
    const auto pt = welch(target, from, to);
    const double binHz = static_cast<double>(kRate) / 8192.0;
    double sum = 0;
    int count = 0;
    for (int k = 0; k < 10; ++k) {
        const double f = kPartials[k] * pitch;
        if (f >= 20000.0)
            continue;
        const long b = std::lrint(f / binHz);
        double eo = 0, et = 0;
        for (long j = b - 2; j <= b + 2; ++j) {
            eo += po[static_cast<size_t>(j)];
            et += pt[static_cast<size_t>(j)];
        }
        sum += 10 * std::log10((eo + 1e-30) / (et + 1e-30));
        ++count;
    }
    const double g = count ? sum / count : 0.0;
    const double peak = *std::max_element(pt.begin(), pt.end());
    const double eps = peak * 1e-9;
    double acc = 0;
    long bins = 0;
    for (size_t k = static_cast<size_t>(50 / binHz); k <= static_cast<size_t>(16000 / binHz); ++k) {
        const double d = 10 * std::log10((po[k] * std::pow(10.0, -g / 10) + eps) / (pt[k] + eps));
        acc += d * d;
        ++bins;
    }
    *lsd = std::sqrt(acc / static_cast<double>(bins));
    *gainDb = g;
}

// Mean 90%-energy duration (ms) of the clicks found near their expected output times.
double clickSpread(const std::vector<float>& y, double time, long inputFrames)
{
    // The engines' start delays differ: find the offset from the first click.
    const long len = static_cast<long>(y.size());
    long first = 0;
    float best = 0;
    for (long i = 0; i < std::min(len, static_cast<long>(0.2 * kRate * time) + 4410); ++i)
        if (std::fabs(y[static_cast<size_t>(i)]) > best) {
            best = std::fabs(y[static_cast<size_t>(i)]);
            first = i;
        }
    const long period = kRate / 2;
    const long win = static_cast<long>(0.06 * kRate);
    double total = 0;
    int found = 0;
    for (long c = 1; c * period < inputFrames - period; ++c) {
        const long expect = first + static_cast<long>(time * static_cast<double>(c * period));
        long peak = expect;
        float pv = 0;
        for (long i = std::max(0L, expect - 2 * win); i < std::min(len, expect + 2 * win); ++i)
            if (std::fabs(y[static_cast<size_t>(i)]) > pv) {
                pv = std::fabs(y[static_cast<size_t>(i)]);
                peak = i;
            }
        const long a = std::max(0L, peak - win), b = std::min(len, peak + win);
        double e = 0;
        for (long i = a; i < b; ++i)
            e += static_cast<double>(y[static_cast<size_t>(i)]) * y[static_cast<size_t>(i)];
        if (e <= 0)
            continue;
        double cum = 0;
        long t5 = a, t95 = b;
        bool got5 = false;
        for (long i = a; i < b; ++i) {
            cum += static_cast<double>(y[static_cast<size_t>(i)]) * y[static_cast<size_t>(i)];
            if (!got5 && cum >= 0.05 * e) {
                t5 = i;
                got5 = true;
            }
            if (cum >= 0.95 * e) {
                t95 = i;
                break;
            }
        }
        total += 1000.0 * static_cast<double>(t95 - t5 + 1) / kRate;
        ++found;
    }
    return found ? total / found : NAN;
}

constexpr int kEngines = 6;
const Kind kKinds[kEngines]
    = {Kind::KtsHq, Kind::KtsEhq, Kind::RubberBandR2, Kind::RubberBandR2Smooth, Kind::RubberBandR3, Kind::SoundTouch};
const double kTempos[] = {0.5, 0.8, 1.0, 1.25, 2.0};
const int kKeys[] = {-12, -5, 0, 7, 12};

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double minimum(const std::vector<double>& v)
{
    return v.empty() ? NAN : *std::min_element(v.begin(), v.end());
}

// Chord of three harmonic tones (A3, C#4, E4; four harmonics at 1/k) with a 5 Hz vibrato of
// +-0.3 %; the same in both channels.
const double kChord[3] = {220.0, 277.1826, 329.6276};
float chordAt(long i, int)
{
    const double t = static_cast<double>(i) / kRate;
    const double vib = 0.003 / (2 * M_PI * 5.0) * std::cos(2 * M_PI * 5.0 * t); // phase of the FM
    double v = 0;
    for (double f : kChord)
        for (int k = 1; k <= 4; ++k)
            v += 0.1 / k * std::sin(2 * M_PI * f * k * (t - vib));
    return static_cast<float>(v);
}

// ---- speed inputs --------------------------------------------------------------------------------

// A 60 s music mix made here, the same on every run: a chord progression of harmonic voices, a
// drum kit (kick, snare, closed hi-hat) at 120 bpm and a sung line (a glottal pulse through three
// vowel formants, with vibrato). The channels differ by panning.
Stereo makeMusicMix(long frames)
{
    Stereo s(2, std::vector<float>(static_cast<size_t>(frames), 0.0f));
    const double roots[4] = {130.81, 110.0, 87.31, 98.0}; // C, Am, F, G (two seconds each)
    const double melody[8] = {392.0, 440.0, 392.0, 329.63, 349.23, 392.0, 293.66, 261.63};
    // Vowels a, e, i, o, u: three formant centres (Hz) and bandwidths.
    const double formants[5][3] = {{800, 1150, 2900}, {400, 1600, 2700}, {270, 2140, 2950}, {450, 800, 2830},
        {325, 700, 2530}};
    const double widths[3] = {80, 90, 120};
    double y1[3] = {}, y2[3] = {}; // formant resonator states
    double glottal = 0, voicePhase = 0, lastNoise = 0;
    uint32_t rng = 0x2545F491u;
    auto noise = [&rng]() {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return static_cast<double>(rng) / 4294967296.0 * 2.0 - 1.0;
    };
    const long beat = kRate / 2;
    for (long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const int bar = static_cast<int>(t / 2.0) % 4;
        const double root = roots[bar];
        // Chord: root, third, fifth (minor in the second bar), five harmonics each, slow swell.
        const double third = bar == 1 ? 1.189207 : 1.259921;
        double chord = 0;
        for (double ratio : {1.0, third, 1.498307}) {
            for (int h = 1; h <= 5; ++h)
                chord += 0.05 / h * std::sin(2 * M_PI * root * 2 * ratio * h * t + h);
        }
        chord *= 0.6 + 0.4 * std::sin(2 * M_PI * 0.25 * t);
        // Drums: kick on every beat, snare on beats 2 and 4, hi-hat on the off-beats.
        const long inBeat = i % beat;
        const long beatNo = i / beat;
        const double tb = static_cast<double>(inBeat) / kRate;
        double drums = 0.7 * std::exp(-tb * 18.0) * std::sin(2 * M_PI * (50.0 * tb + 60.0 * (1.0 - std::exp(-tb * 30.0)) / 30.0));
        const double n = noise();
        if (beatNo % 2 == 1)
            drums += 0.35 * std::exp(-tb * 25.0) * (n + 0.5 * std::sin(2 * M_PI * 185.0 * tb));
        const long half = i % (beat / 2);
        if ((i / (beat / 2)) % 2 == 1) // the noise's first difference: a high-passed hiss
            drums += 0.08 * std::exp(-static_cast<double>(half) / kRate * 90.0) * (n - lastNoise);
        lastNoise = n;
        // Voice: a glottal pulse (sawtooth-like, band-limited by its decay) through the formants of
        // the vowel of the note, one note a beat.
        const int note = static_cast<int>(beatNo % 8);
        const double f0 = melody[note] * 0.5 * (1.0 + 0.006 * std::sin(2 * M_PI * 5.5 * t));
        voicePhase += f0 / kRate;
        if (voicePhase >= 1.0)
            voicePhase -= 1.0;
        glottal = 0.92 * glottal + (voicePhase < f0 / kRate ? 1.0 : 0.0) - f0 / kRate;
        const double* vowel = formants[beatNo % 5];
        double voice = 0;
        for (int k = 0; k < 3; ++k) {
            const double r = std::exp(-M_PI * widths[k] / kRate);
            const double c = 2 * r * std::cos(2 * M_PI * vowel[k] / kRate);
            const double y = (1 - r) * glottal + c * y1[k] - r * r * y2[k];
            y2[k] = y1[k];
            y1[k] = y;
            voice += y / (k + 1);
        }
        const double envelope = std::min(1.0, tb * 40.0) * (tb < 0.42 ? 1.0 : std::max(0.0, (0.5 - tb) / 0.08));
        voice *= 0.8 * envelope;
        s[0][static_cast<size_t>(i)] = static_cast<float>(0.6 * chord + drums + 0.8 * voice);
        s[1][static_cast<size_t>(i)] = static_cast<float>(0.4 * chord + 0.9 * drums + voice);
    }
    return s;
}

// The demo song the build makes (build/demo/demo.mp3), decoded by ffmpeg to 44.1 kHz stereo
// floats; empty (with a message) when it is missing or does not decode.
Stereo loadSong(const std::string& path)
{
    Stereo s(2);
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) {
        std::fprintf(stderr, "kts-bench: %s not found (build the target tl_demo_song); the song is skipped\n",
            path.c_str());
        return s;
    }
    std::fclose(probe);
    const std::string command = "ffmpeg -v error -nostdin -i '" + path + "' -f f32le -ac 2 -ar 44100 -";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        std::fprintf(stderr, "kts-bench: cannot run ffmpeg; the song is skipped\n");
        return s;
    }
    float frame[2];
    while (std::fread(frame, sizeof(float), 2, pipe) == 2) {
        s[0].push_back(frame[0]);
        s[1].push_back(frame[1]);
    }
    const int status = pclose(pipe);
    if (status != 0 || s[0].size() < static_cast<size_t>(kRate)) {
        std::fprintf(stderr, "kts-bench: ffmpeg could not decode %s; the song is skipped\n", path.c_str());
        return Stereo(2);
    }
    return s;
}

struct SpeedInput
{
    std::string name;
    Stereo signal;
};

// The speed inputs, each cut to `seconds` (the song and the mix are shorter only if they are).
// which: "all" or one input's name.
std::vector<SpeedInput> speedInputs(double seconds, const std::string& which, const std::string& songPath)
{
    const long frames = static_cast<long>(seconds * kRate);
    std::vector<SpeedInput> inputs;
    auto cut = [frames](Stereo s) {
        for (auto& ch : s)
            if (static_cast<long>(ch.size()) > frames)
                ch.resize(static_cast<size_t>(frames));
        return s;
    };
    if (which == "all" || which == "noise")
        inputs.push_back({"noise", makeStereo(frames, [](long i, int ch) { return ktstest::noiseAt(i, ch); })});
    if (which == "all" || which == "tones")
        inputs.push_back({"tones", makeStereo(frames, musicAt)});
    if (which == "all" || which == "mix")
        inputs.push_back({"mix", cut(makeMusicMix(60L * kRate))});
    if (which == "all" || which == "song") {
        Stereo song = loadSong(songPath);
        if (!song[0].empty())
            inputs.push_back({"song", cut(std::move(song))});
    }
    return inputs;
}

constexpr double kTargetHqR2 = 3.0;  // KTS HQ at least this many times as fast as Rubber Band R2
constexpr double kTargetEhqR3 = 2.5; // KTS EHQ against Rubber Band R3

// One cell's paired ratios, the medians over its repetitions.
struct CellRatios
{
    std::string input;
    double tempo = 1;
    int key = 0;
    double hqR2 = NAN;
    double ehqR3 = NAN;
};

// only: "all" or "tempo/key" (0.5/+12): only that cell of the grid is run. Returns every cell run.
std::vector<CellRatios> speedTable(const SpeedInput& input, int reps, const std::string& only)
{
    std::vector<CellRatios> cells;
    const Stereo& music = input.signal;
    const Stereo warm = makeStereo(kRate, musicAt);
    const double seconds = static_cast<double>(music[0].size()) / kRate;
    std::printf("\n## Speed on %s: %.1f s, 44.1 kHz stereo, 1024-frame calls, one thread, %d repetitions\n\n",
        input.name.c_str(), seconds, reps);
    std::printf("xRT per channel on CPU time, min / median over the repetitions (wall-clock median in brackets); "
                "ratios paired per repetition, min / median; flag: a median below %.1fx (HQ/R2) or %.1fx "
                "(EHQ/R3).\n\n",
        kTargetHqR2, kTargetEhqR3);
    std::printf("| tempo | key |");
    for (Kind k : kKinds)
        std::printf(" %s |", kindName(k));
    std::printf(" HQ/R2 | HQ/R2 smooth | EHQ/R3 | flag |\n|---|---|");
    for (int e = 0; e < kEngines + 4; ++e)
        std::printf("---|");
    std::printf("\n");
    int cell = 0, below = 0;
    std::vector<double> allHqR2, allHqR2s, allEhqR3, cellHqR2, cellEhqR3;
    for (double tempo : kTempos) {
        for (int key : kKeys) {
            double onlyTempo = 0;
            int onlyKey = 0;
            if (only != "all" && (std::sscanf(only.c_str(), "%lf/%d", &onlyTempo, &onlyKey) != 2
                                     || std::fabs(onlyTempo - tempo) > 1e-9 || onlyKey != key))
                continue;
            const double time = 1.0 / tempo, pitch = std::pow(2.0, key / 12.0);
            for (Kind k : kKinds)
                run(k, warm, time, pitch); // warm-up: caches, page faults, FFT plans
            std::vector<double> xrt[kEngines], wall[kEngines], hqR2, hqR2s, ehqR3;
            for (int rep = 0; rep < reps; ++rep) {
                double x[kEngines] = {};
                for (int j = 0; j < kEngines; ++j) {
                    const int e = (j + cell + rep) % kEngines; // rotated order
                    const Result r = run(kKinds[e], music, time, pitch);
                    const double audio = static_cast<double>(r.out[0].size()) * 2.0 / kRate;
                    x[e] = audio / r.cpu;
                    xrt[e].push_back(x[e]);
                    wall[e].push_back(audio / r.wall);
                }
                hqR2.push_back(x[0] / x[2]);
                hqR2s.push_back(x[0] / x[3]);
                ehqR3.push_back(x[1] / x[4]);
            }
            std::printf("| %.2f | %+d |", tempo, key);
            for (int e = 0; e < kEngines; ++e)
                std::printf(" %.1f / %.1f (%.1f) |", minimum(xrt[e]), median(xrt[e]), median(wall[e]));
            const bool slowHq = median(hqR2) < kTargetHqR2, slowEhq = median(ehqR3) < kTargetEhqR3;
            below += slowHq || slowEhq;
            std::printf(" %.2f / %.2f | %.2f / %.2f | %.2f / %.2f | %s |\n", minimum(hqR2), median(hqR2),
                minimum(hqR2s), median(hqR2s), minimum(ehqR3), median(ehqR3),
                slowHq && slowEhq ? "HQ, EHQ below" : slowHq ? "HQ below" : slowEhq ? "EHQ below" : "");
            std::fflush(stdout);
            allHqR2.insert(allHqR2.end(), hqR2.begin(), hqR2.end());
            allHqR2s.insert(allHqR2s.end(), hqR2s.begin(), hqR2s.end());
            allEhqR3.insert(allEhqR3.end(), ehqR3.begin(), ehqR3.end());
            cellHqR2.push_back(median(hqR2));
            cellEhqR3.push_back(median(ehqR3));
            cells.push_back({input.name, tempo, key, median(hqR2), median(ehqR3)});
            ++cell;
        }
    }
    std::printf("\n%s, over all cells and repetitions: HQ/R2 min %.2f median %.2f; HQ/R2 smooth min %.2f median %.2f; "
                "EHQ/R3 min %.2f median %.2f; worst cell median HQ/R2 %.2f, EHQ/R3 %.2f; %d of %d cells below "
                "target\n",
        input.name.c_str(), minimum(allHqR2), median(allHqR2), minimum(allHqR2s), median(allHqR2s), minimum(allEhqR3),
        median(allEhqR3), minimum(cellHqR2), minimum(cellEhqR3), below, cell);
    return cells;
}

// The whole grid in one line: the weakest cell's median ratio per mode, the cells below target
// and the cells within 5 % above it.
void gridSummary(const std::vector<CellRatios>& cells)
{
    if (cells.empty())
        return;
    auto name = [](const CellRatios& c) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %.2f/%+d", c.input.c_str(), c.tempo, c.key);
        return std::string(text);
    };
    auto weakest = [&](double CellRatios::*ratio) {
        return *std::min_element(cells.begin(), cells.end(),
            [ratio](const CellRatios& a, const CellRatios& b) { return a.*ratio < b.*ratio; });
    };
    std::string below, near;
    for (const CellRatios& c : cells) {
        for (const auto& [mode, ratio, target] :
            {std::make_tuple("HQ", c.hqR2, kTargetHqR2), std::make_tuple("EHQ", c.ehqR3, kTargetEhqR3)}) {
            char text[96];
            std::snprintf(text, sizeof text, "%s %s %.2f", name(c).c_str(), mode, ratio);
            if (ratio < target)
                below += (below.empty() ? "" : ", ") + std::string(text);
            else if (ratio < 1.05 * target)
                near += (near.empty() ? "" : ", ") + std::string(text);
        }
    }
    const CellRatios hq = weakest(&CellRatios::hqR2), ehq = weakest(&CellRatios::ehqR3);
    std::printf("\nGrid (%zu cells, medians): HQ/R2 min %.2f (%s), EHQ/R3 min %.2f (%s); below %.1fx / %.1fx: %s; "
                "within 5 %% above: %s\n",
        cells.size(), hq.hqR2, name(hq).c_str(), ehq.ehqR3, name(ehq).c_str(), kTargetHqR2, kTargetEhqR3,
        below.empty() ? "none" : below.c_str(), near.empty() ? "none" : near.c_str());
}

void speedTables(
    double seconds, int reps, const std::string& which, const std::string& cell, const std::string& songPath)
{
    std::vector<CellRatios> all;
    for (const SpeedInput& input : speedInputs(seconds, which, songPath)) {
        const std::vector<CellRatios> cells = speedTable(input, reps, cell);
        all.insert(all.end(), cells.begin(), cells.end());
    }
    gridSummary(all);
}

double pitchErrorCents(const std::vector<float>& y, double target)
{
    const long len = static_cast<long>(y.size());
    if (len < 2 * kRate)
        return NAN;
    const double f = ktstest::peakFrequency(y, kRate / 2, len - kRate / 2, target);
    return 1200.0 * std::log2(f / target);
}

void qualityTables()
{
    struct Case
    {
        double tempo;
        int key;
    };
    std::vector<Case> cases;
    for (double tempo : kTempos)
        for (int key : {-12, -5, 3, 7, 12})
            cases.push_back({tempo, key});
    cases.push_back({0.8, 3});

    const Stereo tone = makeStereo(6 * kRate, ktstest::harmonicTone(220.0));
    const Stereo chord = makeStereo(6 * kRate, chordAt);
    const Stereo partials = makeStereo(6 * kRate, [](long i, int) { return partialsAt(i, 1.0); });
    const Stereo clicks = makeStereo(10 * kRate, [](long i, int) { return clickAt(i); });
    const Stereo mono = makeStereo(6 * kRate, [](long i, int) { return musicAt(i, 0); });

    std::printf("\n## Quality per case\n\n");
    std::printf("tone/chord: pitch error in cents (chord: mean of the three roots' errors, worst in brackets); "
                "LSD and fitted gain in dB; click: mean 90%%-energy duration in ms (pitch 1 cases only); "
                "length: output minus ideal in ms, raw / start latency removed, and KTS's end padding; "
                "L=R: identical channels in give identical channels out.\n\n");
    std::printf("| tempo | key | engine | tone cents | chord cents | LSD dB | gain dB | click ms | length raw / "
                "aligned ms | pad ms | L=R |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    double sumTone[kEngines] = {}, maxTone[kEngines] = {}, sumChord[kEngines] = {}, maxChord[kEngines] = {},
           sumLsd[kEngines] = {};
    int count = 0;
    for (const Case& c : cases) {
        const double time = 1.0 / c.tempo, pitch = std::pow(2.0, c.key / 12.0);
        for (int e = 0; e < kEngines; ++e) {
            const Result rt = run(kKinds[e], tone, time, pitch);
            const double toneCents = pitchErrorCents(rt.aligned(0), 220.0 * pitch);
            const Result rc = run(kKinds[e], chord, time, pitch);
            const std::vector<float> yc = rc.aligned(0);
            double chordSum = 0, chordWorst = 0;
            for (double f : kChord) {
                const double err = pitchErrorCents(yc, f * pitch);
                chordSum += err;
                if (std::fabs(err) > std::fabs(chordWorst))
                    chordWorst = err;
            }
            const Result rp = run(kKinds[e], partials, time, pitch);
            double lsd = 0, gain = 0;
            logSpectralDistance(rp.aligned(0), pitch, &lsd, &gain);
            double click = NAN;
            if (c.key == 0 || pitch == 1.0) {
                const Result rk = run(kKinds[e], clicks, time, 1.0);
                click = clickSpread(rk.aligned(0), time, static_cast<long>(clicks[0].size()));
            }
            const Result rm = run(kKinds[e], mono, time, pitch);
            const bool same = rm.out[0] == rm.out[1];
            const double raw = (static_cast<double>(rm.out[0].size()) - rm.idealFrames) * 1000.0 / kRate;
            const double aligned
                = (static_cast<double>(rm.out[0].size()) - rm.latencyFrames - rm.idealFrames) * 1000.0 / kRate;
            std::printf("| %.2f | %+d | %s | %+.3f | %+.3f (%+.3f) | %.2f | %+.2f | %s | %+.1f / %+.1f | %.1f | %s |\n",
                c.tempo, c.key, kindName(kKinds[e]), toneCents, chordSum / 3, chordWorst, lsd, gain,
                std::isfinite(click) ? std::to_string(click).substr(0, 5).c_str() : "-", raw, aligned,
                rm.paddingFrames * 1000.0 / kRate, same ? "yes" : "no");
            std::fflush(stdout);
            sumTone[e] += std::fabs(toneCents);
            maxTone[e] = std::max(maxTone[e], std::fabs(toneCents));
            sumChord[e] += std::fabs(chordSum / 3);
            maxChord[e] = std::max(maxChord[e], std::fabs(chordWorst));
            sumLsd[e] += lsd;
        }
        ++count;
    }
    std::printf("\n| engine | tone cents mean / max | chord cents mean / worst root | LSD dB mean |\n|---|---|---|---|\n");
    for (int e = 0; e < kEngines; ++e)
        std::printf("| %s | %.3f / %.3f | %.3f / %.3f | %.2f |\n", kindName(kKinds[e]), sumTone[e] / count, maxTone[e],
            sumChord[e] / count, maxChord[e], sumLsd[e] / count);
}

// Independent noises per flatness cell (see flatnessTable).
constexpr int kFlatSeeds = 4;

// engines: the engines to run (all by default); detail: also print each KTS band gain.
void flatnessTable(const std::vector<Kind>& engines, bool detail)
{
    std::printf("\n## Flatness on white noise: third-octave band gains 31.5 Hz .. 16 kHz (bands whose source lies in "
                "the input's 31.5 Hz .. 16 kHz), spread max - min in dB and mean level in dB\n\n| tempo | key |");
    for (Kind k : engines)
        std::printf(" %s |", kindName(k));
    std::printf("\n|---|---|");
    for (size_t e = 0; e < engines.size(); ++e)
        std::printf("---|");
    std::printf("\n");
    std::string details;
    const double top = 16000.0 * std::pow(10.0, 0.05) * 1.001;
    for (double tempo : kTempos) {
        // 24 s of output whatever the tempo, from each of kFlatSeeds independent noises, the band
        // energies summed over them. A stretched noise is a new noise whose lowest third octaves
        // (one or two bins of a 4096 frame) scatter by about +-0.5 dB over 24 s: one noise gave
        // HQ 1.34 dB of spread at tempo 2 / key 0 where three others gave 0.53 .. 0.70.
        const long frames = static_cast<long>(24.0 * kRate * tempo);
        std::vector<Stereo> noises;
        for (int seed = 0; seed < kFlatSeeds; ++seed)
            noises.push_back(makeStereo(frames, [seed](long i, int) { return ktstest::noiseAt(i + 7919993L * seed); }));
        for (int key : kKeys) {
            const double time = 1.0 / tempo, pitch = std::pow(2.0, key / 12.0);
            std::printf("| %.2f | %+d |", tempo, key);
            for (Kind kind : engines) {
                std::vector<ktstest::ThirdOctave> bands;
                for (const auto& b : ktstest::thirdOctaves(31.5, 16000))
                    if (b.hi / pitch <= top && b.lo / pitch >= 28.0)
                        bands.push_back(b);
                std::vector<double> eIn(bands.size(), 0.0), eOut(bands.size(), 0.0);
                for (const Stereo& noise : noises) {
                    const Result r = run(kind, noise, time, pitch);
                    const std::vector<float> y = r.aligned(0);
                    const long n = static_cast<long>(y.size());
                    const ktstest::BandSpectrum out(y, kRate, n - kRate, kRate);
                    const ktstest::BandSpectrum in(noise[0], static_cast<long>(kRate / time),
                        std::min(frames, static_cast<long>(static_cast<double>(n - kRate) / time)), kRate);
                    for (size_t i = 0; i < bands.size(); ++i) {
                        eOut[i] += out.energy(bands[i].lo, bands[i].hi);
                        eIn[i] += in.energy(bands[i].lo / pitch, bands[i].hi / pitch);
                    }
                }
                std::vector<double> g;
                for (size_t i = 0; i < bands.size(); ++i)
                    g.push_back(10.0 * std::log10(eOut[i] / eIn[i]));
                double lo = 1e9, hi = -1e9, mean = 0;
                for (double v : g) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                    mean += v;
                }
                std::printf(" %.2f (%+.2f) |", hi - lo, mean / static_cast<double>(g.size()));
                if (detail && (kind == Kind::KtsHq || kind == Kind::KtsEhq)) {
                    char line[64];
                    std::snprintf(line, sizeof line, "%.2f %+d %s:", tempo, key, kindName(kind));
                    details += line;
                    for (size_t i = 0; i < g.size(); ++i) {
                        std::snprintf(line, sizeof line, " %g=%+.2f", bands[i].centre, g[i]);
                        details += line;
                    }
                    details += "\n";
                }
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    if (!details.empty())
        std::printf("\nBand gains (dB, third-octave centre = gain):\n%s", details.c_str());
}

// ---- alias: the pitch change's aliases and images ----------------------------------------------

constexpr double kAliasTone = 1000.0;     // the reference tone
constexpr double kAliasPartial = 16000.0; // a high partial of the same level

float aliasInputAt(long i, int)
{
    const double t = static_cast<double>(i) / kRate;
    return static_cast<float>(0.25 * std::sin(2 * M_PI * kAliasTone * t) + 0.25 * std::sin(2 * M_PI * kAliasPartial * t));
}

long readNothing(float**, long, void*)
{
    return 0;
}

// The pitch change of KTS HQ applied to x (both channels) block by block, as processStep does it
// with B = the engine's block length: linear interpolation with the carried fraction, or the
// engine's pitch resampler (wide-band, ratio = pitch per block).
Stereo pitchChanged(const Stereo& x, double pitch, bool linear)
{
    KtsEngine engine(kKtsLambdaPreview, kKtsQualityBest, 2, kRate, 9.0f, readNothing, nullptr);
    engine.setProperty(kKtsPropertyPitchFactor, pitch);
    const long b = engine.blockLength();
    std::vector<std::vector<float>> block(2, std::vector<float>(static_cast<size_t>(4 * b + 64)));
    std::vector<float> out(static_cast<size_t>(4 * b + 64));
    float* blocks[2] = {block[0].data(), block[1].data()};
    KtsResampler rs[2] = {KtsResampler(kKtsQualityBest), KtsResampler(kKtsQualityBest)};
    for (KtsResampler& r : rs)
        r.setWideband(true);
    Stereo y(2);
    const long len = static_cast<long>(x[0].size());
    for (long at = 0; at + b <= len; at += b) {
        for (int c = 0; c < 2; ++c)
            std::copy(x[c].begin() + at, x[c].begin() + at + b, block[c].begin());
        long n = 0;
        if (linear) {
            n = engine.pitchChangeLinear(blocks, b);
            for (int c = 0; c < 2; ++c)
                y[c].insert(y[c].end(), block[c].begin(), block[c].begin() + n);
        } else {
            for (int c = 0; c < 2; ++c) {
                rs[c].init(static_cast<long double>(b), static_cast<long double>(b) / pitch);
                rs[c].resample(blocks[c], out.data(), b, &n, -1, false);
                y[c].insert(y[c].end(), out.begin(), out.begin() + n);
            }
        }
    }
    return y;
}

// Energy of the Welch spectrum within +-3 bins of f.
double energyAround(const std::vector<double>& psd, double f)
{
    const double binHz = static_cast<double>(kRate) / 8192.0;
    const long k = std::lrint(f / binHz);
    double e = 0;
    for (long j = std::max(0L, k - 3); j <= std::min(static_cast<long>(psd.size()) - 1, k + 3); ++j)
        e += psd[static_cast<size_t>(j)];
    return e;
}

// The strongest alias or image of the two input partials in y (pitch p), in dB re the shifted
// tone: the components p (k fs +- f), k = 0 .. 3, that lie beyond the output's Nyquist frequency
// (or below 0) and fold into the band, away from the partials that belong there.
double worstAliasDb(const std::vector<float>& y, double p)
{
    const long len = static_cast<long>(y.size());
    const auto psd = welch(y, kRate / 2, len - kRate / 2);
    const double tone = energyAround(psd, p * kAliasTone);
    const double nyquist = kRate / 2.0;
    std::vector<double> legit;
    for (double f : {kAliasTone, kAliasPartial})
        if (p * f < nyquist)
            legit.push_back(p * f);
    double worst = 0;
    for (double f : {kAliasTone, kAliasPartial}) {
        for (int k = 0; k <= 3; ++k) {
            for (int sign : {-1, 1}) {
                const double g = p * (k * static_cast<double>(kRate) + sign * f);
                if (g > 0 && g < nyquist)
                    continue; // where the partial belongs (k = 0, +), or not a fold
                double folded = std::fmod(std::fabs(g), static_cast<double>(kRate));
                if (folded > nyquist)
                    folded = kRate - folded;
                bool nearLegit = folded < 100.0 || folded > nyquist - 100.0;
                for (double l : legit)
                    nearLegit = nearLegit || std::fabs(folded - l) < 60.0;
                if (!nearLegit)
                    worst = std::max(worst, energyAround(psd, folded));
            }
        }
    }
    return 10.0 * std::log10((worst + tone * 1e-15) / tone);
}

void aliasTable()
{
    const Stereo in = makeStereo(8 * kRate, aliasInputAt);
    std::printf("\n## Aliases and images of the pitch change (KTS HQ): 1 kHz tone + 16 kHz partial, equal levels; "
                "strongest fold in dB re the shifted tone (Welch, Hann 8192)\n\n");
    std::printf("Pitch change alone, on the unstretched input (455-frame blocks):\n\n| key | linear | resampler |\n"
                "|---|---|---|\n");
    for (int key : kKeys) {
        if (key == 0)
            continue;
        const double pitch = std::pow(2.0, key / 12.0);
        std::printf("| %+d | %.1f | %.1f |\n", key, worstAliasDb(pitchChanged(in, pitch, true)[0], pitch),
            worstAliasDb(pitchChanged(in, pitch, false)[0], pitch));
        std::fflush(stdout);
    }
    std::printf("\nWhole engine per cell: the stretch run at time x pitch and pitch 1, then each pitch change; and KTS "
                "HQ as built (its own pitch path):\n\n| tempo | key | linear | resampler | HQ as built |\n"
                "|---|---|---|---|---|\n");
    for (double tempo : kTempos) {
        for (int key : kKeys) {
            if (key == 0)
                continue;
            const double time = 1.0 / tempo, pitch = std::pow(2.0, key / 12.0);
            const Stereo stretched = runKts(kKtsLambdaPreview, in, time * pitch, 1.0).out;
            const double linear = worstAliasDb(pitchChanged(stretched, pitch, true)[0], pitch);
            const double resampled = worstAliasDb(pitchChanged(stretched, pitch, false)[0], pitch);
            const double built = worstAliasDb(runKts(kKtsLambdaPreview, in, time, pitch).out[0], pitch);
            std::printf("| %.2f | %+d | %.1f | %.1f | %.1f |\n", tempo, key, linear, resampled, built);
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const std::string mode = argc > 2 ? argv[2] : "all";
    const int reps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    if (!(seconds > 0) || (mode != "all" && mode != "speed" && mode != "quality" && mode != "flat" && mode != "alias")) {
        std::fprintf(stderr, "usage: kts-bench [seconds > 0] [speed | quality | flat | alias | all] [repetitions] "
                             "[noise | tones | mix | song | kts]\n");
        return 2;
    }
    std::printf("# kts-bench: KTS %s, Rubber Band %s, SoundTouch %s\n", KtsVersion(), RUBBERBAND_VERSION,
        SOUNDTOUCH_VERSION);
    const std::string fourth = argc > 4 ? argv[4] : "all";
    if (mode == "all" || mode == "speed")
        speedTables(seconds, reps, mode == "speed" ? fourth : "all", argc > 5 ? argv[5] : "all", KTS_BENCH_SONG);
    if (mode == "all" || mode == "quality")
        qualityTables();
    if (mode == "all" || mode == "alias")
        aliasTable();
    const bool ktsOnly = fourth == "kts";
    if (mode == "all" || mode == "flat")
        flatnessTable(ktsOnly ? std::vector<Kind> {Kind::KtsHq, Kind::KtsEhq}
                              : std::vector<Kind>(kKinds, kKinds + kEngines),
            ktsOnly);
    return 0;
}
