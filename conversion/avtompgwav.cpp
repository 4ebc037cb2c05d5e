// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/avtompgwav.h"

#include "conversion/audiowavsink.h"
#include "conversion/cmpeg1writer.h"
#include "conversion/cvideoframeconverter.h"
#include "conversion/ffsource.h"
#include "conversion/base/wavfilewriter.h"
#include "conversion/cffvideoindexfile.h"

#include <QDebug>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
}

namespace {

// Longest stretch, in seconds, that one source picture or the black end padding may fill: a
// wild time stamp in a damaged file must not turn into hours of repeated pictures. Holding the
// last picture to the end of the sound is bounded by the sound's length instead.
constexpr double kMaxGapSeconds = 60.0;

// The rate and channels of the silent working audio file of a source without sound.
constexpr int kSilentRate = 44100;
constexpr int kSilentChannels = 2;

// How many pictures may wait for the encoder, and sound packets for their thread, and the batch
// a sleeping side waits for. Enough to ride over the interleaving of the file's streams; each
// waiting picture holds a decoded picture, still in the shared cache when it is encoded.
constexpr size_t kPicturesWaiting = 8;
constexpr size_t kPictureBatch = 4;
constexpr size_t kPacketsWaiting = 256;
constexpr size_t kPacketBatch = 32;

// A bounded queue of owned FFmpeg objects from the reading thread to one helper thread. Each
// side sleeps for a batch, not for every item: a helper that found the queue empty sleeps until
// a batch has come, a reader that found it full until a batch has gone (every wake-up costs a
// system call and a cold cache).
template<typename Ptr> class HandOver
{
public:
    HandOver(size_t capacity, size_t batch)
        : m_capacity(capacity)
        , m_batch(std::clamp<size_t>(batch, 1, capacity))
    { }

    // Blocks while the queue is full. False, the item dropped, once the queue was closed.
    bool push(Ptr item)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_items.size() >= m_capacity)
            m_notFull.wait(lock, [this] { return m_closed || m_items.size() + m_batch <= m_capacity; });
        if (m_closed)
            return false;
        m_items.push_back(std::move(item));
        if (m_items.size() >= m_batch)
            m_notEmpty.notify_one();
        return true;
    }
    // Blocks while the queue is empty. Null when it was closed, or finished and emptied.
    Ptr pop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_items.empty())
            m_notEmpty.wait(lock, [this] { return m_closed || m_finished || m_items.size() >= m_batch; });
        if (m_closed || m_items.empty())
            return nullptr;
        Ptr item = std::move(m_items.front());
        m_items.pop_front();
        if (m_items.size() + m_batch <= m_capacity)
            m_notFull.notify_one();
        return item;
    }
    // No more items will come: pop() hands out what is left, then null.
    void finish()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_notEmpty.notify_all();
    }
    // Stop now, from either side: what waits is dropped, push and pop return at once.
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_items.clear();
        m_notEmpty.notify_all();
        m_notFull.notify_all();
    }
    bool closed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_notEmpty;
    std::deque<Ptr> m_items;
    const size_t m_capacity;
    const size_t m_batch;
    bool m_finished = false;
    bool m_closed = false;
};

} // namespace

// The helper threads of one conversion and what is handed to them. Whatever way convert ends,
// the destructor stops both threads and joins them.
struct AvToMpgWav::Workers
{
    HandOver<ff::FramePtr> pictures {kPicturesWaiting, kPictureBatch};
    HandOver<ff::PacketPtr> sound {kPacketsWaiting, kPacketBatch};
    ff::FramePtr soundFrame;
    std::thread encoder;
    std::thread soundThread;

    ~Workers() { stop(); }

    // Lets the sound thread finish the packets it has, drain its decoder and end.
    void finishSound()
    {
        sound.finish();
        if (soundThread.joinable())
            soundThread.join();
    }
    // Lets the encoder encode the pictures it has and end (the writer is closed afterwards).
    void finishPictures()
    {
        pictures.finish();
        if (encoder.joinable())
            encoder.join();
    }
    // Drops everything still waiting and joins both threads.
    void stop()
    {
        pictures.close();
        sound.close();
        if (encoder.joinable())
            encoder.join();
        if (soundThread.joinable())
            soundThread.join();
    }
};

