// SPDX-License-Identifier: GPL-3.0-or-later
// KtsEngine: the output side. Blocks of B frames (before the pitch change) are made one at a time
// by processStep and handed out across processing calls.

#include "kts/ktsengine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

long KtsEngine::blockLength() const
{
    const long nl = m_n[static_cast<size_t>(m_bands - 1)];
    const long hl = std::lrintf(static_cast<float>(nl) / m_overlap);
    return (m_n0 / nl) * hl;
}

void KtsEngine::bandHopAndGain(long band, long blockLength, long lastHop, long* hops, long* hop, float* gain) const
{
    const long nb = m_n[static_cast<size_t>(band)];
    const long nl = m_n[static_cast<size_t>(m_bands - 1)];
    if (m_bands > 1 && !m_compact) {
        // The spectral bands of a band layout keep their own hop, the same share of their frame
        // as the shortest band's (a sixth): the common hop of the compact bands would analyse the
        // long frames 24 times over. The gain is the hop over the frame, as there.
        *hop = std::max(1L, nb / nl) * lastHop;
        *hops = blockLength / *hop;
        *gain = static_cast<float>(*hop) / static_cast<float>(nb);
        return;
    }
    if (m_commonHop) {
        *hops = blockLength / lastHop;
        *hop = lastHop;
        // Real division: N_b / h is not a whole number (4096 / 171), and rounding it down would
        // lift the short bands against the long ones.
        *gain = static_cast<float>(lastHop) / static_cast<float>(nb);
    } else {
        *hops = m_n0 / nb;
        *hop = (nb / nl) * lastHop;
        *gain = 1.0f / m_overlap;
    }
    if (m_singleBand)
        *gain = m_commonHop ? static_cast<float>(nb / *hop) * 0.25f : 1.5f;
}

float KtsEngine::bandGain(long b) const
{
    const long nl = m_n[static_cast<size_t>(m_bands - 1)];
    const long hl = std::lrintf(static_cast<float>(nl) / m_overlap);
    long hops = 0, hop = 0;
    float gain = 0.0f;
    bandHopAndGain(b, blockLength(), hl, &hops, &hop, &gain);
    return gain;
}

long KtsEngine::pitchChangeLinear(float** blocks, long B)
{
    const long double x = static_cast<long double>(B) / m_pitch;
    const long double whole = std::trunc(x);
    const long n = static_cast<long>(std::trunc(x + m_pitchCarry));
    const long double carried = x - whole + m_pitchCarry;
    m_pitchCarry = carried - std::trunc(carried);
    if (n == B || n < 1 || B < 1)
        return n < 1 ? 0 : B;
    const float step = static_cast<float>(B) / static_cast<float>(n);
    for (long ch = 0; ch < m_channels; ++ch) {
        float* old = m_readPtr[static_cast<size_t>(ch)];
        std::copy(blocks[ch], blocks[ch] + B, old);
        float* out = blocks[ch];
        for (long j = 0; j < n; ++j) {
            const float y = static_cast<float>(j) * step;
            const long k = static_cast<long>(y);
            const float f = y - static_cast<float>(k);
            out[j] = (1.0f - f) * old[k] + f * old[std::min(k + 1, B - 1)];
        }
    }
    return n;
}

long KtsEngine::readInput(float** buffers, long n, int64_t position, void* userData)
{
    m_feedUser = userData;
    if (!m_constantCpu)
        return m_cache->pull(buffers, n, position, userData);
    // Constant-CPU mode: read e = n * Q frames at the scaled position and interpolate them to n.
    const float r = 1.0f / static_cast<float>(std::min(std::max(m_pitch, 0.5L), 2.0L));
    const long e = std::min(static_cast<long>(static_cast<float>(n) / r), static_cast<long>(m_cpuIn[0].size()));
    if (e < 1)
        return m_cache->pull(buffers, n, position, userData);
    const int64_t at = static_cast<int64_t>(static_cast<double>(position) / static_cast<double>(r));
    const long result = m_cache->pull(m_cpuInPtr.data(), e, at, userData);
    const float step = static_cast<float>(e) / static_cast<float>(n);
    for (long ch = 0; ch < m_channels; ++ch) {
        const float* in = m_cpuInPtr[static_cast<size_t>(ch)];
        float* out = buffers[ch];
        for (long i = 0; i < n; ++i) {
            const float x = static_cast<float>(i) * step;
            const long k = std::min(static_cast<long>(x), e - 1);
            const float f = x - static_cast<float>(k);
            out[i] = (1.0f - f) * in[k] + f * in[std::min(k + 1, e - 1)];
        }
    }
    return result;
}

