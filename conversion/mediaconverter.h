// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

class AudioWavSink;
class CMpeg1Writer;
class FfSource;
class QThread;

// The shape every converter shares: a synchronous conversion on the calling thread that returns
// bool and leaves the reason of a failure in m_errorText, progress from 0 to 1 and the media
// details text through signals, and the decoding state of one source file.
class MediaConverter : public QObject
{
    Q_OBJECT
public:
    explicit MediaConverter(QObject* parent = nullptr);
    ~MediaConverter() override;

    // Frees the decoders, the source and the decoded frame.
    void close();

    // True when the thread running the conversion has been asked to stop
    // (QThread::requestInterruption): a superseded or abandoned conversion.
    static bool interruptionRequested();
    // The same for a helper thread of a conversion: whether owner, the thread that runs the
    // conversion and owns its stop request, has been asked to stop.
    static bool interruptionRequested(const QThread* owner);

    // A test's stand-in for slow work: when set, it is called on the converting thread at every
    // cancel point with the path of the source being read, before the stop request is looked
    // at. Null (the default) calls nothing.
    using CancelPointHook = void (*)(const QString& source);
    static void setCancelPointHook(CancelPointHook hook);

    QString m_errorText;

signals:
    void sigPercentDone(float percent);
    void sigDetailsReady(QString details);

protected:
    // A cancel point, reached once per packet read: true, with m_errorText set, when the
    // conversion must stop because its thread was asked to.
    bool cancelled();

    // Closes what was open and opens the file; false with m_errorText set when it cannot be read.
    // The source kept open by keepSourceOpen is taken as it is when it is that file.
    bool openSource(const QString& path);
    // Frees the decoders but keeps the source open, unread, for the next openSource of the same
    // file: a file looked at before its conversion is read and probed once. close() frees it.
    void keepSourceOpen();
    // Opens the source's decoder for the best stream of type into *decoder (see
    // FfSource::openDecoder); 0 on success, a negative error with the reason in message.
    int openDecoder(AVMediaType type, ff::CodecContextPtr* decoder, int* streamIndex, QString* message,
        const char* decoderName = nullptr, int threads = 1);
    // Allocates the decoded frame; false with m_errorText set (and everything closed) on failure.
    bool allocateFrame();
    // Ends the working files after demuxing; false with an error text when the source gave
    // neither pictures nor sound.
    // A failed write of either working file also fails it, with that file and reason.
    bool finishPair(CMpeg1Writer* writer, bool gotPictures, const QString& srcPath);
    // A write into the working video (of writer) or audio file failed: the demuxing loop stops.
    bool writeFailed(const CMpeg1Writer* writer) const;
    // Progress from the frames of one stream: first time stamp and the span it runs over.
    void setProgressSpan(int64_t first, int64_t span, double share);
    // Reports offset + the share of the span reached at time, when it grew by more than 0.01.
    void reportProgress(int64_t time, double offset);

    // The decoders are declared after the source so that they go first: a decoder is freed
    // before the format context it read from (close() keeps the same order).
    std::unique_ptr<FfSource> m_source;
    ff::CodecContextPtr m_videoDecoder;
    ff::CodecContextPtr m_audioDecoder;
    // Streams of the source's format context, not owned: null whenever the source is closed.
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    int m_videoStreamIndex = -1;
    int m_audioStreamIndex = -1;
    int m_width = 0;
    int m_height = 0;
    int m_pixelFormat = -1;
    ff::FramePtr m_decodedFrame;
    ff::PacketPtr m_packet;
    std::unique_ptr<AudioWavSink> m_audioSink;
    QString m_srcPath;
    // The file openSource opened: what the cancel-point hook is told.
    QString m_openedPath;
    // The file of the source keepSourceOpen kept (empty: none).
    QString m_keptPath;
    double m_progressFactor = 0;
    double m_progressShare = 1;
    double m_lastProgress = 0;
    int64_t m_progressFirstDts = 0;
};