// Buffers for decoded pictures with the strides of the MPEG-1 encoder's own pictures: it takes
// such a picture by reference, where it copies any other (1.4 MB for a 720p picture). The decoder
// calls getBuffer on its own threads; the pools are made beforehand and are thread-safe.
struct AvToMpgWav::DirectPictures
{
    int linesize[3] = {0, 0, 0};
    size_t planeSize[3] = {0, 0, 0};
    AVBufferPool* pools[3] = {nullptr, nullptr, nullptr};

    ~DirectPictures()
    {
        // Pictures still referenced keep their pool until they are released.
        for (AVBufferPool*& p : pools)
            av_buffer_pool_uninit(&p);
    }

    // Whether a picture of that size fits, laid out as the decoder wants it.
    bool fits(AVCodecContext* decoder, const AVFrame* f) const
    {
        if (f->format != AV_PIX_FMT_YUV420P || f->width <= 0 || f->height <= 0)
            return false;
        int w = f->width;
        int h = f->height;
        int align[AV_NUM_DATA_POINTERS];
        avcodec_align_dimensions2(decoder, &w, &h, align);
        const int rows[3] = {h, (h + 1) / 2, (h + 1) / 2};
        const int bytes[3] = {w, (w + 1) / 2, (w + 1) / 2};
        for (int i = 0; i < 3; ++i) {
            if (linesize[i] < bytes[i] || align[i] <= 0 || linesize[i] % align[i] != 0
                || size_t(linesize[i]) * size_t(rows[i]) > planeSize[i])
                return false;
        }
        return true;
    }

    static int getBuffer(AVCodecContext* decoder, AVFrame* f, int flags)
    {
        const auto* d = static_cast<const DirectPictures*>(decoder->opaque);
        if (!d || !d->fits(decoder, f))
            return avcodec_default_get_buffer2(decoder, f, flags);
        for (int i = 0; i < 3; ++i) {
            f->buf[i] = av_buffer_pool_get(d->pools[i]);
            if (!f->buf[i]) {
                for (int j = 0; j < i; ++j)
                    av_buffer_unref(&f->buf[j]);
                return AVERROR(ENOMEM);
            }
            f->data[i] = f->buf[i]->data;
            f->linesize[i] = d->linesize[i];
        }
        f->extended_data = f->data;
        return 0;
    }
};

AvToMpgWav::AvToMpgWav(QObject* parent)
    : MediaConverter(parent)
    , m_mpegWriter(new CMpeg1Writer(this))
    , m_wavWriter(new WavFileWriter(this))
{ }

AvToMpgWav::~AvToMpgWav()
{
    close();
}

void AvToMpgWav::close()
{
    MediaConverter::close();
    m_directPictures.reset();
    m_videoConverter.reset();
    m_lastPicture.reset();
}

void AvToMpgWav::removeOutputs(const QString& wavPath, const QString& mpgPath)
{
    if (!wavPath.isEmpty())
        QFile::remove(wavPath);
    if (!mpgPath.isEmpty()) {
        QFile::remove(mpgPath);
        QFile::remove(CffVideoIndexFile::indexPathFor(mpgPath));
    }
}

bool AvToMpgWav::hasReadableFrameRate(const QString& srcPath)
{
    m_probedVideoStream = false;
    if (!openSource(srcPath))
        return false;
    QString message;
    bool result = false;
    m_probedVideoStream = false;
    if (openDecoder(AVMEDIA_TYPE_VIDEO, &m_videoDecoder, &m_videoStreamIndex, &message) == 0) {
        m_probedVideoStream = true;
        const AVRational r = m_source->stream(m_videoStreamIndex)->r_frame_rate;
        if (r.den >= 1) {
            const float fps = float(r.num) / float(r.den);
            result = fps > 0 && fps < 65;
        }
    }
    // The conversion of this file that follows reads it as it was opened here.
    keepSourceOpen();
    return result;
}

void AvToMpgWav::setProgressSource(const AVStream* st, int index)
{
    const int64_t span = m_source->span(st);
    if (span <= 0)
        return;
    m_progressStreamIndex = index;
    setProgressSpan(FfSource::startTime(st), span, 1.0);
}