bool KtsEngine::passThroughAllowed() const
{
    // One band only: the band layouts' sum comes out at a uniform level a little below unity, and
    // switching between that and the plain input would step the level.
    const bool formantActive = std::fabs(1.0f - static_cast<float>(m_formant)) > 0.001f;
    return m_bands == 1 && m_time == 1.0L && m_pitch == 1.0L && m_inRatio == 1.0L && !formantActive && !m_pcEnabled
        && !m_constantCpu;
}

void KtsEngine::leavePassThrough()
{
    // The vocoder starts afresh at the current read position (its phases from this frame's
    // analysis, so it is coherent with the dry input) and fades in from the dry input as after a
    // clearing reset.
    m_pass = false;
    m_passFade = -1;
    for (auto& v : m_vocoders)
        v->reset(true);
    // The vocoder and the dry input of the fade both go on reading from the frame the
    // pass-through reached, so they agree through the fade; the band is then brought to its read
    // offset in whole periods like any stretch, and the output stays on the input's timeline
    // (see recomputeOffsets). Moving the timeline with the read put the rest of the song the
    // offset late (at tempo 125 %, 15 ms of input played twice).
    for (long b = 0; b < m_bands; ++b) {
        Band& band = m_band[static_cast<size_t>(b)];
        const int64_t shift = m_offset[static_cast<size_t>(b)];
        band.position -= shift;
        band.previousPosition -= shift;
        band.actual -= static_cast<long double>(shift);
    }
    m_resume = true;
    m_resumeBlocks = 0;
    m_resumeBase = m_band[0].position + m_offset[0];
    for (long b = 0; b < m_bands; ++b)
        m_band[static_cast<size_t>(b)].periodForSearch = -1.0f;
}

