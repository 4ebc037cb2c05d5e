// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/ktshandle.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace {
// Wraps the processing engine, keeping the creation's arguments beside it and timing the calls.
// The constructor reports a refused argument or a failed set-up through m_result and leaves no
// engine then; later calls that need one answer -5, a stored value or nothing. Both process
// methods record the frame count, warn about a layout that differs from the one chosen at
// creation, time the engine call and let meter work out the load, whose peak peakCpuUsage reads
// and restarts. The settings printout asks the engine for its current properties and turns codes
// into names.
const char* lambdaName(long lambda)
{
    switch (lambda) {
    case kKtsLambdaPreview:
        return "kKtsLambdaPreview";
    case kKtsLambda1:
        return "kKtsLambda1";
    case kKtsLambda2:
        return "kKtsLambda2";
    case kKtsLambda3:
        return "kKtsLambda3";
    case kKtsLambda4:
        return "kKtsLambda4";
    case kKtsLambda5:
        return "kKtsLambda5";
    case kKtsLambdaTranscribe:
        return "kKtsLambdaTranscribe";
    default:
        return "kKtsLambdaUndefined";
    }
}

const char* qualityName(long quality)
{
    switch (quality) {
    case kKtsQualityPreview:
        return "kKtsQualityPreview";
    case kKtsQualityGood:
        return "kKtsQualityGood";
    case kKtsQualityBetter:
        return "kKtsQualityBetter";
    case kKtsQualityBest:
        return "kKtsQualityBest";
    default:
        return "kKtsQualityUndefined";
    }
}

const char* yesNo(long double v)
{
    return v != 0 ? "YES\n" : "NO\n";
}
} // namespace

KtsHandle::KtsHandle(long lambda, long quality, long channels, float sampleRate, KtsReadCallback planar,
    KtsInterleavedReadCallback interleaved, void* userData)
    : m_lambda(lambda)
    , m_quality(quality)
    , m_channels(channels)
    , m_sampleRate(sampleRate)
    , m_planar(planar)
    , m_interleaved(interleaved)
    , m_userData(userData)
{
    if (checkParameters(lambda, quality, channels, sampleRate) != 0) {
        m_result = -1;
        return;
    }
    // Preview quality takes 4 whatever the lambda; otherwise the preview lambda with best quality
    // takes 9, and the remaining pairs take 6.
    const float overlap = quality == kKtsQualityPreview               ? 4.0f
        : (lambda == kKtsLambdaPreview && quality == kKtsQualityBest) ? 9.0f
                                                                      : 6.0f;
    try {
        m_engine = std::make_unique<KtsEngine>(lambda, quality, channels, sampleRate, overlap, planar, interleaved);
    } catch (const std::bad_alloc&) {
        m_result = -7;
        return;
    }
    const int r = m_engine->initResult();
    if (r != 0) {
        // A null read callback is refused here (the message comes from the engine's set-up).
        m_result = r == -3 ? -1 : -7;
        // Dropping the engine whose set-up failed sends later calls down their no-engine path, so
        // process answers -5 instead of running on it.
        m_engine.reset();
    }
}

// The texts are string literals, so the caller must not free them. A code without a case, such as
// -2, gives the unknown text.
const char* ktsErrorText(long code)
{
    switch (code) {
    case 0:
        return "No error";
    case -1:
        return "Parameter error";
    case -3:
        return "Invalid callback error";
    case -4:
        return "Cache error";
    case -5:
        return "Not initialized error";
    case -6:
        return "Attempting to initialize multiple times error";
    case -7:
        return "Feature not supported error";
    case -108:
        return "Cannot allocate error";
    default:
        return "Unknown error";
    }
}

long KtsHandle::checkParameters(long lambda, long quality, long channels, float sampleRate)
{
    m_lambda = lambda;
    m_quality = quality;
    m_channels = channels;
    m_sampleRate = sampleRate;
    // The range test is negated so that NaN, for which the comparisons are false, is refused too.
    if (!(sampleRate >= 8000.0f && sampleRate <= 96000.0f)) {
        std::printf("!!! KTS ERROR: Sample rate outside supported range\n");
        return -1;
    }
    if (channels > 2 || channels < 1) {
        std::printf("!!! KTS ERROR: Number of channels outside supported range\n");
        return -1;
    }
    return 0;
}

long KtsHandle::processFloatInterleaved(float*, long)
{
    return -7;
}

void KtsHandle::setBlockCallback(KtsBlockCallback callback, void* userData)
{
    if (m_engine)
        m_engine->setBlockCallback(callback, userData);
}

long KtsHandle::setProperty(long id, long double value)
{
    return m_engine ? m_engine->setProperty(id, value) : -5;
}

long double KtsHandle::getProperty(long id) const
{
    return m_engine ? m_engine->getProperty(id) : -5;
}

void KtsHandle::reset(bool clear)
{
    if (m_engine)
        m_engine->reset(clear);
}

long KtsHandle::inputBlockSize() const
{
    // Without an engine this gives the frame count last passed to a process call, or 0 before the
    // first.
    return m_engine ? m_engine->inputBlockSize() : m_lastFrames;
}