bool AvToMpgWav::openVideo(const QString& srcPath, const QString& mpgPath, QString* details)
{
    // Decoding and encoding the pictures is nearly all the conversion's work, and for an HD H.264
    // source the decoding is close to half of it. The pictures are encoded on as many threads as
    // the machine has; decoded on two, the encoders waited for them, half of them idle. So the
    // decoder gets all but two of the machine's threads (at least two, at most four: each more
    // costs the decoder some time in all for less and less gain, and holds pictures of its own;
    // on 8 cores, six took 10 MB more at the peak of a 720p conversion and were no faster).
    const int decodingThreads = std::clamp(QThread::idealThreadCount() - 2, 2, 4);
    if (openDecoder(AVMEDIA_TYPE_VIDEO, &m_videoDecoder, &m_videoStreamIndex, &m_errorText, nullptr, decodingThreads)
        != 0) {
        m_videoStreamIndex = -1;
        return true; // the conversion goes on without pictures
    }
    if (m_videoDecoder->width <= 0 || m_videoDecoder->height <= 0) {
        // The pictures' size could not be read: none can be encoded, the song is its sound.
        qDebug().noquote() << "The video stream of" << srcPath << "has no readable picture size";
        m_videoDecoder.reset();
        m_videoStreamIndex = -1;
        return true;
    }
    m_videoStream = m_source->stream(m_videoStreamIndex);
    m_srcPath = srcPath;
    const int64_t bitRate = FfSource::encoderBitRate(m_videoStream);
    const AVRational r = m_videoStream->r_frame_rate;
    AVRational rate = r;
    const float fps = r.den > 0 ? float(r.num) / float(r.den) : 0.f;
    if (std::fabs(30.f - fps) < 0.5f)
        rate = AVRational {30, 1};
    const int whole = r.den > 0 ? r.num / r.den : 0;
    if (whole < 24)
        rate = AVRational {30, 1};
    // The encoder accepts only the MPEG-1 picture rates; the grid must run at the rate encoded.
    rate = CMpeg1Writer::legalFrameRate(rate);
    m_outputRate = av_q2d(rate);
    m_width = m_videoDecoder->width;
    m_height = m_videoDecoder->height;
    m_mpegWriter->setEncodingThreads(m_encodingThreads > 0 ? m_encodingThreads : std::max(1, QThread::idealThreadCount()));
    if (!m_mpegWriter->openMpeg1Encoder(mpgPath, m_width, m_height, rate.den, rate.num, bitRate)) {
        m_errorText = m_mpegWriter->errorText().isEmpty() ? QStringLiteral("Cannot open %1 for writing").arg(mpgPath)
                                                          : m_mpegWriter->errorText();
        m_mpegWriter->closeEncoder();
        return false;
    }
    m_pixelFormat = m_videoDecoder->pix_fmt;
    decodeForEncoder();
    // A format still unknown is learnt from each decoded picture (the converter scales any format
    // it is handed); a scaler must not be made for "no format".
    m_videoConverter = std::make_unique<CVideoFrameConverter>(
        m_pixelFormat == AV_PIX_FMT_NONE ? int(AV_PIX_FMT_YUV420P) : m_pixelFormat, m_width, m_height);
    setProgressSource(m_videoStream, m_videoStreamIndex);
    *details += QString::asprintf(" Video %d/%d %.1fFps %.1fKbps", m_width, m_height,
        r.den > 0 ? double(r.num) / r.den : 0.0, double(bitRate) / 1000.0);
    // Pictures go on a grid of the encoded rate, so the video keeps time with the audio whatever
    // the source's rate. The grid starts at the stream's start.
    m_frameRateMode = 0;
    const AVRational tb = m_videoStream->time_base;
    if (r.num > 0 && r.den > 0 && tb.num > 0 && tb.den > 0) {
        m_frameStep = double(tb.den) / (double(tb.num) * m_outputRate);
        m_nextFrameTime = double(FfSource::startTime(m_videoStream));
        m_gridEnd = m_videoStream->duration > 0 ? m_nextFrameTime + double(m_videoStream->duration) : 0;
        m_frameRateMode = 2;
    }
    return true;
}

