// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef KTS_H
#define KTS_H

/* KTS: real-time time stretching, pitch shifting and formant shifting of an audio stream, behind
 * opaque handles. Pull model: the caller asks for output frames with KtsProcess; the engine calls
 * the read callback given at creation, from inside that call and on its thread, whenever it needs
 * more input. The callback is never told a position: seek the source, then call KtsReset.
 *
 * Results are 0 for success and negative for errors (see KtsErrorToString). Diagnostics go to
 * standard output, prefixed "!!! KTS ERROR: " or "!!! KTS WARNING: ". Every function accepts a null
 * handle and returns quietly (0 where there is a result). A handle serves one thread at a time;
 * property calls must not overlap a processing call on the same handle.
 *
 * Timing: the output is the input delayed by 16 frames (half the pitch resampler's kernel); when
 * the input ends, the output goes on for time factor x the frames the engine had asked for but not
 * received (its read-ahead, kept as silence): 0.05 - 0.35 s at 44.1 kHz. A raised pitch is applied to the
 * input as it is read, so a change of a raised pitch is heard once the input already read ahead has
 * been used (about 0.1 s later); KtsSettleFrames tells how to apply a change at once from a given
 * output frame. With the one-band layouts at factors 1/1 (time, pitch, formant,
 * no pitch correction) the input is handed out unchanged (still 16 frames late); changes into and
 * out of 1/1 cross-fade between the processed and the unchanged input. */

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Identifiers ---------------------------------------------------------------------------- */

/* Lambda: the band layout. Any other value gets the layout of kKtsLambda3. */
enum {
    kKtsLambdaPreview = 200,   /* one band, phase vocoder, FFT 4096 at 44.1 kHz ("HQ") */
    kKtsLambda1 = 201,         /* one band, FFT 2048 */
    kKtsLambda2 = 202,         /* three bands */
    kKtsLambda3 = 203,         /* four bands ("EHQ") */
    kKtsLambda4 = 204,         /* six bands */
    kKtsLambda5 = 205,         /* eleven bands */
    kKtsLambdaTranscribe = 206 /* the layout of kKtsLambda3 plus the transcribe processor */
};

/* Quality. Any other value gets the flags of kKtsQualityGood. */
enum { kKtsQualityPreview = 300, kKtsQualityGood = 301, kKtsQualityBetter = 302, kKtsQualityBest = 303 };

/* Properties (values are long double). */
enum {
    kKtsPropertyPitchFactor = 100,                        /* 0.1 .. 10, default 1 */
    kKtsPropertyTimeFactor = 101,                         /* duration factor 0.1 .. 10 (2 = twice as long), default 1 */
    kKtsPropertyFormantFactor = 102,                      /* 0.1 .. 10, default 1 */
    kKtsPropertyCompactSupport = 103,                     /* flag; off for kKtsLambdaPreview (always) and for the
                                                             band layouts at kKtsQualityBest (spectral bands, every
                                                             note of a chord in tune), on otherwise */
    kKtsPropertyCacheGranularity = 104,                   /* input read-ahead in cache units, 0 .. 4096, default 4096 */
    kKtsPropertyCacheMaxSizeFrames = 105,                 /* read-only */
    kKtsPropertyCacheFramesHeld = 106,                    /* read-only */
    kKtsPropertyUseConstantCpuPitchShift = 107,           /* flag, default off */
    kKtsPropertyDoPitchCorrection = 108,                  /* flag, default off; one-band layouts only */
    kKtsPropertyOutputGainDb = 109,                       /* -90 .. +24 dB, default 0 */
    kKtsPropertyPitchCorrectionBasicTuningHz = 400,       /* 400 .. 500, default 440 */
    kKtsPropertyPitchCorrectionSlurTime = 401,            /* 0 .. 20, default 0 */
    kKtsPropertyPitchCorrectionDoFormantCorrection = 500, /* flag, default off */
    kKtsPropertyPitchCorrectionTargetHz = 501             /* set: fixed target; get: detected pitch */
};

