// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The object behind a C handle: the creation's arguments, the engine, and the processing-time meter.

#include "kts/kts.h"
#include "kts/ktsengine.h"

#include <sys/time.h>

#include <memory>

// The library's internal copy of the result-code texts (the table KtsErrorToString answers from).
const char* ktsErrorText(long code);

class KtsHandle
{
public:
    KtsHandle(long lambda, long quality, long channels, float sampleRate, KtsReadCallback planar,
        KtsInterleavedReadCallback interleaved, void* userData);

    // 0, or -1 (rate or channel count refused, null callback) / -7 (the engine could not be built).
    long constructionResult() const { return m_result; }

    long setProperty(long id, long double value);
    long double getProperty(long id) const;
    void reset(bool clear);
    long inputBlockSize() const;
    long process(float** out, long frames);
    long processInterleaved(float* out, long frames);
    float peakCpuUsage();
    void printSettings() const;

    KtsEngine* engine() const { return m_engine.get(); }

    // Records lambda, quality, channel count and rate and applies the creation's rate and channel
    // checks (with their messages) without building an engine: 0, or -1.
    long checkParameters(long lambda, long quality, long channels, float sampleRate);
    // Interleaved float processing through the handle's extra entry: not supported, always -7.
    long processFloatInterleaved(float* data, long frames);
    // Hands a block-start notification to the engine (nothing without an engine).
    void setBlockCallback(KtsBlockCallback callback, void* userData);

private:
    void meter(long frames);

    std::unique_ptr<KtsEngine> m_engine;
    long m_lambda;
    long m_quality;
    long m_channels;
    float m_sampleRate;
    KtsReadCallback m_planar;
    KtsInterleavedReadCallback m_interleaved;
    void* m_userData;
    long m_result = 0;
    timeval m_callStart {};
    timeval m_callEnd {};
    long m_lastFrames = 0;
    float m_peakLoad = 0.0f;
    bool m_restartPeak = true;
    bool m_mismatchWarned = false;
};
