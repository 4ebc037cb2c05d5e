// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"
#include "conversion/mediaconverter.h"

class CMpeg1Writer;
class WavFileWriter;

// The shared work of the MP3+G and WMA+G converters: CD+G graphics rendered into a working video
// file of 30 pictures per second, then the music decoded into the working audio file. Progress
// runs 0 to 0.5 over the graphics and 0.5 to 1 over the music; the media details text grows over
// both calls.
class CdgPairConverter : public MediaConverter
{
    Q_OBJECT
public:
    explicit CdgPairConverter(QObject* parent = nullptr);
    ~CdgPairConverter() override;

protected:
    enum class Style { Mp3, Wma };

    // True when at least one picture was encoded. The MP3 style pads the video to the end of the
    // CD+G stream; the WMA style ends it with the last picture.
    bool renderGraphics(const QString& cdgPath, const QString& mpgPath, Style style);
    bool decodeMusic(const QString& audioPath, const QString& wavPath, Style style);

private:
    bool openGraphics(const QString& cdgPath, const QString& mpgPath, Style style);
    void closeSource();
    void onPicture(AVFrame* frame);
    void walkTicks(double lastTick);

    ff::FramePtr m_yuvPicture;
    ff::SwsContextPtr m_swsContext;
    double m_frameStep = 10;
    double m_nextFrameTime = 0;
    int64_t m_nextTick = 0;
    int64_t m_pictureCount = 0;
    double m_endTick = 0;
    CMpeg1Writer* m_mpegWriter = nullptr;
    WavFileWriter* m_wavWriter = nullptr;
    QString m_details;
};
