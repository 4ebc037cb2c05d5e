// SPDX-License-Identifier: GPL-3.0-or-later
/* Plain C client of the KTS interface: a 440 Hz sine, identical in both channels, stretched by 1.25
 * in both modes. Checks the output length against the input and the time factor, the pitch from
 * zero crossings, identical channels and the end-of-input results. */
#include "kts/kts.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

enum { RATE = 44100, NIN = 2 * RATE, REQ = 1024 };

typedef struct
{
    long pos;
    long pad;
} Source;

static long readSine(float** ch, long n, void* ud)
{
    Source* s = (Source*)ud;
    long k = 0;
    for (; k < n && s->pos + k < NIN; ++k)
        ch[0][k] = ch[1][k] = 0.5f * sinf(2.0f * 3.14159265f * 440.0f * (float)(s->pos + k) / RATE);
    s->pad += n - k; /* undelivered frames are kept as silent input */
    s->pos += k;
    return k;
}

static int runMode(long lambda)
{
    Source s = {0, 0};
    const long double T = 1.25L;
    void* h = KtsCreate(lambda, kKtsQualityBest, 2, RATE, readSine, &s);
    if (!h) {
        printf("FAIL %ld: no handle\n", lambda);
        return 1;
    }
    KtsSetProperty(kKtsPropertyTimeFactor, h, T);
    KtsReset(true, h);
    static float L[REQ], R[REQ];
    float* out[2] = {L, R};
    size_t cap = (size_t)(T * NIN) + 200000, n = 0;
    float* y = (float*)malloc(cap * sizeof *y);
    long r;
    int same = 1, partial = 0;
    while ((r = KtsProcess(out, REQ, h)) > 0) {
        if (r < REQ)
            ++partial;
        for (long i = 0; i < r; ++i) {
            same &= (L[i] == R[i]);
            if (n < cap)
                y[n++] = L[i];
        }
    }
    const int endStays = KtsProcess(out, REQ, h) == 0 && KtsProcess(out, REQ, h) == 0;
    /* T x the input length, within what the block geometry and the input cache allow at
     * 44.1 kHz: band window N0 = 4096, read-ahead R = 4096, output blocks of at most 1024 frames.
     * Up to two fetches at the end cache at most N0 + R zeros each, stretched like input; reads
     * shift by up to N0 / 2; the call that meets the end drops up to one request. */
    const double lowest = (double)T * (NIN - 4096 / 2) - REQ;
    const double highest = (double)T * (NIN + 2 * (4096 + 4096) + 4096 / 2) + 1024;
    long a = (long)(0.5 * RATE), b = (long)(2.0 * RATE), z = 0;
    double t0 = -1, t1 = 0;
    for (long i = a; i < b && i + 1 < (long)n; ++i)
        if (y[i] <= 0 && y[i + 1] > 0) {
            double t = i + y[i] / (y[i] - y[i + 1]);
            if (t0 < 0)
                t0 = t;
            t1 = t;
            ++z;
        }
    const double f = (z - 1) / ((t1 - t0) / RATE), cents = 1200 * log2(f / 440.0);
    const int ok = (double)n >= lowest && (double)n <= highest && fabs(cents) <= 1.0 && same && partial <= 1 && endStays;
    printf("%s lambda=%ld n=%zu expected %.0f..%.0f (silent frames read past the end %ld) f=%.4f cents=%.3f LR=%d "
           "partial=%d end=%d\n",
        ok ? "PASS" : "FAIL", lambda, n, lowest, highest, s.pad, f, cents, same, partial, endStays);
    free(y);
    KtsDestroy(h);
    return !ok;
}

int main(void)
{
    int failures = 0;
    failures += runMode(kKtsLambdaPreview);
    failures += runMode(kKtsLambda3);
    if (KtsCreate(kKtsLambda3, kKtsQualityBest, 3, RATE, readSine, NULL) != NULL)
        ++failures;
    /* The settle length: more than the longest frame (4096 at 44.1 kHz), twice that an octave down. */
    const long settle = KtsSettleFrames(kKtsLambda3, RATE, 1.0L);
    if (settle <= 4096 || KtsSettleFrames(kKtsLambda3, RATE, 0.5L) < 2 * settle - 1) {
        printf("settle frames %ld, an octave down %ld\n", settle, KtsSettleFrames(kKtsLambda3, RATE, 0.5L));
        ++failures;
    }
    return failures;
}