long KtsEngine::processStep(float** blocks, void* userData)
{
    if (!m_initialised)
        return 0;
    m_busy = true;
    updateInputResampling();
    const long double s = std::max(m_time * m_pitch, 0.03L);
    const long nl = m_n[static_cast<size_t>(m_bands - 1)];
    const long hl = std::lrintf(static_cast<float>(nl) / m_overlap);
    const long B = (m_n0 / nl) * hl;
    const bool formantActive = std::fabs(1.0f - static_cast<float>(m_formant)) > 0.001f;
    const bool pitchCorrecting = m_pcEnabled && m_bands == 1;
    const bool spectralBands = m_bands > 1 && !m_compact;

    for (long ch = 0; ch < m_channels; ++ch)
        std::fill(blocks[ch], blocks[ch] + B, 0.0f);

    // Pass-through: straight in at start-up, through a fade from the vocoder's output otherwise.
    const bool unity = passThroughAllowed();
    if (!unity && m_pass)
        leavePassThrough();
    if (unity && !m_pass && m_startup) {
        m_pass = true;
        m_startup = false;
    }
    if (unity && !m_pass && m_passFade < 0) {
        m_passFade = 0;
        m_resume = false;
    }
    if (!unity)
        m_passFade = -1;
    bool end = false;
    // The input frame the block's first output frame stands for (every band's read position
    // follows this, each read displaced by its band's alignment offset).
    const long double firstInput = m_band[0].ideal;
    if (m_pass) {
        // Every band moves on by the block; the dry input at band 0's position is the output. The
        // read spans the band's frame as the vocoder's would, so the source sees the same requests
        // (and the end of the input the same read-ahead) whichever path runs.
        if (readInput(m_dryPtr.data(), m_n0, m_band[0].position + m_offset[0], userData) < 1)
            end = true;
        for (long ch = 0; ch < m_channels; ++ch)
            std::copy(m_dryPtr[static_cast<size_t>(ch)], m_dryPtr[static_cast<size_t>(ch)] + B, blocks[ch]);
        for (long b = 0; b < m_bands; ++b) {
            Band& band = m_band[static_cast<size_t>(b)];
            band.previousPosition = band.position + B - hl;
            band.actual += B;
            band.ideal += static_cast<long double>(B) / s;
            band.position = static_cast<int64_t>(std::trunc(band.actual));
        }
    } else if (m_startup || m_resume) {
        const int64_t base = m_startup ? 0 : m_resumeBase;
        const long k = m_startup ? m_blocksSinceClear : m_resumeBlocks;
        const int64_t at = base + static_cast<int64_t>(static_cast<float>(m_n0) * static_cast<float>(k) / m_overlap);
        readInput(m_dryPtr.data(), m_n0, at, userData);
    } else if (m_passFade >= 0) {
        // The dry input of the fade goes on from the place the stretch history gives, by the block
        // and no other way: the band's read is still brought there in whole periods, and a jump of
        // the dry input by a period of one partial stepped another (two partials at 0.25 gave a
        // second difference of 0.08 where the vocoder's own output has 0.009).
        if (m_passFade == 0)
            m_passDryAt = static_cast<int64_t>(std::trunc(firstInput));
        readInput(m_dryPtr.data(), m_n0, m_passDryAt + m_offset[0], userData);
    }

    // Whether m_unmasked holds this block's spectra of the frames at m_unmaskedAt.
    bool sharedValid = false;
    for (long b = 0; b < m_bands && !m_pass; ++b) {
        Band& band = m_band[static_cast<size_t>(b)];
        const long nb = m_n[static_cast<size_t>(b)];
        long hops = 0, hop = 0;
        float gain = 0.0f;
        bandHopAndGain(b, B, hl, &hops, &hop, &gain);
        band.periodForSearch = -1.0f;
        const float weight = gain * m_w0;
        for (long k = 0; k < hops; ++k) {
            float period = 1.0f;
            if (readInput(m_readPtr.data(), nb, band.position + m_offset[static_cast<size_t>(b)], userData) < 1)
                end = true;
            // A spectral band as long as the engine's frame goes from its prepared spectrum
            // straight into its vocoder's analysis (the same frame, two transforms fewer).
            const bool direct = spectralBands && nb == m_n0 && vocoder(0, b).takesSpectra();
            if ((m_bands > 1 || formantActive) && !direct)
                for (long ch = 0; ch < m_channels; ++ch)
                    prepareBand(m_readPtr[static_cast<size_t>(ch)], b);
            // The spectral bands of a band layout follow the stretch exactly, as the one-band
            // phase vocoder does: their phases carry each partial across, and a jump by whole
            // periods of one note would also leave the phase advance of the analysis ambiguous
            // (the lowest band jumps by a whole frame).
            if (m_lambda != 200 && !spectralBands) {
                float* mix = m_mix.data();
                std::copy(m_readPtr[0], m_readPtr[0] + nb, mix);
                if (m_channels == 2) {
                    // The sum of the channels, or their difference where that is the stronger:
                    // two channels in opposite phase (a tone 3 Hz apart in the two, three times a
                    // second) cancel in the sum, and the period found in what is left was no
                    // period of either channel (jumps by it dipped one channel 17 dB over 5 ms).
                    // Channels alike make no difference, so their sum is searched as before.
                    const float* x = m_readPtr[1];
                    double sum = 0.0, difference = 0.0;
                    for (long j = 0; j < nb; ++j) {
                        const double a = static_cast<double>(mix[j]) + x[j], d = static_cast<double>(mix[j]) - x[j];
                        sum += a * a;
                        difference += d * d;
                    }
                    const float sign = difference > sum ? -1.0f : 1.0f;
                    for (long j = 0; j < nb; ++j)
                        mix[j] += sign * x[j];
                }
                period = measurePeriod(mix, b);
            }
            band.periodForSearch = band.periodForReading = m_lambda == 200 || spectralBands ? 1.0f : period;

            const long advance = static_cast<long>(band.position - band.previousPosition);
            KtsBandVocoder& reference = vocoder(0, b);
            for (long ch = 0; ch < m_channels; ++ch) {
                float* frame = m_readPtr[static_cast<size_t>(ch)];
                KtsBandVocoder& unit = vocoder(ch, b);
                unit.setWelchInput(m_bands > 1 || formantActive);
                float found = 0.0f;
                if (direct) {
                    // Bands of the same length read at the same place (the spectral bands follow
                    // the stretch alike) share the frame's transform.
                    const int64_t at = band.position + m_offset[static_cast<size_t>(b)];
                    const bool reuse = sharedValid && at == m_unmaskedAt && nb == m_unmaskedLength;
                    found = unit.analyzeSpectrum(
                        prepareBandSpectrum(frame, b, m_unmasked[static_cast<size_t>(ch)].data(), reuse), advance);
                    if (ch + 1 == m_channels) {
                        m_unmaskedAt = at;
                        m_unmaskedLength = nb;
                        sharedValid = true;
                    }
                } else {
                    found = unit.analyze(frame, advance);
                }
                if (m_lambda == 200) {
                    period = std::fabs(found);
                    while (period > 300.0f * m_rho)
                        period *= 0.5f;
                }
                unit.synthesize(m_time, m_pitch, 0, frame, hop, &reference);
                float* out = blocks[ch] + k * hop;
                for (long j = 0; j < hop; ++j)
                    out[j] += weight * frame[j];
            }

            // Move the read position by the hop and pull it back (or forward) in whole periods
            // towards where the stretch factor says it should be.
            if (!(period >= 1.0f))
                period = 1.0f;
            band.previousPosition = band.position;
            band.actual += hop;
            band.ideal += static_cast<long double>(hop) / s;
            const float d = static_cast<float>(band.actual - band.ideal);
            // The lowest band of a layout jumps by the fewest whole periods that span its frame.
            // A jump shorter than a cycle of its lowest frequencies (31.5 Hz is 1,400 samples,
            // the search finds 512 .. 2,048) put the frames on either side of it out of phase
            // there: stretched noise came out up to 3.6 dB low at 31.5 Hz. Periodic content is
            // moved by whole periods either way.
            float step = period;
            if (b == 0 && m_bands > 1 && !spectralBands)
                step = period * std::max(1.0f, std::ceil(static_cast<float>(nb) / period));
            band.actual -= std::trunc(d / step) * step;
            band.position = static_cast<int64_t>(std::trunc(band.actual));
        }
    }

    if (pitchCorrecting)
        updatePitchCorrection();

    if (m_streamChanged) {
        for (long b = 1; b < m_bands; ++b)
            m_band[static_cast<size_t>(b)].ideal = m_band[0].ideal;
    } else {
        m_totalOutput += B;
        for (long b = 0; b < m_bands; ++b)
            m_band[static_cast<size_t>(b)].ideal = static_cast<long double>(m_totalOutput) / s;
    }

    const float ratio = pitchCorrecting ? m_pcRatio : 1.0f;
    if (m_passFade >= 0 && !m_pass) {
        // Into pass-through: a fade from the vocoder's output to the dry input over half the long
        // frame, keeping the sound's power as the fade from the dry input does (the two bring a
        // tone out at unrelated phases; a plain cross-fade cancelled part of it).
        const long span = std::max(1L, m_n0 / 2);
        mixKeepingPower(blocks, B, static_cast<float>(m_passFade), static_cast<float>(span), m_passFade == 0, true);
        m_passFade += B;
        m_passDryAt += B;
        if (m_passFade >= span) {
            // The pass-through reads on where the dry input of the fade has got to.
            m_pass = true;
            m_passFade = -1;
            for (long b = 0; b < m_bands; ++b) {
                Band& band = m_band[static_cast<size_t>(b)];
                band.position = m_passDryAt;
                band.actual = static_cast<long double>(m_passDryAt);
            }
        }
    }
    if ((m_startup || m_resume) && !m_pass)
        fadeFromDry(blocks, B, m_startup ? m_blocksSinceClear : m_resumeBlocks, ratio);

    if (!m_pass && !m_constantCpu)
        endAtInputEnd(blocks, B, firstInput, s);

    // Pitch change: every layout resamples the block with the wide-band Kaiser resampler, whose
    // phase carries over between blocks (exact long-run length, 227/228 alternating at pitch 2
    // for HQ). The preview layout's linear interpolation with carried fraction
    // (pitchChangeLinear) is not used: without a low-pass it folds whatever lies above the new
    // Nyquist frequency back into the band. On a 16 kHz partial beside a 1 kHz tone of the same
    // level (kts-bench alias) its aliases came out at -6 dB re the tone at +7 semitones and
    // -7.6 dB at +12, its images at -10.7 dB at -12 and -34 dB at -5; the resampler keeps them
    // at -55 to -88 dB on the same stretched blocks.
    long n = B;
    for (long ch = 0; ch < m_channels; ++ch) {
        KtsResampler& rs = *m_pitchResamplers[static_cast<size_t>(ch)];
        // With the input resampled on its way in, that much of the pitch is already there.
        rs.init(static_cast<long double>(B), static_cast<long double>(B) * m_inRatio / m_pitch);
        float* tmp = m_readPtr[static_cast<size_t>(ch)];
        rs.resample(blocks[ch], tmp, B, &n, m_blockCapacity, false);
        std::copy(tmp, tmp + n, blocks[ch]);
    }

    ++m_blocksSinceClear;
    m_startup = m_startup && static_cast<float>(m_blocksSinceClear) < m_overlap * ratio;
    if (m_resume) {
        ++m_resumeBlocks;
        m_resume = static_cast<float>(m_resumeBlocks) < m_overlap;
    }
    m_busy = false;
    m_stepEnded = end;
    return end ? 0 : n;
}