void KtsHandle::meter(long frames)
{
    if (frames <= 0)
        return; // no duration to relate the time to
    // The microsecond part may be negative and the seconds make up for it: from 1.9 s to 2.1 s it
    // is -0.8 + 1 = 0.2.
    const double elapsed = static_cast<double>(m_callEnd.tv_usec - m_callStart.tv_usec) * 1e-6
        + static_cast<double>(m_callEnd.tv_sec - m_callStart.tv_sec);
    // The load is the time taken as a percentage of the audio's own duration: 441 frames at 44100
    // Hz last 10 ms, so a call of 2 ms gives 20. Above 100 the call ran slower than real time.
    const float load = static_cast<float>(elapsed * 100.0 / (static_cast<double>(frames) / m_sampleRate));
    // After a restart the next load replaces the peak even if it is lower. The flag starts out
    // set, so the first metered call does this as well.
    if (m_restartPeak) {
        m_peakLoad = load;
        m_restartPeak = false;
    } else if (load > m_peakLoad) {
        m_peakLoad = load;
    }
}

long KtsHandle::process(float** out, long frames)
{
    // This is stored ahead of the checks because inputBlockSize answers with it when there is no
    // engine.
    m_lastFrames = frames;
    if (!m_engine)
        return -5;
    if (!m_planar && !m_mismatchWarned) {
        // Both process methods share this flag, so a handle warns at most once; the call then goes
        // on regardless.
        m_mismatchWarned = true;
        std::printf("!!! KTS WARNING: KTS is set up for interleaved data in constructor but is getting separate "
                    "channels. Make sure your KtsCreate###() call matches KtsProcess###()!\n");
    }
    if (frames <= 0 || !out)
        return -1;
    gettimeofday(&m_callStart, nullptr);
    const long r = m_engine->process(out, frames, m_userData);
    gettimeofday(&m_callEnd, nullptr);
    meter(frames);
    return r;
}

long KtsHandle::processInterleaved(float* out, long frames)
{
    m_lastFrames = frames;
    if (!m_engine)
        return -5;
    if (!m_interleaved && !m_mismatchWarned) {
        m_mismatchWarned = true;
        std::printf("!!! KTS WARNING: KTS is set up for separate channels in constructor but is getting interleaved "
                    "data. Make sure your KtsCreate###() call matches KtsProcess###()!\n");
    }
    if (frames <= 0 || !out)
        return -1;
    gettimeofday(&m_callStart, nullptr);
    const long r = m_engine->processInterleaved(out, frames, m_userData);
    gettimeofday(&m_callEnd, nullptr);
    // The call is metered even when r is an error code, so a quick failure can also set a
    // restarted peak.
    meter(frames);
    return r;
}

float KtsHandle::peakCpuUsage()
{
    // The peak stays readable until the next metered call: asking twice in a row gives the same
    // number, and only the following call begins a new peak.
    m_restartPeak = true;
    return m_peakLoad;
}

void KtsHandle::printSettings() const
{
    const char* rule = "-----------------------------------------------------------------------------------";
    std::printf("\n\nPrinting KTS Settings:\n%s\n", rule);
    std::printf("KTS Version:\t%s\n", KtsVersion());
    std::printf("Compiled on:\t%s\n\n", "Feb 19 2015");
    std::printf("Sample rate:\t%f Hz\n", static_cast<double>(m_sampleRate));
    std::printf("No. of channels:\t%d\n\n", static_cast<int>(m_channels));
    std::printf("Lambda:\t%s\n", lambdaName(m_lambda));
    std::printf("Quality:\t%s\n", qualityName(m_quality));
    std::printf("\n");
    // Property values are long double and are cast down, because %lf and %d take a double and an
    // int from printf's variable arguments.
    std::printf("kKtsPropertyPitchFactor: %lf\n", static_cast<double>(getProperty(kKtsPropertyPitchFactor)));
    std::printf("kKtsPropertyTimeFactor: %lf\n", static_cast<double>(getProperty(kKtsPropertyTimeFactor)));
    std::printf("kKtsPropertyFormantFactor: %lf\n", static_cast<double>(getProperty(kKtsPropertyFormantFactor)));
    std::printf("kKtsPropertyCompactSupport: %s", yesNo(getProperty(kKtsPropertyCompactSupport)));
    std::printf("kKtsPropertyCacheGranularity: %d\n", static_cast<int>(getProperty(kKtsPropertyCacheGranularity)));
    std::printf("kKtsPropertyCacheMaxSizeFrames: %d\n", static_cast<int>(getProperty(kKtsPropertyCacheMaxSizeFrames)));
    std::printf("kKtsPropertyUseConstantCpuPitchShift: %s", yesNo(getProperty(kKtsPropertyUseConstantCpuPitchShift)));
    std::printf("kKtsPropertyDoPitchCorrection: %s", yesNo(getProperty(kKtsPropertyDoPitchCorrection)));
    std::printf("kKtsPropertyOutputGainDb: %lf dB\n", static_cast<double>(getProperty(kKtsPropertyOutputGainDb)));
    std::printf("kKtsPropertyPitchCorrectionBasicTuningHz: %lf\n",
        static_cast<double>(getProperty(kKtsPropertyPitchCorrectionBasicTuningHz)));
    std::printf("kKtsPropertyPitchCorrectionSlurTime: %lf\n",
        static_cast<double>(getProperty(kKtsPropertyPitchCorrectionSlurTime)));
    std::printf("kKtsPropertyPitchCorrectionDoFormantCorrection: %s",
        yesNo(getProperty(kKtsPropertyPitchCorrectionDoFormantCorrection)));
    std::printf("%s\n\n", rule);
}
