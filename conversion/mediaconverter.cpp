// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/mediaconverter.h"

#include "conversion/audiowavsink.h"
#include "conversion/cmpeg1writer.h"
#include "conversion/ffsource.h"

#include <QDebug>
#include <QThread>

#include <atomic>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// One hook serves every converter in the process. It is atomic because a converting thread may
// read it while another thread sets it.
std::atomic<MediaConverter::CancelPointHook> g_cancelPointHook {nullptr};

} // namespace

bool MediaConverter::interruptionRequested()
{
    QThread* thread = QThread::currentThread();
    return thread && thread->isInterruptionRequested();
}

bool MediaConverter::interruptionRequested(const QThread* owner)
{
    return owner && owner->isInterruptionRequested();
}

void MediaConverter::setCancelPointHook(CancelPointHook hook)
{
    g_cancelPointHook.store(hook);
}

bool MediaConverter::cancelled()
{
    // The pointer is loaded once, so a reset to null on another thread cannot fall between the
    // test and the call. The hook runs before the stop request is read, so a stop requested from
    // inside it takes effect at this same cancel point.
    if (const CancelPointHook hook = g_cancelPointHook.load())
        hook(m_openedPath);
    if (!interruptionRequested())
        return false;
    m_errorText = QStringLiteral("The conversion of %1 was cancelled").arg(m_openedPath);
    return true;
}

MediaConverter::MediaConverter(QObject* parent)
    : QObject(parent)
    , m_packet(av_packet_alloc())
{ }

MediaConverter::~MediaConverter() = default;

void MediaConverter::close()
{
    // The decoders first, then the format context they read from.
    m_videoDecoder.reset();
    m_audioDecoder.reset();
    m_source.reset();
    m_decodedFrame.reset();
    m_audioSink.reset();
    m_videoStream = m_audioStream = nullptr;
    m_keptPath.clear();
}

void MediaConverter::keepSourceOpen()
{
    // close() would free m_source and clear m_keptPath, so the source is moved out first and the
    // path is recorded only afterwards. The decoders still go while the source is alive.
    const QString path = m_openedPath;
    std::unique_ptr<FfSource> source = std::move(m_source);
    close();
    m_source = std::move(source);
    if (m_source)
        m_keptPath = path;
}

bool MediaConverter::openSource(const QString& path)
{
    // The kept source must leave m_source before close() frees it. An empty m_keptPath means the
    // source was not set aside by keepSourceOpen, so the file is opened afresh even when the path
    // is the same.
    std::unique_ptr<FfSource> kept;
    if (m_source && !m_keptPath.isEmpty() && m_keptPath == path)
        kept = std::move(m_source);
    close();
    m_videoStreamIndex = m_audioStreamIndex = -1;
    m_progressFactor = m_lastProgress = 0;
    m_progressFirstDts = 0;
    m_openedPath = path;
    if (kept) {
        m_source = std::move(kept);
        return true;
    }
    m_source = std::make_unique<FfSource>();
    if (m_source->open(path, &m_errorText))
        return true;
    close();
    return false;
}

int MediaConverter::openDecoder(
    AVMediaType type, ff::CodecContextPtr* decoder, int* streamIndex, QString* message, const char* decoderName,
    int threads)
{
    // FfSource::openDecoder works on a plain pointer, so the holder gives up ownership for the
    // call and takes back whatever pointer is left, on failure too.
    AVCodecContext* raw = decoder->release();
    const int ret = m_source->openDecoder(type, &raw, streamIndex, message, decoderName, threads);
    decoder->reset(raw);
    return ret;
}

bool MediaConverter::allocateFrame()
{
    m_decodedFrame.reset(av_frame_alloc());
    if (m_decodedFrame)
        return true;
    m_errorText = QStringLiteral("Could not allocate frame\n");
    close();
    return false;
}

void MediaConverter::setProgressSpan(int64_t first, int64_t span, double share)
{
    m_progressFirstDts = first;
    m_progressShare = share;
    // A span of 2000 with a share of 0.5 gives 0.00025 per time unit. A span of zero or less gives
    // 0, which turns reportProgress off.
    m_progressFactor = span > 0 ? share / double(span) : 0;
}

void MediaConverter::reportProgress(int64_t time, double offset)
{
    if (m_progressFactor <= 0)
        return;
    // With that factor and a first time of 1000, time 1800 gives 0.2, time 5000 is held at the
    // share of 0.5, and a time before the first gives 0.
    const double p = qBound(0.0, double(time - m_progressFirstDts) * m_progressFactor, m_progressShare);
    if (p - m_lastProgress > 0.01) {
        emit sigPercentDone(float(offset + p));
        m_lastProgress = p;
    }
}

bool MediaConverter::finishPair(CMpeg1Writer* writer, bool gotPictures, const QString& srcPath)
{
    const bool gotSomething = gotPictures || (m_audioSink && m_audioSink->samplesWritten() > 0);
    // Both files are completed whatever happens to the other; the first write failure is the
    // reason given. A pair the disk could not take is not handed on.
    QString writeError;
    if (m_videoStream && !writer->closeEncoder())
        writeError = writer->errorText();
    // finish() stands first in the condition so that the sound file is completed even after a
    // video error; the isEmpty() test only protects the earlier message.
    if (m_audioSink && !m_audioSink->finish() && writeError.isEmpty())
        writeError = m_audioSink->errorText();
    if (!writeError.isEmpty()) {
        m_errorText = writeError;
        return false;
    }
    qDebug() << "Demuxing succeeded.\n";
    if (!gotSomething)
        m_errorText = QStringLiteral("Nothing could be decoded from %1").arg(srcPath);
    return gotSomething;
}

bool MediaConverter::writeFailed(const CMpeg1Writer* writer) const
{
    // A null writer is accepted, and then the audio sink alone decides.
    return (writer && writer->writeFailed()) || (m_audioSink && m_audioSink->writeFailed());
}
