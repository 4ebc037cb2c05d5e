// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/cmediasource.h"

#include "conversion/cffvideoindexfile.h"
#include "player/caudiosourcefile.h"
#include "player/cframebuffer.h"

#include <QDebug>
#include <QFile>

#include <cmath>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace {
// Opens a song's video through FFmpeg and its audio through an audio source, and serves both to
// the player. Picture requests are answered at once from the frame cache, while missing or
// upcoming pictures are queued as commands. The doWork loop takes these one at a time, decodes
// forward or seeks through the frame index, and pushes the pictures it gets into the cache.
// Because that loop uses the decoder and timing fields set up by openVideo, releaseMedia empties
// the queue and waits for idle before it frees them.
constexpr int kMaxPacketsPerDecode = 100;
constexpr quint32 kReadAhead = 10;
} // namespace

CMediaSource::CMediaSource(QObject* parent)
    : QObject(parent)
    , m_pkt(av_packet_alloc())
    , m_frameBuffer(CFrameBuffer::getInstance())
    , m_indexFile(std::make_unique<CffVideoIndexFile>())
{ }

CMediaSource::~CMediaSource()
{
    closeMedia();
}

void CMediaSource::setError(const QString& text)
{
    m_lastError = text;
    qDebug().noquote() << text;
}

bool CMediaSource::openMediaFiles(const QString& wavPath, const QString& mpegPath)
{
    // Cleared first, so a failed open leaves NoMedia behind.
    m_mode = NoMedia;
    m_nrVideoFrames = 0;
    const bool hasVideo = !mpegPath.isEmpty();
    // A video that cannot be opened fails the whole song, even when a wav path was given.
    if (hasVideo && !openVideo(mpegPath))
        return false;
    if (!wavPath.isEmpty()) {
        // Kept local until all three steps succeed; a source that fails is destroyed here and
        // m_fAudioSrc is not touched.
        auto audio = std::make_unique<CAudioSourceFile>(m_stretch);
        if (audio->openAudioFile(wavPath) && audio->getAudioParams(nullptr, nullptr, nullptr)
            && audio->createKtsStream()) {
            audio->setTimeFactor(1.0f);
            audio->setPitchFactor(1.0f);
            m_fAudioSrc = std::move(audio);
            m_mode = hasVideo ? VideoAndAudio : AudioOnly;
            return true;
        }
    }
    // Reached without a wav path or after the audio failed: the song then plays as video only.
    if (hasVideo) {
        m_mode = VideoOnly;
        return true;
    }
    return false;
}