void KtsEngine::endAtInputEnd(float** blocks, long B, long double firstInput, long double s)
{
    // Every frame overlap-adds into the output across its whole length, so after the last frames
    // of the input the output went on sounding for part of a frame (a tone cut off at the end of a
    // song rang on for 25 ms at tempo 125 % in HQ, -28 dB down). Nothing of the input lies past
    // the frames the caller delivered: after its end, or after a short delivery (silence in the
    // stream until the next fetch, which comes before the output gets there), the output ends
    // where those frames end, with a fade of 1.5 ms (44.1 kHz).
    if (!m_cache->endOfInput() && !m_cache->shortDelivery())
        return;
    const long double ramp = 64.0L * m_rho;
    const long double endAt = (static_cast<long double>(m_cache->deliveredEnd()) - firstInput) * s;
    if (endAt - 0.5L * ramp >= static_cast<long double>(B))
        return;
    for (long i = 0; i < B; ++i) {
        const long double g = (endAt - static_cast<long double>(i)) / ramp + 0.5L;
        if (g >= 1.0L)
            continue;
        const float w = g <= 0.0L ? 0.0f : static_cast<float>(g);
        for (long ch = 0; ch < m_channels; ++ch)
            blocks[ch][i] *= w;
    }
}

template<class Sink> long KtsEngine::handOut(long frames, void* userData, Sink sink, bool notify)
{
    m_feedUser = userData; // every fetch of the cache in this call, also the transcribe processor's
    long i = 0;
    while (i < frames) {
        if (m_blockPosition >= m_blockLength) {
            if (m_ended)
                return i;
            m_blockPosition = 0;
            if (notify && m_blockCallback && m_bands > 0) {
                int64_t sum = 0;
                for (long b = 0; b < m_bands; ++b)
                    sum += m_band[static_cast<size_t>(b)].position + m_offset[static_cast<size_t>(b)];
                m_blockCallback(sum / m_bands, m_blockCallbackData, sum % m_bands);
            }
            // In the constant-CPU mode the transcribe processor gets the clamped factor the output
            // resampling works with instead of the pitch factor.
            const long len = !m_transcribe
                ? processStep(m_blockPtr.data(), userData)
                : m_transcribe->processStep(m_blockPtr.data(), userData, m_time,
                    m_constantCpu ? std::min(std::max(m_pitch, 0.5L), 2.0L) : m_pitch, false, m_cache.get());
            m_blockLength = len > 0 ? len : 0;
            // A block can come out empty without the input ending: the output resampling's delay
            // grows (in input frames) with a raised pitch and holds back a block's worth of
            // frames when the pitch goes up by a factor of several at once.
            if (m_blockLength == 0 && !m_transcribe && m_initialised && !m_stepEnded)
                continue;
            if (m_blockLength == 0) {
                m_ended = true;
                return i; // the end of the input: the frames made so far still count
            }
        }
        const long c = std::min(frames - i, m_blockLength - m_blockPosition);
        sink(i, c);
        i += c;
        m_blockPosition += c;
    }
    return frames;
}

