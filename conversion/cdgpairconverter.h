// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"
#include "conversion/mediaconverter.h"

class CdgScreen;
class CMpeg1Writer;
class WavFileWriter;

// The shared work of the MP3+G and WMA+G converters: CD+G graphics rendered into a working video
// file of 30 pictures per second, then the music decoded into the working audio file. Progress
// runs 0 to 0.5 over the graphics and 0.5 to 1 over the music; the media details text grows over
// both calls.
//
// A song lasts as long as its longer stream: when the music of a pair outlasts its graphics, the
// video is made again holding the last picture to the music's end; when the graphics outlast the
// music, the audio is padded with silence to the video's end.
//
// Both steps stop when the converting thread is asked to (QThread::requestInterruption), once a
// packet and once a picture, and then remove what they wrote.
class CdgPairConverter : public MediaConverter
{
    Q_OBJECT
public:
    explicit CdgPairConverter(QObject* parent = nullptr);
    ~CdgPairConverter() override;

protected:
    enum class Style { Mp3, Wma };

    // True when at least one picture was encoded. The MP3 style pads the video to the end of the
    // CD+G stream; the WMA style ends it with the last picture. A CD+G file longer than a day of
    // packets, or larger than the free space beside mpgPath, is refused before anything is
    // written.
    bool renderGraphics(const QString& cdgPath, const QString& mpgPath, Style style);
    // Decodes the music; after renderGraphics on this converter, also evens out the two lengths.
    bool decodeMusic(const QString& audioPath, const QString& wavPath, Style style);

public:
    // A day of CD+G packets (300 a second of 24 bytes): a larger file is no song.
    static constexpr qint64 kMaxCdgBytes = qint64(300) * 24 * 86400;

private:
    bool openGraphics(const QString& cdgPath, const QString& mpgPath, Style style);
    void closeSource();
    // A picture of the stream at its time; changed false: the same as the one before.
    void onPicture(AVFrame* frame, bool changed = true);
    // Feeds the packs of a CD+G packet to the screen and shows a picture for each command pack.
    void onCdgPacket(const AVPacket* packet);
    void walkTicks(double lastTick);
    // Repeats the last picture until the video holds pictures pictures.
    void holdLastPicture(int64_t pictures);
    // The converting thread was asked to stop; remembered for the rest of the step.
    bool cancelRequested();
    bool checkCdgSize(const QString& cdgPath, const QString& mpgPath);

    ff::FramePtr m_yuvPicture;
    // CD+G graphics are drawn by a screen of our own into an indexed picture.
    std::unique_ptr<CdgScreen> m_screen;
    ff::FramePtr m_screenPicture;
    ff::SwsContextPtr m_swsContext;
    double m_frameStep = 10;
    double m_nextFrameTime = 0;
    int64_t m_nextTick = 0;
    int64_t m_pictureCount = 0;
    double m_endTick = 0;
    CMpeg1Writer* m_mpegWriter = nullptr;
    WavFileWriter* m_wavWriter = nullptr;
    QString m_details;
    bool m_cancelled = false;
    int64_t m_holdPictures = 0; // the video runs at least this many pictures (0: no such need)
    // The graphics this converter rendered last, to make them again to the music's length.
    QString m_renderedCdg;
    QString m_renderedMpg;
    Style m_renderedStyle = Style::Mp3;
    int64_t m_renderedPictures = 0;
};
