// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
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
};
// What ffprobe finds in the first video stream of a file, counting every decodable picture.
VideoProbe probeVideo(const QString& path);

// Picture n of a video file as packed RGB24 (empty when it cannot be decoded).
QByteArray pictureRgb(const QString& path, int n, int* width, int* height);

} // namespace tltest