long KtsEngine::process(float** out, long frames, void* userData)
{
    if (frames <= 0 || !out)
        return -1;
    for (long ch = 0; ch < m_channels; ++ch)
        std::fill(out[ch], out[ch] + frames, 0.0f);
    if (!m_initialised)
        return 0;
    if (m_constantCpu)
        return processConstantCpu(out, nullptr, frames, userData);
    const float gain = m_gain;
    return handOut(
        frames, userData,
        [&](long at, long count) {
            for (long ch = 0; ch < m_channels; ++ch) {
                const float* src = m_blockPtr[static_cast<size_t>(ch)] + m_blockPosition;
                float* dst = out[ch] + at;
                for (long j = 0; j < count; ++j)
                    dst[j] = src[j] * gain;
            }
        },
        true);
}

long KtsEngine::processInterleaved(float* out, long frames, void* userData)
{
    if (frames <= 0 || !out)
        return -1;
    std::fill(out, out + frames * m_channels, 0.0f);
    if (!m_initialised)
        return 0;
    if (m_constantCpu)
        return processConstantCpu(nullptr, out, frames, userData);
    const float gain = m_gain;
    const long nc = m_channels;
    return handOut(
        frames, userData,
        [&](long at, long count) {
            for (long ch = 0; ch < nc; ++ch) {
                const float* src = m_blockPtr[static_cast<size_t>(ch)] + m_blockPosition;
                for (long j = 0; j < count; ++j)
                    out[(at + j) * nc + ch] = src[j] * gain;
            }
        },
        false);
}

