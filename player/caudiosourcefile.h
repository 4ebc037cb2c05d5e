// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <memory>

class QFile;
class CAudioFLTPConverter;

// How the time-stretch engine makes the sound: the EHQ layout (else HQ) and the formant
// preservation with the factor that follows the key (2^(-semitones/12) held within 0.5..2.0,
// and 2.0 for a key outside -24..+24). The player's engine owns them and hands them down.
struct TimeStretchSettings
{
    bool ehq = false;
    bool formantPreserved = false;
    double formantFactor = 1.0;

    // What the engine is given as its formant factor: the key's while preserved, else neutral.
    double appliedFormant() const { return formantPreserved ? formantFactor : 1.0; }
};

// Reads the working 16-bit WAV of the open song, feeds it to the time-stretch engine and hands
// out the stretched, pitch-shifted result as interleaved float frames. Also carries the audio
// shift and the channel swap. Not locked: one thread at a time (the playback tick or the export).
class CAudioSourceFile
{
public:
    static constexpr int kMaxFrames = 120000;
    static constexpr int kDataOffset = 44;

    CAudioSourceFile();
    explicit CAudioSourceFile(const TimeStretchSettings& settings);
    ~CAudioSourceFile();
    CAudioSourceFile(const CAudioSourceFile&) = delete;
    CAudioSourceFile& operator=(const CAudioSourceFile&) = delete;

    bool openAudioFile(const QString& path);
    void closeAudio();
    bool createKtsStream();

    static long ReadDataForPlayback(float** planes, long frames, void* user);
    long readDataForPlayback(float** planes, long frames);

    void setTimeFactor(float factor);
    void setPitchFactor(float factor);
    // Hands the formant factor the engine is given to it; what it is comes from setFormant.
    int changeFP();
    // Holds the formant preservation and factor; applied by the next changeFP (or a re-creation).
    void setFormant(bool preserved, double factor);
    // The engine forgets its cached input (and with clear its history) and reads on from the
    // file's current position.
    void reset(bool clear = true);
    // Holds the layout and, when the engine exists, makes it afresh in that layout with the
    // time, pitch and formant factors it had.
    void setEHQMode(bool ehq);
    const TimeStretchSettings& stretchSettings() const { return m_stretch; }

    // Up to n frames (at most kMaxFrames) of interleaved output; *out points into this object's
    // buffer, valid until the next call.
    int Process(float** out, int n);

    void aseek(quint64 sampleFrame);
    void shiftAudio(qint64 shiftFrames, quint64 sampleFrame);
    // While looping, the song's start follows its end in what the engine reads, with no break.
    void setLooping(bool looping) { m_looping = looping; }

    bool getAudioParams(int* bits, int* rate, int* channels) const;
    quint64 nrAudioSamples() const;
    void setChannelsInverted(bool inverted) { m_channelsInverted = inverted; }

    qint64 readPosition() const { return m_readPos; }
    qint64 shift() const { return m_shift; }
    void* ktsHandle() const { return m_hKts.get(); }

protected:
    QFile* file() const { return m_file.get(); }
    int channels() const { return m_channels; }

private:
    struct KtsDeleter
    {
        void operator()(void* handle) const;
    };

    std::unique_ptr<QFile> m_file;
    int m_channels = 0;
    int m_bits = 0;
    int m_rate = 0;
    int m_dataOffset = kDataOffset;
    // Both channels' output of the engine, kMaxFrames each; m_planes points at the two halves.
    std::unique_ptr<float[]> m_planeBuffer;
    float* m_planes[2] = {nullptr, nullptr};
    std::unique_ptr<float[]> m_outBuffer;
    QByteArray m_readBuffer;
    std::unique_ptr<CAudioFLTPConverter> m_converter;
    bool m_channelsInverted = false;
    bool m_looping = false;
    TimeStretchSettings m_stretch;
    qint64 m_readPos = 0;
    qint64 m_shift = 0;
    // Declared last so that it is destroyed first: the engine reads through this object's file.
    std::unique_ptr<void, KtsDeleter> m_hKts;
};