bool CMediaSource::openVideo(const QString& mpegPath)
{
    const QByteArray path = QFile::encodeName(mpegPath);
    AVFormatContext* opened = nullptr; // freed by avformat_open_input itself when it fails
    if (avformat_open_input(&opened, path.constData(), nullptr, nullptr) < 0) {
        setError(QStringLiteral("Could not open source file %1\n").arg(mpegPath));
        return false;
    }
    // The holder owns the context from here on, so closeMedia frees it on the later failures.
    m_fmtCtx.reset(opened);
    if (avformat_find_stream_info(m_fmtCtx.get(), nullptr) < 0) {
        setError(QStringLiteral("Could not find stream information\n"));
        closeMedia();
        return false;
    }
    const char* type = av_get_media_type_string(AVMEDIA_TYPE_VIDEO);
    const int idx = av_find_best_stream(m_fmtCtx.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = nullptr;
    // Each branch needs the result of the one before it. The exact step that failed goes to
    // stderr, while lastError gets one common text.
    bool ok = false;
    if (idx < 0) {
        std::fprintf(stderr, "Could not find %s stream in input video file \n", type);
    } else if (!(codec = avcodec_find_decoder(m_fmtCtx->streams[idx]->codecpar->codec_id))) {
        std::fprintf(stderr, "Failed to find %s codec\n", type);
    } else if (!(m_videoDecCtx = ff::CodecContextPtr(avcodec_alloc_context3(codec)))) {
        std::fprintf(stderr, "Failed to allocate the %s codec context\n", type);
    } else if (avcodec_parameters_to_context(m_videoDecCtx.get(), m_fmtCtx->streams[idx]->codecpar) < 0) {
        std::fprintf(stderr, "Failed to copy %s codec parameters to decoder context\n", type);
    } else if (avcodec_open2(m_videoDecCtx.get(), codec, nullptr) < 0) {
        std::fprintf(stderr, "Failed to open %s codec\n", type);
    } else {
        ok = true;
    }
    if (!ok) {
        setError(QStringLiteral("Could not find video stream index"));
        closeMedia();
        return false;
    }
    m_videoStreamIdx = idx;
    m_videoStream = m_fmtCtx->streams[idx];
    // FFmpeg reports 0 when the bit rate is unknown.
    m_videoBitRate = m_videoDecCtx->bit_rate ? m_videoDecCtx->bit_rate : 400000;
    m_frame.reset(av_frame_alloc());
    if (!m_frame) {
        setError(QStringLiteral("Could not allocate frame\n"));
        closeMedia();
        return false;
    }
    // Replaces the last four characters, so the path must end in a dot and three letters: song.mpg
    // gives song.idx.
    m_indexPath = mpegPath.left(mpegPath.size() - 4) + QStringLiteral(".idx");
    if (!m_indexFile->openFile(m_indexPath, false)) {
        setError(QStringLiteral("Cannot open index file: %1 for writing").arg(m_indexPath));
        closeMedia();
        return false;
    }
    VIDEO_INDEX_HEADER header {};
    if (m_indexFile->read_header(&header))
        m_nrVideoFrames = header.frameCount;
    if (m_nrVideoFrames == 0) {
        // Without frames the song has no length and no picture can be found.
        setError(QStringLiteral("The frame index file %1 holds no frames").arg(m_indexPath));
        closeMedia();
        return false;
    }
    av_packet_unref(m_pkt.get());
    const AVRational fr = m_videoStream->r_frame_rate;
    // frameTime divides by the numerator and getVideoFps by the denominator, so neither may be
    // zero.
    if (fr.num <= 0 || fr.den <= 0) {
        setError(QStringLiteral("Could not find the frame rate of %1").arg(mpegPath));
        closeMedia();
        return false;
    }
    m_fpsNum = fr.num;
    m_fpsDen = fr.den;
    m_decoderDrained = false;
    m_lastFrameDts = AV_NOPTS_VALUE;
    // frameTime reads m_videoStream, m_fpsNum and m_fpsDen, so this must come after all three are
    // set.
    m_frameDuration = frameTime(1);
    m_lastDecodedIdx = -1;
    return true;
}

void CMediaSource::closeMedia()
{
    releaseMedia();
    // The song is freed, and the conversion of the next one may just have ended.
    CFrameBuffer::returnFreeMemory();
}

// Resets everything openVideo set up except the last error and the index path, so the reason for a
// failed open can still be read afterwards.
void CMediaSource::releaseMedia()
{
    closeAudio();
    // Nothing of the song may be freed while the decode thread still uses it.
    m_cmds.clean();
    // The waiting commands were dropped just before, so only the one being executed can hold this
    // up.
    m_cmds.waitIdle();
    m_frameBuffer->releaseAllFrames();
    m_videoDecCtx.reset();
    m_fmtCtx.reset();
    m_frame.reset();
    // Pointed into the format context freed above.
    m_videoStream = nullptr;
    m_videoStreamIdx = -1;
    m_indexFile->closeFile();
    m_nrVideoFrames = 0;
    m_fpsNum = m_fpsDen = 0;
    m_mode = NoMedia;
}

float CMediaSource::getVideoFps() const
{
    return (m_videoStream && m_fpsDen) ? float(m_fpsNum) / float(m_fpsDen) : 0.0f;
}

// On false, num and den keep the caller's values.
bool CMediaSource::getVideoFps(int& num, int& den) const
{
    if (!m_videoStream)
        return false;
    num = m_fpsNum;
    den = m_fpsDen;
    return true;
}

QVideoFrame CMediaSource::getVideoFrameFromCache(quint32 idx)
{
    return m_frameBuffer->getVideoFrame(idx);
}

QVideoFrame CMediaSource::vseek(quint32 idx)
{
    QVideoFrame frame = m_frameBuffer->getVideoFrame(idx);
    // Without a decoder nothing is queued, so no signal will follow the invalid frame.
    if (!frame.isValid() && m_videoDecCtx)
        m_cmds.pushSeekCmd(idx);
    return frame;
}

QVideoFrame CMediaSource::getVideoFrameForPlay(quint32 idx)
{
    QVideoFrame frame = m_frameBuffer->getVideoFrame(idx);
    if (!m_videoDecCtx)
        return frame;
    // Adding in 64 bits keeps a large idx from wrapping. With 100 pictures, idx 50 gives 60 and
    // idx 95 gives 100, one past the last picture.
    const quint32 last = quint32(std::min<quint64>(quint64(idx) + kReadAhead, m_nrVideoFrames));
    quint32 from = idx;
    quint32 to = idx;
    // When the cache reports a range, the request starts at its upper value, provided that is not
    // beyond the read-ahead; otherwise it starts at idx itself.
    if (m_frameBuffer->nextFramesToBeProcessed(idx, &from, &to)) {
        if (to <= last)
            m_cmds.pushGetFrameCmd(to, last);
    } else if (idx <= last) {
        m_cmds.pushGetFrameCmd(idx, last);
    }
    return frame;
}

void CMediaSource::deleteOldPlayCommands()
{
    m_cmds.deleteOldPlayCommands();
}

// --- decode thread ----------------------------------------------------------------------------

void CMediaSource::doWork()
{
    PlayItemCommand cmd;
    while (!m_stop.load()) {
        m_cmds.wait();
        // stopWork also wakes the wait, so the flag is tested again before a command is taken.
        if (m_stop.load())
            break;
        if (m_cmds.first(&cmd)) {
            execute(cmd);
            // Removed only after execute has returned, not when it is picked up.
            m_cmds.removeCmd(cmd);
        }
    }
}

void CMediaSource::stopWork()
{
    // Set before waking, so the woken loop sees it. Nothing in this class clears it, so a later
    // doWork returns at once.
    m_stop.store(true);
    m_cmds.wakeAll();
}

void CMediaSource::execute(const PlayItemCommand& cmd)
{
    if (!m_videoDecCtx)
        return;
    if (cmd.seek) {
        if (seekFrame(cmd.idx) && cmd.notify)
            emit sigVideoFrameReady(cmd.idx);
        return;
    }
    // Read-ahead may ask again for a picture that has just been decoded; and a picture behind
    // the decoder's position can only be reached by seeking (decoding forward would read up to
    // 100 packets, or to the end of the file, in vain).
    if (m_frameBuffer->getVideoFrame(cmd.idx).isValid())
        return;
    // Read-ahead near the end asks for one picture past the last; there is none to decode.
    if (cmd.idx >= m_nrVideoFrames)
        return;
    if (m_lastDecodedIdx >= 0 && qint64(cmd.idx) <= m_lastDecodedIdx) {
        if (cmd.idx < m_nrVideoFrames)
            seekFrame(cmd.idx);
        return;
    }
    // A failed forward decode is retried by seeking, except for the last two pictures: of 100,
    // index 97 is retried, 98 and 99 are not. The test for at least 2 keeps the unsigned
    // subtraction from wrapping.
    if (!decodeNextFrame(cmd.idx) && m_nrVideoFrames >= 2 && cmd.idx < m_nrVideoFrames - 2)
        seekFrame(cmd.idx);
}

// Start of picture n in stream time base units, going through whole microseconds. At 30000/1001
// fps and a 1/90000 time base, n = 1 gives 33366 µs, which rescales to 3003.
qint64 CMediaSource::frameTime(quint64 n) const
{
    const quint64 us = n * quint64(m_fpsDen) * 1000000ULL / quint64(m_fpsNum);
    return av_rescale_q(qint64(us), AVRational {1, 1000000}, m_videoStream->time_base);
}

bool CMediaSource::seekFrame(quint32 n)
{
    VIDEO_FRAME_IDX base {};
    if (!m_indexFile->getBaseKeyIdx(n, &base))
        return false;
    if (av_seek_frame(m_fmtCtx.get(), m_videoStreamIdx, frameTime(base.lastKeyFrame), 0) < 0) {
        setError(QStringLiteral("Error while seek_frame"));
        return false;
    }
    // Pictures buffered from the old position must not come out after the seek; flushing also lets
    // a drained decoder accept packets again.
    avcodec_flush_buffers(m_videoDecCtx.get());
    m_decoderDrained = false;
    m_lastFrameDts = AV_NOPTS_VALUE;
    m_lastDecodedIdx = -1;
    // The target is the time of picture n + 1, as in decodeNextFrame: at 25 fps and a 1/90000 time
    // base, picture 0 is found at 3600. Pictures decoded on the way from the key frame are
    // discarded.
    if (!decode_untill_pts(frameTime(quint64(n) + 1)))
        return false;
    m_frameBuffer->pushFrame(m_frame.get(), n);
    av_frame_unref(m_frame.get());
    m_lastDecodedIdx = n;
    return true;
}

bool CMediaSource::decodeNextFrame(quint32 n)
{
    if (!decode_untill_pts(frameTime(quint64(n) + 1))) {
        qDebug() << "decode_next_frame(" << n << ") failed";
        // The decoder's position is now unknown; with -1 the next command tries decoding forward
        // before it seeks.
        m_lastDecodedIdx = -1;
        return false;
    }
    m_frameBuffer->pushFrame(m_frame.get(), n);
    av_frame_unref(m_frame.get());
    m_lastDecodedIdx = n;
    return true;
}

// Decodes until a picture whose packet decoding time stamp lies in [target, target + 9] (stream
// time base) comes out; that picture stays in m_frame.
bool CMediaSource::decode_untill_pts(qint64 target)
{
    int packets = 0;
    for (;;) {
        while (avcodec_receive_frame(m_videoDecCtx.get(), m_frame.get()) == 0) {
            // The pictures the decoder hands out when drained at the end of the file carry no
            // packet time stamp: they follow the previous picture by one frame.
            qint64 dts = m_frame->pkt_dts;
            if (dts == AV_NOPTS_VALUE)
                dts = m_lastFrameDts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : m_lastFrameDts + m_frameDuration;
            m_lastFrameDts = dts;
            // The unsigned difference checks both ends at once: for target 3600, 3609 gives 9 and
            // matches, while 3599 wraps to a huge number and is rejected.
            if (dts != AV_NOPTS_VALUE && quint64(dts) - quint64(target) < 10)
                return true;
            av_frame_unref(m_frame.get());
        }
        // Stays set until seekFrame flushes, so further forward decoding past the end fails here
        // without reading the file.
        if (m_decoderDrained)
            return false;
        if (packets >= kMaxPacketsPerDecode) {
            qDebug() << "decode_untill_pts() fails";
            return false;
        }
        av_packet_unref(m_pkt.get());
        if (av_read_frame(m_fmtCtx.get(), m_pkt.get()) < 0) {
            // End of the file: let the decoder hand out the pictures it still holds.
            avcodec_send_packet(m_videoDecCtx.get(), nullptr);
            m_decoderDrained = true;
            continue;
        }
        // Packets of other streams count towards the limit too.
        ++packets;
        if (m_pkt->stream_index != m_videoStreamIdx)
            continue;
        const int r = avcodec_send_packet(m_videoDecCtx.get(), m_pkt.get());
        av_packet_unref(m_pkt.get());
        // A bad packet is only recorded; decoding goes on with the next one.
        if (r < 0)
            setError(QStringLiteral("Error decoding video frame (%1)").arg(r));
    }
}

// --- audio ------------------------------------------------------------------------------------

bool CMediaSource::getAudioParams(int* bits, int* rate, int* channels) const
{
    return m_fAudioSrc && m_fAudioSrc->getAudioParams(bits, rate, channels);
}

quint64 CMediaSource::nrAudioSamples() const
{
    return m_fAudioSrc ? m_fAudioSrc->nrAudioSamples() : 0;
}

void CMediaSource::aseek(quint64 sampleFrame)
{
    if (m_fAudioSrc)
        m_fAudioSrc->aseek(sampleFrame);
}

void CMediaSource::setLooping(bool looping)
{
    if (m_fAudioSrc)
        m_fAudioSrc->setLooping(looping);
}

void CMediaSource::shiftAudio(qint64 shiftFrames, quint64 sampleFrame)
{
    if (m_fAudioSrc)
        m_fAudioSrc->shiftAudio(shiftFrames, sampleFrame);
}

int CMediaSource::getAudioData(int n, float** out)
{
    return m_fAudioSrc ? m_fAudioSrc->Process(out, n) : 0;
}

void CMediaSource::ktsReset(bool clear)
{
    if (m_fAudioSrc)
        m_fAudioSrc->reset(clear);
}

// Not remembered here: without audio the call has no effect, and each newly opened song starts at
// 1.0.
void CMediaSource::changeTempo(float timeFactor)
{
    if (m_fAudioSrc)
        m_fAudioSrc->setTimeFactor(timeFactor);
}

void CMediaSource::changePitch(float semitones)
{
    if (!m_fAudioSrc)
        return;
    const float factor = float(calculatePitch(semitones));
    qDebug() << "m_fAudioSrc->setPitchFactor(" << factor << ")";
    m_fAudioSrc->setPitchFactor(factor);
}

void CMediaSource::setEHQMode(bool ehq)
{
    // Stored even without audio, because openMediaFiles hands m_stretch to the next audio source.
    m_stretch.ehq = ehq;
    if (m_fAudioSrc)
        m_fAudioSrc->setEHQMode(ehq);
}

void CMediaSource::setFormant(bool preserved, double factor)
{
    m_stretch.formantPreserved = preserved;
    m_stretch.formantFactor = factor;
    if (m_fAudioSrc)
        m_fAudioSrc->setFormant(preserved, factor);
}

int CMediaSource::changeFP()
{
    return m_fAudioSrc ? m_fAudioSrc->changeFP() : 0;
}

void CMediaSource::setChannelsInverted(bool inverted)
{
    if (m_fAudioSrc)
        m_fAudioSrc->setChannelsInverted(inverted);
}

void CMediaSource::closeAudio()
{
    m_fAudioSrc.reset();
}

// Twelve semitones double the frequency: 12 gives 2.0, -12 gives 0.5 and 0 gives 1.0.
double CMediaSource::calculatePitch(double semitones)
{
    return std::pow(2.0, semitones / 12.0);
}

double CMediaSource::ConvertUserPitchToKts(double semitones)
{
    // 0.0 marks a value out of range, as no valid pitch yields it; both limits, -24 and 24, are
    // accepted.
    if (semitones < -24.0 || semitones > 24.0)
        return 0.0;
    return semitones >= 0 ? std::pow(1.0594630943592953, semitones) : std::pow(0.9438743126816935, -semitones);
}