long KtsEngine::processConstantCpu(float** planarOut, float* interleavedOut, long frames, void* userData)
{
    // Made in chunks of at most 4096 output frames so the buffers sized at set-up always suffice.
    const long kChunk = 4096;
    const float gain = m_gain;
    long done = 0;
    while (done < frames) {
        const long want = std::min(kChunk, frames - done);
        const float q = static_cast<float>(std::min(std::max(m_pitch, 0.5L), 2.0L));
        const long n2 = std::max(1L, static_cast<long>(static_cast<float>(want) * (1.0f / q)));
        const long got = handOut(
            n2, userData,
            [&](long at, long count) {
                for (long ch = 0; ch < m_channels; ++ch) {
                    const float* src = m_blockPtr[static_cast<size_t>(ch)] + m_blockPosition;
                    float* dst = m_cpuOutPtr[static_cast<size_t>(ch)] + at;
                    for (long j = 0; j < count; ++j)
                        dst[j] = src[j] * gain;
                }
            },
            planarOut != nullptr);
        long produced = 0;
        for (long ch = 0; ch < m_channels; ++ch) {
            KtsResampler& rs = *m_cpuResamplers[static_cast<size_t>(ch)];
            rs.init(static_cast<long double>(n2), static_cast<long double>(want));
            if (planarOut)
                rs.resample(m_cpuOutPtr[static_cast<size_t>(ch)], planarOut[ch] + done, got, &produced, want, false);
            else
                rs.resampleInterleaved(m_cpuOutPtr[static_cast<size_t>(ch)], interleavedOut + done * m_channels,
                    m_channels, ch, got, &produced, want, false);
        }
        done += std::min(want, produced);
        if (got < n2)
            break;
    }
    return done;
}

