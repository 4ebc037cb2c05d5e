// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

// What the player does beside the time-stretch engine when an edit is applied during playback.
// The output queue was filled with sound made with the old settings; it is dropped and the sound
// is made afresh from the sample frame being heard. Two things make that change clean:
//  - settleFrames(): how far before that frame the engine must start over (what it makes of that
//    lead-in is discarded) so that nothing it made with the old settings is left in the frames it
//    hands out from there on;
//  - the history of what was handed to the output: the first frames of the new sound fade over
//    from the old sound queued for the same frames, so the seam makes no click, and no frame is
//    repeated or left out.
// Frames are output-stream sample frames; samples are interleaved floats.
class KtsProcessing
{
public:
    KtsProcessing();
    ~KtsProcessing();

    // Sizes the history for the stream's channel count and rate (keeps it when they are the same).
    void setFormat(int channels, int rate);
    // Empties the history: the next frame handed out is `streamFrame`. With `takeOver`, the frames
    // handed out from `streamFrame` on fade over (for fadeFrames()) from what the history held for
    // them, as far as it held them; without, any fade still pending is dropped.
    void restart(uint64_t streamFrame, bool takeOver);
    // The same, where the new sound's frames are counted on another timeline than the old one's
    // (a tempo change rescales it, a seek moves it): the frames handed out from `streamFrame` on
    // fade over from the old sound the history held from `heardFrame` on, the frame at which the
    // old sound stops being heard.
    void restartFrom(uint64_t heardFrame, uint64_t streamFrame);
    // Empties the history like restart(); the frames handed out from `streamFrame` on fade in from
    // silence (the sound before them faded out, or there was none).
    void restartFromSilence(uint64_t streamFrame);
    // Counts the frames `frames` lower from here on (the history stays valid): a loop's next pass
    // is counted from the song's start again once it is heard.
    void rebase(uint64_t frames);
    // The frame the next frame handed out is.
    uint64_t nextFrame() const { return m_end; }
    // Ends the sound: from `heardFrame` on, what the history held for it faded out over
    // fadeFrames(), into `out` (interleaved; fewer frames when the history held less). Returns the
    // frame count. The history is left as it was.
    int fadeOut(uint64_t heardFrame, std::vector<float>& out) const;
    // The frames about to be handed out: returns them with the pending fade applied (a copy kept
    // here, valid until the next call) or `data` itself when no fade is pending.
    const float* prepare(const float* data, int frames);
    // Records `frames` frames just handed to the output.
    void handedOut(const float* data, int frames);

    // Frames still to fade over; the fade's full length in frames (10 ms).
    int fadePending() const { return m_fadeCount - m_fadeAt; }
    int fadeFrames() const { return m_rate / 100; }

    // The lead-in the engine needs before a frame at which it starts over, in output-stream frames,
    // for the HQ or EHQ layout at `rate` with the key (semitones) in force.
    static uint64_t settleFrames(bool ehq, int rate, float key);

private:
    // Copies up to `most` frames the history holds from `from` on into `out`; the count.
    int copyHeld(uint64_t from, int most, std::vector<float>& out) const;
    // Fills m_from with the old sound from `heardFrame` on (or keeps it, see the definition); the
    // frame count. Then the fade of `held` frames starts, and the history, at `streamFrame`.
    int takeOverFrom(uint64_t heardFrame);
    void startFade(int held, uint64_t streamFrame);
    // The powers of the old and the new sound over the first `frames` frames of the fade, and
    // their cross power, per channel; the gain that keeps the mix at frame `at` of the fade at the
    // power the two have there in `channel` at weight w.
    void measureSeam(int frames);
    double seamGain(int at, double w, int channel) const;
    // The new sound's share at frame `at` of a fade that starts `delay` frames late.
    double fadeWeight(int at, int delay) const;

    int m_channels = 0;
    int m_rate = 0;
    std::vector<float> m_ring; // capacity frames x channels
    int64_t m_capacity = 0;
    uint64_t m_end = 0;  // the frame after the newest one held
    uint64_t m_shift = 0; // frame f lies at ((f + m_shift) % capacity) * channels
    int64_t m_count = 0; // frames held, the newest m_count before m_end
    std::vector<float> m_from; // the old sound the new one fades over from
    int m_fadeCount = 0;
    int m_held = 0;  // frames of the old sound in m_from
    int m_delay = 0; // frames the old sound plays on whole before the fade (see measureSeam)
    int m_fadeAt = 0;
    uint64_t m_fadeStart = 0; // the frame the last restart began at, when m_fromKept
    bool m_fromKept = false;   // m_from holds the sound the last restart faded over from
    int m_measured = 0;              // frames of the fade measureSeam() measured
    std::vector<double> m_seamSums; // their running sums of old², new², old·new, 3 per channel a frame
    std::vector<double> m_shares;   // the fade's weight products w(1 - w), a frame each
    std::vector<float> m_faded;
};
