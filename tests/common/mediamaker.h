// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

// Test media made at run time: the ffmpeg command line for encoded files, small writers of our
// own for CD+G and MIDI, and readers of the working-pair formats for checking results.
namespace tltest {

// Runs "ffmpeg -hide_banner -loglevel error -nostdin -y <args>"; true when it ended with code 0.
bool runFfmpeg(const QStringList& args);

// A CD+G file of the given length: screen cleared at pack 0, a palette at pack 2, and in second
// s the 18 tiles of column 1 + s painted in colour 1 + s % 7, at packs 300 s + 10 .. 300 s + 27.
bool writeCdg(const QString& path, int seconds);
// A screen position lit in the CD+G file above after t seconds: column c (x = 6 c .. 6 c + 5).
inline int cdgColumnCentreX(int column)
{
    return 6 * column + 3;
}

// A format-0 MIDI file: 120 bpm piano playing 16 notes of half a second each (8 s).
bool writeMidi(const QString& path);

struct WavInfo
{
    bool valid = false; // chunk ids in place, PCM, 16-bit, fmt size 16
    int channels = 0;
    int sampleRate = 0;
    int byteRate = 0;
    int blockAlign = 0;
    int bits = 0;
    uint32_t riffSize = 0;
    uint32_t dataSize = 0;
    qint64 fileSize = 0;
    bool sizesMatch() const { return riffSize == fileSize - 8 && dataSize == fileSize - 44; }
    double seconds() const { return channels && sampleRate ? double(dataSize) / (2.0 * channels * sampleRate) : 0; }
};
WavInfo readWav(const QString& path);
// The 16-bit samples of a working audio file (from byte 44).
QVector<int16_t> readWavSamples(const QString& path);

struct IndexRecord
{
    uint32_t frameNumber = 0;
    int isKey = 0;
    uint32_t lastKeyFrame = 0;
    int64_t dts = 0;
    int32_t duration = 0;
};
struct IndexInfo
{
    bool valid = false; // 20 + 32 k bytes
    uint32_t frameCount = 0;
    int rateNum = 0, rateDen = 0, tbNum = 0, tbDen = 0;
    QVector<IndexRecord> records;
};
IndexInfo readIndex(const QString& path);

struct VideoProbe
{
    QString codec;
    int width = 0;
    int height = 0;
    int pictures = -1; // decoded pictures, -1 when ffprobe failed
    int64_t bitRate = 0; // the stream's bit rate as its container states it; 0 when none
};
// What ffprobe finds in the first video stream of a file, counting every decodable picture.
VideoProbe probeVideo(const QString& path);

// Picture n of a video file as packed RGB24 (empty when it cannot be decoded).
QByteArray pictureRgb(const QString& path, int n, int* width, int* height);

// A media file written through the FFmpeg libraries (no program needed). The container follows
// the file's extension: mp4, mov (MPEG-4 video, AAC), avi (MPEG-4 video, MP2), wmv (WMV 8,
// WMA 2), mkv (MPEG-4 video, MP2), webm (VP8, Vorbis), mpg and dat (MPEG-1 video, MP2 in an MPEG program stream).
struct AvMediaSpec
{
    double videoSeconds = 0; // 0: no video stream
    double audioSeconds = 0; // 0: no audio stream
    int fps = 25;
    int width = 160;
    int height = 120;
    // Video packets that decode to no picture at all (their bytes are zeros).
    bool undecodableVideo = false;
};
// Picture i of the video is flat grey with luma pictureLuma(i); the audio is a 440 Hz tone.
inline int pictureLuma(int i)
{
    return 40 + (i * 7) % 180;
}
// False with the reason in error when the file could not be written (or, for a kind whose
// encoder this FFmpeg lacks, when the encoder is missing: error then starts with "no encoder").
bool writeAvMedia(const QString& path, const AvMediaSpec& spec, QString* error);

// The mean luma of every picture the FFmpeg libraries decode from the first video stream of a
// file, in order; empty when the file has none or cannot be read.
QVector<double> pictureLumas(const QString& path);

// Holds a conversion at a cancel point: installed as the converters' cancel-point hook
// (MediaConverter::setCancelPointHook(&ConversionGate::hook)), it blocks the converting thread
// that reads the file given to hold() until release(). Other files pass freely.
class ConversionGate
{
public:
    static ConversionGate& instance()
    {
        static ConversionGate gate;
        return gate;
    }
    static void hook(const QString& source) { instance().arrive(source); }

    void hold(const QString& source)
    {
        QMutexLocker lock(&m_mutex);
        m_source = source;
        m_reached = false;
        m_open = false;
    }
    // Blocks the calling thread (without running its event loop) until the held conversion
    // waits at the gate; false when it did not within ms.
    bool waitUntilReached(int ms)
    {
        QMutexLocker lock(&m_mutex);
        QDeadlineTimer deadline(ms);
        while (!m_reached) {
            if (!m_cond.wait(&m_mutex, deadline))
                return m_reached;
        }
        return true;
    }
    bool reached()
    {
        QMutexLocker lock(&m_mutex);
        return m_reached;
    }
    // True while the held conversion is blocked at the gate.
    bool holding()
    {
        QMutexLocker lock(&m_mutex);
        return m_reached && !m_open;
    }
    void release()
    {
        QMutexLocker lock(&m_mutex);
        m_open = true;
        m_cond.wakeAll();
    }

private:
    void arrive(const QString& source)
    {
        QMutexLocker lock(&m_mutex);
        if (m_source.isEmpty() || source != m_source)
            return;
        m_reached = true;
        m_cond.wakeAll();
        while (!m_open)
            m_cond.wait(&m_mutex);
    }

    QMutex m_mutex;
    QWaitCondition m_cond;
    QString m_source;
    bool m_reached = false;
    bool m_open = true;
};

} // namespace tltest
