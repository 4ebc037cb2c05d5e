// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/mediaconverter.h"

class CMpeg1Writer;
class WavFileWriter;

// Splits an MPEG program file (video-CD ".dat", ".mpg") into a working pair without re-encoding:
// the MPEG video packets are copied as they are and indexed by the pictures decoded so far, the
// audio is decoded into the working audio file. Video that is not MPEG-1/2 is re-encoded through
// the general converter instead.
class SplitMpeg1 : public MediaConverter
{
    Q_OBJECT
public:
    explicit SplitMpeg1(QObject* parent = nullptr);

    // The thread's stop request (QThread::requestInterruption) is looked at once per packet:
    // the split then stops, removes what it wrote and returns false.
    bool split(const QString& srcPath, const QString& wavPath, const QString& mpgPath);

    // Pictures in the working video file made by the last split(); 0 when the source had no
    // picture that could be decoded (its video file is then of no use).
    int64_t picturesWritten() const { return m_picturesWritten; }

private:
    bool reencode(const QString& srcPath, const QString& wavPath, const QString& mpgPath);
    bool openVideo(const QString& mpgPath, QString* details);
    bool openAudio(const QString& wavPath, QString* details);

    int m_pictureCount = 0;
    int64_t m_picturesWritten = 0;
    CMpeg1Writer* m_mpegWriter = nullptr;
    WavFileWriter* m_wavWriter = nullptr;
};