/* Result codes. */
enum {
    kKtsNoError = 0,
    kKtsParameterError = -1,
    kKtsInvalidCallbackError = -3,
    kKtsCacheError = -4,
    kKtsNotInitializedError = -5,
    kKtsMultipleInitializeError = -6,
    kKtsFeatureNotSupportedError = -7,
    kKtsCannotAllocateError = -108
};

/* ---- Read callbacks -------------------------------------------------------------------------- */

/* Planar: write up to `frames` frames into each of the channel buffers (they arrive zeroed) and
 * return the number delivered; fewer is allowed (the rest stays zero), below 1 means the input has
 * ended. Requests can be as large as the cache (65536 frames at 44.1 kHz). */
typedef long (*KtsReadCallback)(float** channels, long frames, void* userData);
/* Interleaved: the same into one buffer of frames x channels floats. */
typedef long (*KtsInterleavedReadCallback)(float* interleaved, long frames, void* userData);

/* ---- Handles ----------------------------------------------------------------------------------- */

/* 8000 <= sampleRate <= 96000, 1 or 2 channels, a non-null callback; null on failure. */
void* KtsCreate(long lambda, long quality, long channels, float sampleRate, KtsReadCallback read, void* userData);
void* KtsCreateInterleaved(
    long lambda, long quality, long channels, float sampleRate, KtsInterleavedReadCallback read, void* userData);
void KtsDestroy(void* handle);
/* clear = true also forgets the processing history (start-up fade from the dry input again). */
void KtsReset(bool clear, void* handle);
long KtsSetProperty(long id, void* handle, long double value);
long double KtsGetProperty(long id, void* handle);
/* Fills out[ch][0 .. frames-1] and returns frames. At the end of the input it returns the frames
 * still made in that call, then 0 on every later call. -1 for frames <= 0 or a null out. */
long KtsProcess(float** out, long frames, void* handle);
long KtsProcessInterleaved(float* out, long frames, void* handle);
/* Input frames consumed per processing block at the current pitch factor (time factor 1). A
 * block makes B frames before its pitch change (455 in HQ at 44.1 kHz) and takes B x r / pitch
 * input frames: a pitch factor above 1 in force when the engine starts taking input after a
 * reset is applied to the input as it is read (r = that factor, until the next reset), any
 * other pitch, and any change made later, by resampling the blocks from the next one on
 * (r = 1 when the input is not resampled). So 455 at pitch 2 from a reset, 228 at pitch 2
 * reached from 1 during playback. */
long KtsGetInputBufferSizeInFrames(void* handle);
/* Output frames after KtsReset until nothing of what the engine held before the reset is in the
 * output any more (the frames it overlap-adds, the fades of a reset or of leaving the unchanged
 * input), for the layout `lambda` at `sampleRate` with the pitch factor `pitchFactor` in force.
 * To apply a change from an exact output frame F at once: seek the source to the input frame of
 * F - settle frames, call KtsReset, and discard the first settle frames of output; what follows
 * is frame F as the new settings make it. 0 for a rate outside 8000 .. 96000 Hz or a factor that
 * is not a number. */
long KtsSettleFrames(long lambda, float sampleRate, long double pitchFactor);
/* Peak processing load (percent of real time) since creation or the previous call of this. */
float KtsPeakCpuUsagePercent(void* handle);
void KtsPrintSettings(void* handle);

/* ---- Without a handle ---------------------------------------------------------------------------- */

const char* KtsErrorToString(long code);
const char* KtsVersion(void);
long double KtsValidateStretchFactor(long double factor); /* clamped to 0.1 .. 10 */
void KtsStartClock(void);
long double KtsClockTimeSeconds(void);
/* Not supported: prints an error and does nothing else. */
void KtsSetProcessingBeganCallback(void* callback, void* userData, void* handle);
/* No effect; -7 when `mode` is non-zero, otherwise 0. */
long KtsSetTuningTable(const float* table, long count, long mode);

#ifdef __cplusplus
}
#endif

#include "kts_side.h"

#endif /* KTS_H */
