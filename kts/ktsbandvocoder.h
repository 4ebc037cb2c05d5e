// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One channel's unit for one frequency band. Per frame: analyze() the next N input samples with the
// input advance since the previous frame, then synthesize() the output hop. The spectral mode is a
// phase vocoder with peak phase locking (phases locked to the strongest bin of each region, reset at
// onsets, inter-channel offsets copied from channel 0's unit for the partials both share); the
// compact mode skips the spectrum and overlap-adds the windowed input frame directly. All arrays
// are allocated in init().

#include "kts/ktsfftfrontend.h"

#include <cstdint>
#include <memory>
#include <vector>

class KtsBandVocoder
{
public:
    KtsBandVocoder(
        float sampleRate, long fftSize, long zeroPadding, float lowerHz, float upperHz, bool compact, bool dualWindow);

    int init();
    bool initialised() const { return m_initialised; }
    // Returns the period in samples of the strongest spectral peak, 1.0 when there is none (and in
    // compact mode), 0.0 when not initialised.
    float analyze(const float* input, long analysisHop, bool flag = false);
    // The same for the frame that is the inverse transform of `spectrum` (KtsFft's packed real
    // layout of N floats), without going through that frame; only for a unit that takesSpectra().
    float analyzeSpectrum(const float* spectrum, long analysisHop);
    // Spectral mode without zero padding: analyzeSpectrum() applies.
    bool takesSpectra() const;
    // Writes hop samples to out. ref is channel 0's unit of the same band, which must already have
    // synthesised this frame (it may be this unit); its phase offsets are taken only in regions
    // locked to the same partial.
    void synthesize(
        long double time, long double pitch, long double spare, float* out, long hop, const KtsBandVocoder* ref);
    void reset(bool clear);

    void setCompact(bool compact) { m_compact = compact; }
    // Whether the frames handed to analyze() carry the band preparation's Welch window (the
    // compact mode's level correction needs the whole window a frame went through).
    void setWelchInput(bool welch) { m_welchInput = welch; }
    bool compact() const { return m_compact; }
    // The spectral mode of a band layout: the frame the transforms give back is overlap-added and
    // held at level like a compact one's (see synthesize()) instead of under the one-band scale.
    // Such a unit also searches peaks over all its bins, as the dual-window synthesis does (see
    // init()).
    void setHeldSpectral(bool held);
    // Dual-window synthesis: the short window's length (N / 4 after set-up), centred in the frame
    // and normalised as in init().
    void setShortWindow(long length);
    long size() const { return m_n; }

private:
    // The dual-window synthesis pair: a long Hann over the frame and a short Hann (N / 4 long,
    // x 2.5, from 3N / 8), each normalised against the analysis window.
    void buildSynthesisWindows();
    // analyze() from the transformed frame in m_work on.
    float analyzeTransformed(long analysisHop);

    float m_rate;
    long m_n;
    long m_s;
    long m_m;    // transform size N*S
    long m_bins; // M/2 bins with magnitude and phase
    // The band's edges, recorded with the unit; its processing does not read them.
    [[maybe_unused]] float m_lowerHz;
    [[maybe_unused]] float m_upperHz;
    bool m_compact;
    bool m_dual;
    bool m_heldSpectral = false;
    float m_heldLift = 1.0f; // the spectral mode's lift, eased towards the branch's (see synthesize())
    bool m_initialised = false;
    bool m_firstFrame = true;
    // Spectral bands: the last frame ran at a stretch of 1; frames left of the easing from the
    // carried phases over to the analysed ones (see synthesize()).
    static constexpr long kEaseFrames = 24;
    bool m_atOne = false;
    long m_easeLeft = 0;

    // An overlap-add sum: the frame's length from `at` on, zeros past it to the end. Moving on by
    // a hop moves `at`; the frame goes back to the start only when it would run past the end, so
    // the frame is copied once every few dozen hops instead of at every hop.
    struct OverlapAdd
    {
        std::vector<float> buffer;
        long at = 0;
        void assign(long frame); // room for the frame and three more frames' worth of hops
        float* frame() { return buffer.data() + at; }
        void advance(long hop, long frame);
        void clear();
    };

    std::unique_ptr<KtsFftFrontEnd> m_fe;
    std::vector<float> m_analysisWindow, m_synthesisWindow, m_longHann, m_shortHann;
    OverlapAdd m_acc;
    std::vector<float> m_lowPass; // dual-window synthesis: the low-passed frame
    std::vector<float> m_mag, m_smoothed, m_work, m_freq, m_phase, m_analysisPhase, m_synthPhase;
    std::vector<float> m_phaseOffset; // synthesis minus analysis phase of the last frame, per bin
    std::vector<float> m_easeOffset; // per bin: that offset on the first frame back at a stretch of 1
    std::vector<int64_t> m_peaks, m_bounds;
    std::vector<int64_t> m_regionPeak; // per bin: the peak bin of the region it was locked to this frame
    std::vector<float> m_regionFactor;  // per peak bin: its region's phase-difference factor
    long m_entries = 0;
    long m_peakLimit = 0; // highest bin searched for peaks
    float m_meanMag = 0.0f;

    // Dual-window synthesis: each branch is overlap-added on its own (m_accLow, m_accHigh) and
    // lifted by its own level correction (see synthesize()).
    struct Branch
    {
        OverlapAdd acc;
        std::vector<float> window;   // the analysis window times the branch's, times 1/4
        std::vector<float> amplitude; // sqrt of x's power in the branch, the newest frames first
        std::vector<float> response; // per bin: the branch filter's power response
        double expected = 0.0;     // smoothed energy the hops would have if the frames added in phase
        double actual = 0.0;       // smoothed energy the hops have
        float lift = 1.0f;
    };
    void updateLift(Branch& branch, const float* acc, double power, long hop, double decay);
    Branch m_low, m_high;
    // Compact mode: the same correction over the whole frame (overlap-added in m_acc), with the
    // window of a Welch-windowed input (m_whole) or of a plain one (m_plain).
    Branch m_whole, m_plain;
    double m_welchEnergy = 0.0; // sum of (Welch x analysis window)^2
    bool m_welchInput = false;
    double m_analysisEnergy = 0.0; // sum of the analysis window's squares
    std::vector<float> m_liftScratch; // updateLift(): one hop of the in-phase sum
};
