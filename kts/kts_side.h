// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/*
 * The time-stretch library's push-model and monophonic interfaces, beside the pull-model engine:
 *
 *  - Fx:     blocks of 16-bit (or float) audio go in with a time factor and a pitch factor and the
 *            transformed block comes out at once; a peak-locked frequency-domain pitch shifter per
 *            channel followed by a polyphase rate change.
 *  - iKts:   slows audio down by a whole-number factor k; every input frame yields k output
 *            frames with the pitch kept.
 *  - Retune: a monophonic pitch corrector that snaps one voice to the nearest allowed key of a
 *            tuning (or to a fixed target) by re-spacing pitch-synchronous grains.
 *
 * Handles are opaque; a null handle makes every function do nothing and return 0 (or the stated
 * neutral value). Diagnostics go to standard output, one line each, prefixed "!!! KTS ERROR: " or
 * "!!! KTS WARNING: ". None of these functions allocate memory once the handle exists, except the
 * key-list setters of Retune. A handle serves one thread at a time.
 *
 * Factors (time, pitch) are durations and frequency ratios: time 2 = twice as long, pitch 2 = one
 * octave up. Float samples are full scale at +-1.0 and saturate at the 16-bit limits.
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Fx push interface ------------------------------------------------------------------- */

/* quality: 300..303 (hop divisor and resampler size); channels 1 or 2; rate 8000..96000 Hz. */
void* KtsFxCreate(long quality, long channels, float sampleRate);
void KtsFxDestroy(void* fx);
/* clear = false restarts the rotation clocks only; clear = true also empties every buffer. */
void KtsFxReset(bool clear, void* fx);

/*
 * Each process form returns the output frames written per channel (0 on bad arguments, a zero or
 * negative frame count, non-finite factors, or in-place use with a time factor other than 1).
 * Time and pitch are clamped to 0.1..10. The output must hold
 * KtsFxMaxOutputBufferFramesRequired(frames, time) frames per channel.
 * KtsFxProcess builds the shifted signal in place in the caller's input buffers; the other forms
 * leave their input unchanged.
 */
long KtsFxProcess(int16_t** in, int16_t** out, long frames, void* fx, long double time, long double pitch);
long KtsFxProcessInterleaved(
    const int16_t* in, int16_t* out, long frames, void* fx, long double time, long double pitch);
long KtsFxProcessFloat(float** in, float** out, long frames, void* fx, long double time, long double pitch);
long KtsFxProcessFloatInterleaved(
    const float* in, float* out, long frames, void* fx, long double time, long double pitch);
/* Frames of delay through the shifter at this rate (its FFT size). */
long KtsFxLatencyFrames(float sampleRate);
long KtsFxMaxOutputBufferFramesRequired(long frames, long double time);
/* Frames the next process call with these arguments will return; changes no audio state. */
long KtsFxOutputBufferFramesRequiredNextCall(long frames, void* fx, long double time, long double pitch);

/* ---- iKts integer-factor stretch --------------------------------------------------------- */

/* setting is kept for the caller and not used; maxFactor >= 1 (capped so the hop stays at least
 * one frame); channels 1 or 2; rate 8000..96000 Hz. */
void* iKtsCreate(int setting, long maxFactor, long channels, float sampleRate);
void iKtsDestroy(void* group);
void iKtsReset(bool clear, void* group);
/* factor k: below 1 counts as 1, above the maximum as the maximum. Each form writes frames * k
 * frames per channel and returns that number; 0 on bad arguments or in-place use with k != 1. */
long iKtsProcess(long factor, int16_t** in, int16_t** out, long frames, void* group);
long iKtsProcessInterleaved(long factor, const int16_t* in, int16_t* out, long frames, void* group);
long iKtsProcessFloat(long factor, float** in, float** out, long frames, void* group);
long iKtsProcessFloatInterleaved(long factor, const float* in, float* out, long frames, void* group);

/* ---- Retune monophonic pitch corrector --------------------------------------------------- */

/* quality 300/301/303 (others as 302); rate 8000..192000 Hz; referenceHz 0 means 440. */
void* KtsRetuneCreate(long quality, float sampleRate, float referenceHz);
void KtsRetuneDestroy(void* retune);
/* amount 0..100 %, tolerance 0..50 cents, zero-crossing limit 0..500, level threshold -100..100. */
void KtsRetuneSetProperties(
    void* retune, float amountPercent, float toleranceCents, float zeroCrossingLimit, float levelThreshold);
/* A fixed target pitch; 0 or below returns control to the key list. */
void KtsRetuneSetPitchHz(void* retune, float targetHz);
/* The pitch detected in the last block, 0 when it was unvoiced. */
float KtsRetuneGetPitchHz(void* retune);
/* Deprecated, has no effect: the reference tuning is given at creation. */
void KtsRetuneSetTuningReferenceHz(void* retune, float referenceHz);
/*
 * Keys of one octave in cents above its first key, 1..32 keys per octave; the lowest generated
 * key is key (keysPerOctave - keyOffset). Returns 0 when installed, 0 for a null table or a count
 * of 0 (nothing changes), -1 when refused (more than 32 keys, a negative count, an offset outside
 * 0..keysPerOctave, non-finite cents): the old keys stay.
 */
long KtsRetuneSetKeyList(const float* cents, long keysPerOctave, long keyOffset, void* retune);
/*
 * Deprecated: an explicit list of key frequencies in Hz. A negative count switches key correction
 * off. Returns 0, or -1 when a key is not finite or not above 0 (the old list stays).
 */
long KtsRetuneSetTuningTable(const float* keysHz, long count, void* retune);
long KtsRetuneGetKeyStatus(long key, void* retune);
void KtsRetuneSetKeyStatus(long key, bool allowed, void* retune);
uint64_t KtsRetuneGetAllowedKeysMask(void* retune);
void KtsRetuneSetAllowedKeysMask(uint64_t mask, void* retune);
/* The key closest to the detected pitch, -1 when there is none. */
long KtsRetuneGetClosestKey(bool useMask, void* retune);
/* Cents from the closest key to the detected pitch (positive when sharp), 0 when there is none. */
float KtsRetuneGetClosestKeyDetuneCent(bool useMask, void* retune);
void KtsRetunePrintInternalTuningTable(void* retune);
/* Empties the sample buffers; positions, filter state, settings and keys stay. */
void KtsRetuneReset(void* retune);
/* One output frame per input frame, delayed by KtsRetuneLatencyFrames; in == out is allowed.
 * Return the frames processed (0 for bad arguments). */
long KtsRetuneProcess(const int16_t* in, int16_t* out, long frames, void* retune);
long KtsRetuneProcessFloat(const float* in, float* out, long frames, void* retune);
long KtsRetuneLatencyFrames(float sampleRate);

#ifdef __cplusplus
}
#endif
