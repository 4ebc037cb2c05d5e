// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/peakeqbank.h"
#include "platform/bass/triplebuffer.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tlbass {

// One effect set on a stream. Parameters are set and read on any thread (serialised by the
// effect's mutex) and handed to the audio thread through a triple buffer; process() runs on the
// thread that consumes the stream's audio and never locks or allocates.
class Effect
{
public:
    Effect(uint32_t type, int priority, double sampleRate, int channels)
        : m_type(type)
        , m_priority(priority)
        , m_sampleRate(sampleRate)
        , m_channels(channels)
    { }
    virtual ~Effect() = default;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    uint32_t type() const { return m_type; }
    int priority() const { return m_priority; }

    virtual bool setParameters(const void* params) = 0;
    virtual bool getParameters(void* params) = 0;
    virtual void process(float* data, int frames) = 0; // frames <= PeakEqBank::kMaxBlock

    // Clears the filter history before the next block (any thread).
    void requestReset() { m_resetRequested.store(true, std::memory_order_release); }

protected:
    bool takeReset() { return m_resetRequested.exchange(false, std::memory_order_acq_rel); }
    // The channel mask a BASS_BFX channel value selects within this stream's channels.
    uint32_t channelMask(int lChannel) const;

    const uint32_t m_type;
    const int m_priority;
    const double m_sampleRate;
    const int m_channels;
    std::mutex m_mutex;

private:
    std::atomic<bool> m_resetRequested {false};
};

// Gain on selected channels.
class VolumeEffect : public Effect
{
public:
    VolumeEffect(int priority, double sampleRate, int channels);
    bool setParameters(const void* params) override;
    bool getParameters(void* params) override;
    void process(float* data, int frames) override;

private:
    struct Gains
    {
        float gain[PeakEqBank::kMaxChannels];
    };
    int m_lChannel = 0;
    float m_volume = 1.0f;
    TripleBuffer<Gains> m_gains;
};

// Effects built on a bank of peaking filters: the owner publishes coefficient sets.
class EqEffect : public Effect
{
public:
    using Effect::Effect;
    void process(float* data, int frames) override;

protected:
    TripleBuffer<PeakEqBank::Coefficients> m_coeffs;

private:
    PeakEqBank m_bank;
};

// Multi-band peaking EQ (bandwidth in octaves or Q, centre in Hz, gain in dB, channels per band).
class PeakEqEffect : public EqEffect
{
public:
    PeakEqEffect(int priority, double sampleRate, int channels);
    bool setParameters(const void* params) override;
    bool getParameters(void* params) override;

private:
    struct BandParams
    {
        bool used = false;
        float bandwidth = 0, q = 0, centre = 0, gain = 0;
        int lChannel = 0;
    };
    BandParams m_params[PeakEqBank::kMaxBands];
};

// Single-band parametric EQ on every channel (bandwidth in semitones).
class ParamEqEffect : public EqEffect
{
public:
    ParamEqEffect(int priority, double sampleRate, int channels);
    bool setParameters(const void* params) override;
    bool getParameters(void* params) override;

private:
    float m_centre = 100, m_bandwidth = 18, m_gain = 0;
};

} // namespace tlbass