void KtsEngine::fadeFromDry(float** blocks, long B, long k, float ratio)
{
    // The vocoder's output fades in from the dry input over a long frame (the ratio's share of it).
    const float start = static_cast<float>(m_n0) * static_cast<float>(k) / m_overlap;
    mixKeepingPower(blocks, B, start, ratio * static_cast<float>(m_n0), k == 0, false);
}

void KtsEngine::mixKeepingPower(float** blocks, long B, float start, float span, bool first, bool towardsDry)
{
    // A fade between the dry input and the vocoder's output (in blocks). The two bring a tone out
    // at unrelated phases once the stretch or the key is not 1 (the dry input is read at the
    // block's pace, the vocoder at the stretch's): mixed half and half, a tone half a cycle apart
    // from itself cancels (-7 dB over 2.5 ms at key +3). The mix is lifted to the power the two
    // have at that point of the fade, (1 - w) dry + w vocoder, measured over parts of the block;
    // the powers are interpolated from the part before, so the lift moves smoothly. Sounds that
    // add in phase need no lift; it stops at 4 (12 dB). Where the fade ends on the dry input the
    // lift there is exactly 1, so the input comes out untouched.
    // Each channel gets a lift of its own: channels that differ cancel at different points of the
    // fade, and one lift for both filled one channel's hole by raising the other. The powers are
    // measured over parts of the block of kLiftWindow frames: two renderings a few semitones (or
    // a tempo edit) apart beat at 80-90 Hz, faster than a whole block, and the lift has to
    // follow the beat rather than its average.
    const long kLiftWindow = 256;
    for (long ch = 0; ch < m_channels; ++ch) {
        float* x = blocks[ch];
        const float* dry = m_dryPtr[static_cast<size_t>(ch)];
        std::array<double, 3>& before = m_fadePower[static_cast<size_t>(ch)];
        for (long from = 0; from < B; from += kLiftWindow) {
            const long to = std::min(B, from + kLiftWindow), n = to - from;
            double power[3] = {0.0, 0.0, 0.0}; // dry, vocoder, cross
            for (long i = from; i < to; ++i) {
                power[0] += static_cast<double>(dry[i]) * dry[i];
                power[1] += static_cast<double>(x[i]) * x[i];
                power[2] += static_cast<double>(dry[i]) * x[i];
            }
            if (first && from == 0)
                std::copy(power, power + 3, before.begin());
            const double scale = static_cast<double>(kLiftWindow) / static_cast<double>(n);
            for (double& p : power)
                p *= scale;
            const double floor = 1e-9 * static_cast<double>(kLiftWindow);
            for (long i = from; i < to; ++i) {
                const float ramp = std::min((static_cast<float>(i) + start) / span, 1.0f);
                const float w = towardsDry ? 1.0f - ramp : ramp;
                const double u = (static_cast<double>(i - from) + 0.5) / static_cast<double>(n);
                const double d = (1.0 - u) * before[0] + u * power[0];
                const double v = (1.0 - u) * before[1] + u * power[1];
                const double c = (1.0 - u) * before[2] + u * power[2];
                float g = 1.0f;
                if (d > floor && v > floor) {
                    const double wd = 1.0 - static_cast<double>(w), wv = static_cast<double>(w);
                    const double mixed = wd * wd * d + wv * wv * v + 2.0 * wd * wv * c;
                    const double wanted = wd * d + wv * v;
                    g = mixed <= wanted / 16.0 ? 4.0f : static_cast<float>(std::max(1.0, std::sqrt(wanted / mixed)));
                }
                x[i] = g * (1.0f - w) * dry[i] + g * w * x[i];
            }
            std::copy(power, power + 3, before.begin());
        }
    }
}
