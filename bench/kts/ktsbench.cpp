// kts-bench: KTS (HQ = preview lambda, EHQ = lambda 3, best quality) against Rubber Band R2 and R3
// (real-time mode, no threads) and SoundTouch, one thread, the same synthetic stereo inputs and
// factors. Prints xRT per channel (output audio seconds x channels / CPU seconds of the processing
// calls) and quality figures:
//   dur   mean |output length - expected| in ms (documented start delays removed; for KTS the
//         expected length includes the end padding, time x undelivered frames)
//   pitch mean and max |error| in cents of a 220 Hz harmonic tone
//   LSD   log-spectral distance (dB) of ten inharmonic partials to the ideal shifted partials,
//         after fitting out one broadband gain (reported as "gain")
//   click mean 90%-energy duration (ms) of 1 ms clicks (ideal about 1)
//   L-R   residual of identical channels in, 10 log10(sum (L-R)^2 / sum (L+R)^2) dB
// Usage: kts-bench [seconds of the speed signal, default 20] [speed | quality]

#include "kts/kts.h"
#include "tests/kts/ktstestsignals.h"

#include <fftw3.h>
#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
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
    Stereo out;
    double cpu = 0;
    double expectedFrames = 0; // output length the engine documents for this input
};

enum class Kind { KtsHq, KtsEhq, RubberBandR2, RubberBandR3, SoundTouch };
const char* kindName(Kind k)
{
    switch (k) {
    case Kind::KtsHq:
        return "KTS HQ";
    case Kind::KtsEhq:
        return "KTS EHQ";
    case Kind::RubberBandR2:
        return "RubberBand R2";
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
    r.expectedFrames = time * static_cast<double>(in[0].size() + static_cast<size_t>(src.padding));
    KtsDestroy(h);
    return r;
}

Result runRubberBand(bool finer, const Stereo& in, double time, double pitch)
{
    using RB = RubberBand::RubberBandStretcher;
    Result r;
    r.out.assign(2, {});
    RB::Options options = RB::OptionProcessRealTime | RB::OptionThreadingNever;
    if (finer)
        options |= RB::OptionEngineFiner;
    RB rb(kRate, 2, options, time, pitch);
    rb.setMaxProcessSize(kBlock);
    const long pad = static_cast<long>(rb.getPreferredStartPad());
    long skip = static_cast<long>(rb.getStartDelay());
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
            const long from = std::min<long>(skip, static_cast<long>(got));
            skip -= from;
            r.out[0].insert(r.out[0].end(), l.begin() + from, l.begin() + static_cast<long>(got));
            r.out[1].insert(r.out[1].end(), rr.begin() + from, rr.begin() + static_cast<long>(got));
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
    r.expectedFrames = time * static_cast<double>(len);
    return r;
}

Result runSoundTouch(const Stereo& in, double time, double pitch)
{
    Result r;
    r.out.assign(2, {});
    soundtouch::SoundTouch st;
    st.setSampleRate(kRate);
    st.setChannels(2);
    st.setTempo(1.0 / time);
    st.setPitch(pitch);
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
    r.expectedFrames = time * static_cast<double>(len);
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
        return runRubberBand(false, in, time, pitch);
    case Kind::RubberBandR3:
        return runRubberBand(true, in, time, pitch);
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

double stereoResidualDb(const Stereo& y)
{
    double d = 0, s = 0;
    for (size_t i = 0; i < y[0].size(); ++i) {
        const double a = y[0][i], b = y[1][i];
        d += (a - b) * (a - b);
        s += (a + b) * (a + b);
    }
    if (d == 0)
        return -INFINITY;
    return 10 * std::log10(d / s);
}

struct Figures
{
    double cpu = 0, audioSeconds = 0;
    double durErr = 0;
    int durCount = 0;
    double pitchSum = 0, pitchMax = 0;
    int pitchCount = 0;
    double lsd = 0, gain = 0;
    int lsdCount = 0;
    double click = 0;
    int clickCount = 0;
    double residual = -INFINITY;
};

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const bool qualityOnly = argc > 2 && std::string(argv[2]) == "quality";
    const bool speedOnly = argc > 2 && std::string(argv[2]) == "speed";
    const Kind kinds[] = {Kind::KtsHq, Kind::KtsEhq, Kind::RubberBandR2, Kind::RubberBandR3, Kind::SoundTouch};
    Figures fig[5];

    const double tempos[] = {0.5, 0.8, 1.0, 1.25, 2.0};
    const int keys[] = {-12, -5, 0, 7, 12};

    // Speed and duration: the music-like mix over the tempo x key grid (tempo = 1 / time factor).
    const Stereo music = makeStereo(static_cast<long>(seconds * kRate), musicAt);
    for (double tempo : tempos) {
        if (qualityOnly)
            break;
        for (int key : keys) {
            const double time = 1.0 / tempo, pitch = std::pow(2.0, key / 12.0);
            for (int e = 0; e < 5; ++e) {
                const Result r = run(kinds[e], music, time, pitch);
                fig[e].cpu += r.cpu;
                fig[e].audioSeconds += static_cast<double>(r.out[0].size()) * 2.0 / kRate;
                fig[e].durErr += std::fabs(static_cast<double>(r.out[0].size()) - r.expectedFrames) * 1000.0 / kRate;
                ++fig[e].durCount;
            }
        }
        std::fprintf(stderr, "speed grid: tempo %.2f done\n", tempo);
    }

    if (speedOnly) {
        for (int e = 0; e < 5; ++e)
            std::printf("%s: %.1f xRT/ch\n", kindName(kinds[e]), fig[e].audioSeconds / fig[e].cpu);
        return 0;
    }

    // Pitch: a 220 Hz harmonic tone, every key at tempo 1 and the outer tempos at keys -5 and +7.
    const Stereo tone = makeStereo(4 * kRate, ktstest::harmonicTone(220.0));
    struct PitchCase
    {
        double tempo;
        int key;
    };
    std::vector<PitchCase> pitchCases;
    for (int key : {-12, -7, -5, -3, 3, 5, 7, 12})
        pitchCases.push_back({1.0, key});
    for (double tempo : {0.5, 2.0})
        for (int key : {-5, 7})
            pitchCases.push_back({tempo, key});
    for (const PitchCase& c : pitchCases) {
        const double time = 1.0 / c.tempo, pitch = std::pow(2.0, c.key / 12.0);
        for (int e = 0; e < 5; ++e) {
            const Result r = run(kinds[e], tone, time, pitch);
            const long len = static_cast<long>(r.out[0].size());
            const double target = 220.0 * pitch;
            const double f = ktstest::peakFrequency(r.out[0], kRate / 2, len - kRate / 2, target);
            const double err = std::fabs(1200.0 * std::log2(f / target));
            if (std::getenv("KTS_BENCH_VERBOSE"))
                std::fprintf(stderr, "pitch %s tempo %.2f key %+d: %.3f cents\n", kindName(kinds[e]), c.tempo, c.key,
                    1200.0 * std::log2(f / target));
            fig[e].pitchSum += err;
            fig[e].pitchMax = std::max(fig[e].pitchMax, err);
            ++fig[e].pitchCount;
        }
    }
    std::fprintf(stderr, "pitch done\n");

    // Log-spectral distance: ten inharmonic partials over the tempo x key grid corners.
    const Stereo partials = makeStereo(6 * kRate, [](long i, int) { return partialsAt(i, 1.0); });
    for (double tempo : {0.8, 1.0, 1.25})
        for (int key : {-5, 0, 7}) {
            const double time = 1.0 / tempo, pitch = std::pow(2.0, key / 12.0);
            for (int e = 0; e < 5; ++e) {
                const Result r = run(kinds[e], partials, time, pitch);
                double lsd = 0, gain = 0;
                logSpectralDistance(r.out[0], pitch, &lsd, &gain);
                if (std::getenv("KTS_BENCH_VERBOSE"))
                    std::fprintf(stderr, "LSD %s tempo %.2f key %+d: %.2f dB (gain %+.2f)\n", kindName(kinds[e]), tempo,
                        key, lsd, gain);
                fig[e].lsd += lsd;
                fig[e].gain += gain;
                ++fig[e].lsdCount;
            }
        }
    std::fprintf(stderr, "LSD done\n");

    // Clicks (pitch 1) and stereo coherence (identical channels, the mix's left channel).
    const Stereo clicks = makeStereo(10 * kRate, [](long i, int) { return clickAt(i); });
    const Stereo mono = makeStereo(6 * kRate, [](long i, int) { return musicAt(i, 0); });
    for (double time : {0.8, 1.25}) {
        for (int e = 0; e < 5; ++e) {
            const Result r = run(kinds[e], clicks, time, 1.0);
            const double spread = clickSpread(r.out[0], time, static_cast<long>(clicks[0].size()));
            if (std::isfinite(spread)) {
                fig[e].click += spread;
                ++fig[e].clickCount;
            }
            const Result s = run(kinds[e], mono, time, std::pow(2.0, 3 / 12.0));
            fig[e].residual = std::max(fig[e].residual, stereoResidualDb(s.out));
        }
    }

    std::printf("\nKTS benchmark: 44.1 kHz stereo, %.0f s music-like mix over tempo {0.5,0.8,1,1.25,2} x key "
                "{-12,-5,0,+7,+12}, one thread, 1024-frame calls\n\n",
        seconds);
    std::printf(
        "| engine | xRT/ch | dur err ms | pitch err cents (mean/max) | LSD dB | gain dB | click 90%% ms | L-R dB |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (int e = 0; e < 5; ++e) {
        const Figures& f = fig[e];
        std::printf("| %s | %.1f | %.1f | %.3f / %.3f | %.2f | %+.2f | %.1f | %.1f |\n", kindName(kinds[e]),
            f.audioSeconds / f.cpu, f.durErr / f.durCount, f.pitchSum / f.pitchCount, f.pitchMax, f.lsd / f.lsdCount,
            f.gain / f.lsdCount, f.clickCount ? f.click / f.clickCount : NAN, f.residual);
    }
    return 0;
}