void AvToMpgWav::decodeForEncoder()
{
    m_directPictures.reset();
    const int stride = m_mpegWriter->directLinesize(0);
    const int chroma = m_mpegWriter->directLinesize(1);
    // Only a decoder that makes its pictures through get_buffer2 may be given one.
    if (stride <= 0 || chroma <= 0 || !(m_videoDecoder->codec->capabilities & AV_CODEC_CAP_DR1))
        return;
    auto d = std::make_unique<DirectPictures>();
    // Room for the rows the decoder adds below the picture (a coded height rounded up to whole
    // macroblock rows and more); a larger picture gets the decoder's own buffer.
    int w = m_width;
    int h = m_height + 64;
    int align[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(m_videoDecoder.get(), &w, &h, align);
    // As the default allocator: some bytes past the end for the decoders' wide reads.
    constexpr size_t kPadding = 16 + 64 - 1;
    const int strides[3] = {stride, chroma, chroma};
    const int rows[3] = {h, (h + 1) / 2, (h + 1) / 2};
    for (int i = 0; i < 3; ++i) {
        d->linesize[i] = strides[i];
        d->planeSize[i] = size_t(strides[i]) * size_t(rows[i]);
        d->pools[i] = av_buffer_pool_init(d->planeSize[i] + kPadding, nullptr);
        if (!d->pools[i])
            return;
    }
    m_videoDecoder->opaque = d.get();
    m_videoDecoder->get_buffer2 = &DirectPictures::getBuffer;
    m_directPictures = std::move(d);
}

bool AvToMpgWav::openAudio(const QString& wavPath, QString* details)
{
    if (openDecoder(AVMEDIA_TYPE_AUDIO, &m_audioDecoder, &m_audioStreamIndex, &m_errorText) != 0) {
        m_audioStreamIndex = -1;
        return true;
    }
    m_audioStream = m_source->stream(m_audioStreamIndex);
    m_sampleFormat = m_audioDecoder->sample_fmt;
    m_audioSink = std::make_unique<AudioWavSink>(m_wavWriter);
    if (!m_audioSink->begin(m_audioDecoder.get(), wavPath, true)) {
        m_errorText = m_audioSink->errorText();
        if (m_videoStream)
            m_mpegWriter->closeEncoder();
        return false;
    }
    if (m_audioStream->duration > 0 || m_progressStreamIndex < 0)
        setProgressSource(m_audioStream, m_audioStreamIndex);
    *details += audioDetails(m_audioDecoder.get(), sampleFormatBits(m_sampleFormat, 32));
    return true;
}

bool AvToMpgWav::convert(const QString& srcPath, const QString& wavPath, const QString& mpgPath)
{
    m_errorText.clear();
    m_progressStreamIndex = -1;
    m_sampleFormat = -1;
    m_outputPictures = 0;
    m_frameRateMode = 0;
    QString details;
    if (!openSource(srcPath))
        return false;
    if ((!mpgPath.isEmpty() && !openVideo(srcPath, mpgPath, &details))
        || (!wavPath.isEmpty() && !openAudio(wavPath, &details))) {
        close();
        return false;
    }
    if (!m_source->startDemuxing(srcPath, m_videoStream, m_audioStream, &m_errorText) || !allocateFrame()) {
        if (m_videoStream)
            m_mpegWriter->closeEncoder();
        close();
        return false;
    }
    emit sigDetailsReady(details);
    m_videoFrameCount = 0;

    // The thread running this conversion owns the stop request the helper threads look at.
    const QThread* owner = QThread::currentThread();
    Workers workers;
    QString startError;
    if (m_audioStream) {
        workers.soundFrame.reset(av_frame_alloc());
        if (!workers.soundFrame)
            startError = QStringLiteral("Could not allocate frame\n");
    }
    if (startError.isEmpty()) {
        try {
            if (m_audioStream)
                workers.soundThread = std::thread([this, owner, &workers] { soundLoop(workers, owner); });
            if (m_videoStream)
                workers.encoder = std::thread([this, owner, &workers] { encodeLoop(workers, owner); });
        } catch (const std::system_error& e) {
            startError = QStringLiteral("Cannot start a conversion thread: %1").arg(QString::fromLocal8Bit(e.what()));
        }
    }
    if (!startError.isEmpty()) {
        workers.stop();
        qDebug().noquote() << startError;
        if (m_videoStream)
            m_mpegWriter->closeEncoder();
        if (m_audioSink)
            m_audioSink->finish();
        close();
        removeOutputs(wavPath, mpgPath);
        m_errorText = startError;
        return false;
    }
    m_workers = &workers;

    auto videoFrame = [this](AVFrame* f) { onVideoFrame(f); };
    bool stopped = false;
    while (!writeFailed(m_mpegWriter)) {
        if (cancelled()) {
            stopped = true;
            break;
        }
        if (!m_source->readPacket(m_packet.get()))
            break;
        if (m_videoStream && m_packet->stream_index == m_videoStreamIndex) {
            const int ret = FfSource::decode(m_videoDecoder.get(), m_packet.get(), m_decodedFrame.get(), videoFrame);
            if (ret < 0) {
                m_errorText = QStringLiteral("Error decoding video frame (%1)").arg(ret);
                qDebug().noquote() << m_errorText;
            }
        } else if (m_audioStream && m_packet->stream_index == m_audioStreamIndex) {
            const int64_t t = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
            ff::PacketPtr packet(av_packet_alloc());
            if (packet) {
                av_packet_move_ref(packet.get(), m_packet.get());
                // Refused only when the sound thread stopped on the request: the next cancel
                // point ends the loop.
                workers.sound.push(std::move(packet));
            }
            if (t != AV_NOPTS_VALUE && m_progressStreamIndex == m_audioStreamIndex)
                reportProgress(t, 0.0);
        }
        av_packet_unref(m_packet.get());
    }
    if (!stopped) {
        // Every decoder may still hold frames back: drain each, not only the first stream's.
        if (m_videoStream && !writeFailed(m_mpegWriter))
            FfSource::decode(m_videoDecoder.get(), nullptr, m_decodedFrame.get(), videoFrame);
        // How long the pictures run depends on the sound's length: the sound is completed first.
        workers.finishSound();
        if (workers.sound.closed()) {
            // The sound thread stopped on the request: said like at any cancel point.
            cancelled();
            stopped = true;
        } else if (!writeFailed(m_mpegWriter)) {
            padToEnd();
            stopped = !matchLengths(wavPath);
        }
    }
    if (!stopped) {
        workers.finishPictures();
        if (workers.pictures.closed()) {
            // The encoder stopped on the request.
            cancelled();
            stopped = true;
        }
    }
    workers.stop();
    m_workers = nullptr;
    if (stopped) {
        const QString reason = m_errorText;
        if (m_videoStream) {
            // The files are removed: the pictures still being encoded need not be waited for.
            m_mpegWriter->abandonPictures();
            m_mpegWriter->closeEncoder();
        }
        if (m_audioSink)
            m_audioSink->finish();
        close();
        removeOutputs(wavPath, mpgPath);
        m_errorText = reason;
        return false;
    }

    const bool ok = finishPair(m_mpegWriter, m_outputPictures > 0, srcPath);
    close();
    return ok;
}

void AvToMpgWav::encodeLoop(Workers& workers, const QThread* owner)
{
    while (ff::FramePtr picture = workers.pictures.pop()) {
        if (interruptionRequested(owner)) {
            workers.pictures.close();
            return;
        }
        m_mpegWriter->encodeYUVData(picture.get());
    }
}

void AvToMpgWav::soundLoop(Workers& workers, const QThread* owner)
{
    AVFrame* frame = workers.soundFrame.get();
    auto onFrame = [this](AVFrame* f) { onAudioFrame(f); };
    while (ff::PacketPtr packet = workers.sound.pop()) {
        if (interruptionRequested(owner)) {
            workers.sound.close();
            return;
        }
        const int ret = FfSource::decode(m_audioDecoder.get(), packet.get(), frame, onFrame);
        if (ret < 0)
            qDebug() << "Error decoding audio frame (" << ret << ")\n";
    }
    if (!workers.sound.closed() && !m_audioSink->writeFailed())
        FfSource::decode(m_audioDecoder.get(), nullptr, frame, onFrame);
}

bool AvToMpgWav::matchLengths(const QString& wavPath)
{
    const bool pictures = m_videoStream && m_outputPictures > 0 && m_outputRate > 0;
    if (pictures && m_audioSink && m_audioSink->sampleRate() > 0 && m_lastPicture) {
        // Hold the last picture until the sound ends: whole pictures covering every sample.
        const double soundSeconds = double(m_audioSink->samplesWritten()) / m_audioSink->sampleRate();
        const int64_t target = int64_t(std::ceil(soundSeconds * m_outputRate - 1e-6));
        while (m_outputPictures < target && !m_mpegWriter->writeFailed()) {
            if (cancelled())
                return false;
            pushPicture(m_lastPicture.get());
        }
    }
    if (!pictures || wavPath.isEmpty() || writeFailed(m_mpegWriter))
        return true;
    if (!m_audioSink) {
        // No sound at all: the song's sound is silence as long as its pictures.
        m_audioSink = std::make_unique<AudioWavSink>(m_wavWriter);
        if (!m_audioSink->beginSilent(wavPath, kSilentChannels, kSilentRate))
            return true; // finishPair reports the file that could not be made
    }
    // The grid's rounding and the black end picture may outlast the sound by a picture or two;
    // only pictures that run on past that get silence under them.
    const int rate = m_audioSink->sampleRate();
    const int64_t wanted = int64_t(std::llround(double(m_outputPictures) * rate / m_outputRate));
    const int64_t slack = m_audioSink->samplesWritten() > 0 ? int64_t(std::ceil(2.0 * rate / m_outputRate)) : 0;
    if (wanted > m_audioSink->samplesWritten() + slack)
        m_audioSink->writeSilence(wanted - m_audioSink->samplesWritten());
    return true;
}

void AvToMpgWav::encodeOnGrid(AVFrame* picture, double until)
{
    // Never fill more than a bounded stretch from one picture.
    const double limit = m_nextFrameTime + kMaxGapSeconds * m_outputRate * m_frameStep;
    if (until > limit)
        until = limit;
    while (m_nextFrameTime <= until && !m_mpegWriter->writeFailed()) {
        pushPicture(picture);
        m_nextFrameTime += m_frameStep;
    }
}

void AvToMpgWav::pushPicture(const AVFrame* picture)
{
    // A new reference, not a copy: the encoder reads the picture while the next one is decoded.
    // Whoever makes the next picture in a buffer still referenced gets a fresh buffer instead.
    ff::FramePtr ref(av_frame_clone(picture));
    if (!ref) {
        qDebug() << "Could not allocate the video frame data";
        return;
    }
    ref->pts = m_outputPictures++;
    m_workers->pictures.push(std::move(ref));
}

void AvToMpgWav::keepAsLast(const AVFrame* picture)
{
    if (picture == m_lastPicture.get())
        return;
    // Pictures are never written once handed to the encoder, so a reference keeps this one.
    if (!m_lastPicture)
        m_lastPicture.reset(av_frame_alloc());
    else
        av_frame_unref(m_lastPicture.get());
    if (m_lastPicture && av_frame_ref(m_lastPicture.get(), picture) < 0)
        m_lastPicture.reset();
}

void AvToMpgWav::onVideoFrame(AVFrame* frame)
{
    const int64_t t = FfSource::frameTime(frame);
    AVFrame* picture = m_videoConverter ? m_videoConverter->convert(frame) : nullptr;
    if (picture) {
        if (m_frameRateMode == 2 && t != AV_NOPTS_VALUE) {
            double until = double(t);
            if (m_gridEnd > 0 && until > m_gridEnd)
                until = m_gridEnd;
            const int64_t before = m_outputPictures;
            encodeOnGrid(picture, until);
            if (m_outputPictures > before)
                keepAsLast(picture);
        } else {
            pushPicture(picture);
            m_nextFrameTime += m_frameStep;
            keepAsLast(picture);
        }
        ++m_videoFrameCount;
    }
    if (t != AV_NOPTS_VALUE && m_progressStreamIndex == m_videoStreamIndex)
        reportProgress(t, 0.0);
}

void AvToMpgWav::onAudioFrame(AVFrame* frame)
{
    // On the sound thread: progress is reported by the reading thread, from the packets.
    if (m_audioSink->writeFailed())
        return;
    m_audioSink->write(frame);
}

void AvToMpgWav::padToEnd()
{
    if (!m_videoStream || m_frameRateMode != 2 || m_gridEnd <= 0)
        return;
    // When the sound goes on past the video's declared end, the last picture is held instead
    // (matchLengths): no black between the pictures and the rest of the song.
    if (m_audioSink && m_audioSink->sampleRate() > 0 && m_lastPicture && m_frameStep > 0
        && m_gridEnd >= m_nextFrameTime) {
        const double soundSeconds = double(m_audioSink->samplesWritten()) / m_audioSink->sampleRate();
        const double gridPictures
            = double(m_outputPictures) + std::floor((m_gridEnd - m_nextFrameTime) / m_frameStep) + 1;
        if (soundSeconds * m_outputRate >= gridPictures)
            return;
    }
    const ff::FramePtr black(CVideoFrameConverter::alloc_picture(AV_PIX_FMT_YUV420P, m_width, m_height));
    if (!black)
        return;
    encodeOnGrid(black.get(), m_gridEnd);
}
