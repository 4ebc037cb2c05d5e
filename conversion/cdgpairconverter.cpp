// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/cdgpairconverter.h"

#include "conversion/audiowavsink.h"
#include "conversion/base/cdgscreen.h"
#include "conversion/cffvideoindexfile.h"
#include "conversion/cmpeg1writer.h"
#include "conversion/cvideoframeconverter.h"
#include "conversion/ffsource.h"
#include "conversion/base/wavfilewriter.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QThread>
#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// CD+G streams count 300 packs per second; at 30 pictures per second one is due every 10 packs.
constexpr double kTicksPerPictureAt300 = 10.0;
// The most pictures one step of the walk may add (one hour at 30 per second).
constexpr double kMaxWalkPictures = 30.0 * 3600.0;
// Used to turn picture counts into audio samples and back. It has to agree with the rate of 1/30
// given to the MPEG-1 writer in openGraphics, or the two lengths would be evened out wrongly.
constexpr int64_t kPicturesPerSecond = 30;

// FFmpeg gives null for a format it does not know, and null must not reach the %s of the message
// in onPicture.
const char* pixelFormatName(int format)
{
    const char* name = av_get_pix_fmt_name(AVPixelFormat(format));
    return name ? name : "none";
}

} // namespace

CdgPairConverter::CdgPairConverter(QObject* parent)
    : MediaConverter(parent)
{ }

CdgPairConverter::~CdgPairConverter()
{
    closeSource();
}

// Releases what belongs to one input. m_pictureCount and the m_rendered fields are left alone on
// purpose: renderGraphics and decodeMusic still read them after this call.
void CdgPairConverter::closeSource()
{
    close();
    m_yuvPicture.reset();
    m_swsContext.reset();
    m_screen.reset();
    m_screenPicture.reset();
}

// Sets up what the packet loop of renderGraphics relies on: the picture size and format, the open
// writer and the tick clock. Needs the source and the video decoder to be open already.
bool CdgPairConverter::openGraphics(const QString& cdgPath, const QString& mpgPath, Style style)
{
    m_videoStream = m_source->stream(m_videoStreamIndex);
    m_srcPath = cdgPath;
    if (!m_mpegWriter)
        m_mpegWriter = new CMpeg1Writer(this);
    const AVRational r = m_videoStream->r_frame_rate;
    const AVRational tb = m_videoStream->time_base;
    qDebug() << "CD+G stream start" << m_videoStream->start_time << "duration" << m_videoStream->duration;
    // m_frameStep is the number of stream ticks between two output pictures. A rate of 300/1 or a
    // time base of 1/300 gives 10 ticks; 75/1 would give 2.5, which is why the step is a double.
    if (r.den == 1 && r.num >= 30)
        m_frameStep = r.num / 30.0;
    else if (tb.num == 1 && tb.den >= 30)
        m_frameStep = tb.den / 30.0;
    else
        m_frameStep = kTicksPerPictureAt300;
    const int64_t bitRate = FfSource::encoderBitRate(m_videoStream);
    m_width = m_videoDecoder->width;
    m_height = m_videoDecoder->height;
    m_pixelFormat = m_videoDecoder->pix_fmt;
    // CD+G packets bypass the decoder and are drawn by CdgScreen, so its size and a palette format
    // replace the decoder's values. For another codec m_screen stays null and the decoder delivers
    // the pictures.
    if (m_videoDecoder->codec_id == AV_CODEC_ID_CDGRAPHICS) {
        m_screen = std::make_unique<CdgScreen>();
        m_screenPicture.reset(av_frame_alloc());
        m_width = CdgScreen::kWidth;
        m_height = CdgScreen::kHeight;
        m_pixelFormat = AV_PIX_FMT_PAL8;
        if (m_screenPicture) {
            m_screenPicture->format = m_pixelFormat;
            m_screenPicture->width = m_width;
            m_screenPicture->height = m_height;
        }
        // The format and size must be set before this call, which derives the buffers from them,
        // including the palette that onCdgPacket fills.
        if (!m_screenPicture || av_frame_get_buffer(m_screenPicture.get(), 0) < 0) {
            m_errorText = QStringLiteral("Could not allocate frame\n");
            return false;
        }
    }
    if (!m_mpegWriter->openMpeg1Encoder(mpgPath, m_width, m_height, 1, 30, bitRate)) {
        // The reason is fetched before the writer is closed; an empty one is replaced by a general
        // message.
        m_errorText = m_mpegWriter->errorText().isEmpty() ? QStringLiteral("Cannot open %1 for writing").arg(mpgPath)
                                                          : m_mpegWriter->errorText();
        m_mpegWriter->closeEncoder();
        return false;
    }
    // Picture times are counted in stream ticks from the stream's own start, not from 0.
    const int64_t start = FfSource::startTime(m_videoStream);
    m_nextTick = start;
    m_nextFrameTime = double(start);
    const int64_t span = m_source->span(m_videoStream);
    // An m_endTick of 0 means the end is not known. walkTicks then has only its own limit, and the
    // closing padding and progress report are left out.
    m_endTick = span > 0 ? double(start + span) : 0;
    setProgressSpan(start, span, 0.5);
    const AVRational fr = m_videoDecoder->framerate;
    const bool hasRate = fr.num > 0 && fr.den > 0;
    // The text is appended, not replaced, because decodeMusic adds its own part later. Without a
    // known frame rate the MP3 style shows 29.9 and the WMA style 0.0.
    if (style == Style::Mp3)
        m_details += QString::asprintf(
            " Video %d/%d %.1fFps %.1fKbps", m_width, m_height, hasRate ? av_q2d(fr) : 29.9, double(bitRate) / 1000.0);
    else
        m_details += QString::asprintf(" Video %d/%d %.1fKbps %.1fFps", m_width, m_height,
            double(m_videoDecoder->bit_rate) / 1000.0, hasRate ? av_q2d(fr) : 0.0);
    emit sigDetailsReady(m_details);
    return true;
}

// Must run on the converting thread, as it asks the current thread. Once seen, the request stays
// in m_cancelled until the next renderGraphics or decodeMusic, so the clean-up after the loops can
// test the plain flag, wherever the stop was noticed.
bool CdgPairConverter::cancelRequested()
{
    if (!m_cancelled && QThread::currentThread()->isInterruptionRequested())
        m_cancelled = true;
    return m_cancelled;
}

// Runs before anything is opened, so a refusal leaves no file behind. A missing file has size 0
// here and passes; opening it is what fails then.
bool CdgPairConverter::checkCdgSize(const QString& cdgPath, const QString& mpgPath)
{
    const qint64 size = QFileInfo(cdgPath).size();
    // The limit is 300 * 24 * 86400 = 622080000 bytes. The shift by 20 turns bytes into whole
    // megabytes, rounded down, so the limit itself would read 593.
    if (size > kMaxCdgBytes) {
        m_errorText = QStringLiteral("%1 is not CD+G graphics of a song: its %2 MB would play for more than a day")
                          .arg(cdgPath)
                          .arg(size >> 20);
        return false;
    }
    // The working video of CD+G graphics takes at least as much room as the graphics themselves.
    const QStorageInfo disk(QFileInfo(mpgPath).absolutePath());
    // The folder is asked because the video need not exist yet. A volume that gives no valid
    // answer does not stop the conversion.
    if (disk.isValid() && disk.bytesAvailable() >= 0 && size > disk.bytesAvailable()) {
        m_errorText = QStringLiteral("Not enough free space in %1 for the video of %2: %3 MB free, %4 MB needed")
                          .arg(QFileInfo(mpgPath).absolutePath(), cdgPath)
                          .arg(disk.bytesAvailable() >> 20)
                          .arg(size >> 20);
        return false;
    }
    return true;
}

// Opens the graphics and the writer, feeds each video packet to the screen or the decoder, pads
// the end, then closes the writer. On success the paths, style and picture count are remembered
// for decodeMusic.
bool CdgPairConverter::renderGraphics(const QString& cdgPath, const QString& mpgPath, Style style)
{
    closeSource();
    m_cancelled = false;
    // Cleared first, so that after a failed run decodeMusic finds no video to even out.
    m_renderedPictures = 0;
    if (!checkCdgSize(cdgPath, mpgPath))
        return false;
    if (!openSource(cdgPath))
        return false;
    QString message;
    if (openDecoder(AVMEDIA_TYPE_VIDEO, &m_videoDecoder, &m_videoStreamIndex, &message) == 0) {
        if (!openGraphics(cdgPath, mpgPath, style)) {
            closeSource();
            return false;
        }
    } else {
        std::fputs(message.toLocal8Bit().constData(), stderr);
    }
    if (!m_source->startDemuxing(cdgPath, m_videoStream, false, &m_errorText) || !allocateFrame()) {
        // openGraphics sets m_videoStream and also opens the writer, so the stream tells whether
        // there is an encoder to close.
        if (m_videoStream)
            m_mpegWriter->closeEncoder();
        closeSource();
        return false;
    }
    // One picture in the output format serves the whole run: onPicture redraws it, and walkTicks
    // and holdLastPicture encode it as often as needed. Its size comes from openGraphics.
    m_yuvPicture.reset(CVideoFrameConverter::alloc_picture(AV_PIX_FMT_YUV420P, m_width, m_height));
    if (!m_yuvPicture) {
        m_errorText = QStringLiteral("Could not allocate frame\n");
        m_mpegWriter->closeEncoder();
        closeSource();
        return false;
    }
    // This is both the number of pictures sent to the encoder and the time stamp of the next one,
    // in units of a thirtieth of a second.
    m_pictureCount = 0;
    auto picture = [this](AVFrame* f) { onPicture(f); };
    while (!m_mpegWriter->writeFailed() && !cancelRequested() && m_source->readPacket(m_packet.get())) {
        if (m_packet->stream_index == m_videoStreamIndex && m_screen) {
            onCdgPacket(m_packet.get());
        } else if (m_packet->stream_index == m_videoStreamIndex) {
            const int ret = FfSource::decode(m_videoDecoder.get(), m_packet.get(), m_decodedFrame.get(), picture);
            // A damaged packet does not end the run. The text is kept so that it can explain the
            // failure if no picture comes out at all.
            if (ret < 0) {
                m_errorText = QStringLiteral("Error decoding video frame (%1)").arg(ret);
                qDebug().noquote() << m_errorText;
            }
        }
        av_packet_unref(m_packet.get());
    }
    // A null packet makes the decoder hand over the pictures it still holds back. The screen draws
    // each pack at once and has nothing to drain.
    if (!m_screen && !m_mpegWriter->writeFailed() && !cancelRequested())
        FfSource::decode(m_videoDecoder.get(), nullptr, m_decodedFrame.get(), picture);
    // The MP3+G video runs to the end of the graphics, holding the last picture.
    if (style == Style::Mp3 && m_pictureCount > 0 && m_endTick > 0 && double(m_nextTick) <= m_endTick)
        walkTicks(m_endTick);
    // ... and to the end of the music, when that is known to come later.
    if (m_pictureCount > 0 && m_holdPictures > m_pictureCount)
        holdLastPicture(m_holdPictures);
    // The writer is closed before its files are removed, since some platforms refuse to delete an
    // open file.
    if (m_cancelled) {
        m_mpegWriter->closeEncoder();
        QFile::remove(mpgPath);
        QFile::remove(CffVideoIndexFile::indexPathFor(mpgPath));
        m_errorText = QStringLiteral("Converting %1 was cancelled").arg(cdgPath);
        closeSource();
        return false;
    }
    if (m_endTick > 0 && !m_mpegWriter->writeFailed())
        reportProgress(int64_t(m_endTick), 0.0); // the graphics are done: the first half is full
    // A video the disk could not take is no working video: the run fails with the reason.
    if (!m_mpegWriter->closeEncoder()) {
        m_errorText = m_mpegWriter->errorText();
        closeSource();
        return false;
    }
    qDebug() << "Demuxing succeeded.\n";
    closeSource();
    // The count is still valid after closeSource. A run without pictures fails, keeping an earlier
    // decoding error as the reason if there is one.
    if (m_pictureCount > 0) {
        m_renderedCdg = cdgPath;
        m_renderedMpg = mpgPath;
        m_renderedStyle = style;
        m_renderedPictures = m_pictureCount;
        return true;
    }
    if (m_errorText.isEmpty())
        m_errorText = QStringLiteral("No CD+G graphics found in %1").arg(cdgPath);
    return false;
}

// Encodes the current picture once for each output time up to lastTick. With a step of 10, the
// next picture due at 0 and lastTick 25, it writes pictures for 0, 10 and 20, leaves 30 as the
// next due time and sets m_nextTick to 26.
void CdgPairConverter::walkTicks(double lastTick)
{
    // Time stamps past the known end add no pictures. Music that runs longer is covered by
    // holdLastPicture, which counts pictures and is not bound by this end.
    if (m_endTick > 0 && lastTick > m_endTick)
        lastTick = m_endTick;
    // Without a known end, a wild time stamp must not turn into hours of repeated pictures.
    const double limit = m_nextFrameTime + kMaxWalkPictures * m_frameStep;
    if (lastTick > limit)
        lastTick = limit;
    // A picture is due at every tick i with |i - m_nextFrameTime| <= 0.5; it shows the screen as
    // completed up to that tick.
    while (m_nextFrameTime <= lastTick + 0.5) {
        // If the encoder still refers to the buffer, making it writable copies the image into a
        // new one, so a repeated picture keeps its content.
        if (m_mpegWriter->writeFailed() || cancelRequested() || av_frame_make_writable(m_yuvPicture.get()) < 0)
            return;
        m_yuvPicture->pts = m_pictureCount++;
        m_mpegWriter->encodeYUVData(m_yuvPicture.get());
        m_nextFrameTime += m_frameStep;
    }
    // m_nextTick only moves forward; a picture with an older time stamp does not turn the clock
    // back.
    if (int64_t(lastTick) + 1 > m_nextTick)
        m_nextTick = int64_t(lastTick) + 1;
}

// May stop short on a write error, a cancel or lack of memory. It returns nothing, so decodeMusic
// compares m_pictureCount with the wanted length afterwards.
void CdgPairConverter::holdLastPicture(int64_t pictures)
{
    while (m_pictureCount < pictures) {
        if (m_mpegWriter->writeFailed() || cancelRequested() || av_frame_make_writable(m_yuvPicture.get()) < 0)
            return;
        m_yuvPicture->pts = m_pictureCount++;
        m_mpegWriter->encodeYUVData(m_yuvPicture.get());
    }
}

void CdgPairConverter::onCdgPacket(const AVPacket* packet)
{
    // Each pack lasts one tick, so the packet's time belongs to its first pack and pack i comes i
    // ticks later: in a packet at 1000 the third pack is at 1002.
    const int64_t first = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    // The division drops an incomplete pack at the end, while the whole packs before it are still
    // drawn.
    const int packs = packet->size / CdgScreen::kPackBytes;
    if (packet->size % CdgScreen::kPackBytes != 0) {
        // A cut pack at the end of the file: nothing of it is drawn.
        m_errorText = QStringLiteral("Error decoding video frame (%1)").arg(AVERROR_INVALIDDATA);
        qDebug().noquote() << m_errorText;
    }
    for (int i = 0; i < packs; ++i) {
        // A pack for which applyPack returns false shows no picture of its own. Its tick is not
        // lost: the next picture's walk covers the gap.
        if (!m_screen->applyPack(packet->data + ptrdiff_t(i) * CdgScreen::kPackBytes, CdgScreen::kPackBytes))
            continue;
        // The picture is ours alone: the rescale reads it and keeps no reference.
        const bool changed = m_screen->takeChanged();
        // Drawing and colour conversion are skipped for an unchanged screen, but onPicture is
        // still called so that time moves on.
        if (changed) {
            m_screen->render(m_screenPicture->data[0], m_screenPicture->linesize[0]);
            // In the PAL8 format data[0] holds one index per pixel and data[1] the table of 256
            // 32-bit colours.
            auto* palette = reinterpret_cast<uint32_t*>(m_screenPicture->data[1]);
            for (int c = 0; c < 256; ++c)
                palette[c] = m_screen->colour(c);
        }
        m_screenPicture->pts = first == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : first + i;
        m_screenPicture->best_effort_timestamp = m_screenPicture->pts;
        onPicture(m_screenPicture.get(), changed);
    }
}

// Brings the output up to just before this picture with the old image, then redraws and walks on
// to its own tick. With a step of 10 and the next picture due at 20, a frame at 25 first writes
// picture 20 with the old image; the new one is first seen at 30. A frame at exactly 20 is already
// shown in picture 20.
void CdgPairConverter::onPicture(AVFrame* frame, bool changed)
{
    // The writer was opened for one size, so a picture that differs is reported and dropped while
    // the run goes on.
    if (frame->width != m_width || frame->height != m_height || frame->format != m_pixelFormat) {
        std::fprintf(stderr,
            "Error: Width, height and pixel format have to be constant in a rawvideo file, but the width, "
            "height or pixel format of the input video changed:\nold: width = %d, height = %d, format = "
            "%s\nnew: width = %d, height = %d, format = %s\n",
            m_width, m_height, pixelFormatName(m_pixelFormat), frame->width, frame->height,
            pixelFormatName(frame->format));
        return;
    }
    int64_t t = FfSource::frameTime(frame);
    // A picture without a time is placed at the first tick not yet covered.
    if (t == AV_NOPTS_VALUE)
        t = m_nextTick;
    // Output pictures due before this one show the screen as it was before it.
    if (t > m_nextTick)
        walkTicks(double(t - 1));
    // The converted image in m_yuvPicture is still right, so only the clock has to advance.
    if (!changed) {
        walkTicks(double(t));
        reportProgress(t, 0.0);
        return;
    }
    // sws_getCachedContext frees the context it is given when it cannot reuse it.
    m_swsContext.reset(sws_getCachedContext(m_swsContext.release(), frame->width, frame->height,
        AVPixelFormat(frame->format), m_width, m_height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    // The encoder may still hold the previous picture's buffer: write into a buffer of our own.
    if (!m_swsContext || av_frame_make_writable(m_yuvPicture.get()) < 0)
        return;
    const int rows = sws_scale(
        m_swsContext.get(), frame->data, frame->linesize, 0, frame->height, m_yuvPicture->data, m_yuvPicture->linesize);
    // A picture that was not scaled completely is given up before its own tick is walked.
    if (rows != frame->height)
        return;
    walkTicks(double(t));
    reportProgress(t, 0.0);
}

// Decodes the music into the WAV file and then compares its length with the video from
// renderGraphics. Shorter music gets silence; longer music makes the video be rendered again.
// Without a rendered video neither happens.
bool CdgPairConverter::decodeMusic(const QString& audioPath, const QString& wavPath, Style style)
{
    closeSource();
    m_cancelled = false;
    if (!openSource(audioPath))
        return false;
    QString message;
    // The fixed-point MP3 decoder delivers 16-bit samples, as the details text reports them.
    if (openDecoder(
            AVMEDIA_TYPE_AUDIO, &m_audioDecoder, &m_audioStreamIndex, &message, style == Style::Mp3 ? "mp3" : nullptr)
        == 0) {
        m_audioStream = m_source->stream(m_audioStreamIndex);
        if (!m_wavWriter)
            m_wavWriter = new WavFileWriter(this);
        m_audioSink = std::make_unique<AudioWavSink>(m_wavWriter);
        if (!m_audioSink->begin(m_audioDecoder.get(), wavPath, false)) {
            m_errorText = m_audioSink->errorText();
            closeSource();
            return false;
        }
        // A negative start is counted as 0. The music fills the second half of the progress, hence
        // the share of 0.5 here and the offset of 0.5 in the callback below.
        setProgressSpan(qMax<int64_t>(0, FfSource::startTime(m_audioStream)), m_source->span(m_audioStream), 0.5);
        m_details += audioDetails(m_audioDecoder.get(), sampleFormatBits(m_audioDecoder->sample_fmt, 0));
        if (style == Style::Mp3)
            emit sigDetailsReady(m_details);
    } else {
        std::fputs(message.toLocal8Bit().constData(), stderr);
    }
    if (!m_source->startDemuxing(audioPath, false, m_audioStream, &m_errorText) || !allocateFrame()) {
        closeSource();
        return false;
    }
    if (style == Style::Wma)
        emit sigDetailsReady(m_details);
    auto audio = [this](AVFrame* f) {
        // One packet can yield several frames; after a failed write the remaining ones are ignored
        // until the loop sees the failure.
        if (!m_audioSink || m_audioSink->writeFailed())
            return;
        m_audioSink->write(f);
        const int64_t t = FfSource::frameTime(f);
        if (t != AV_NOPTS_VALUE)
            reportProgress(t, 0.5);
    };
    const auto writing = [this] { return !m_audioSink || !m_audioSink->writeFailed(); };
    while (writing() && !cancelRequested() && m_source->readPacket(m_packet.get())) {
        if (m_packet->stream_index == m_audioStreamIndex) {
            const int ret = FfSource::decode(m_audioDecoder.get(), m_packet.get(), m_decodedFrame.get(), audio);
            // A damaged packet is only logged, so the rest of the song is still decoded.
            if (ret < 0)
                qDebug() << "Error decoding audio frame (" << ret << ")\n";
        }
        av_packet_unref(m_packet.get());
    }
    if (writing() && !cancelRequested())
        FfSource::decode(m_audioDecoder.get(), nullptr, m_decodedFrame.get(), audio);
    if (!m_audioSink) {
        m_errorText = QStringLiteral("No audio could be decoded from %1").arg(audioPath);
        closeSource();
        return false;
    }
    if (m_cancelled) {
        // The sink is finished first so that the WAV file is closed before it is removed.
        m_audioSink->finish();
        QFile::remove(wavPath);
        m_errorText = QStringLiteral("Converting %1 was cancelled").arg(audioPath);
        closeSource();
        return false;
    }
    // Graphics that outlast the music: silence to the end of the last picture.
    const int64_t rate = m_audioSink->sampleRate();
    // Taken before silence is added: the comparison with the graphics further down needs the
    // length of the music itself.
    const int64_t frames = m_audioSink->samplesWritten();
    if (m_renderedPictures > 0 && rate > 0 && frames > 0) {
        // Rounds up so that the audio does not end before the last picture: one picture at 11025
        // Hz is 367.5 samples and becomes 368. At 44100 Hz, 100 pictures are exactly 147000. Music
        // without samples is not padded, because it is reported as a failure below.
        const int64_t videoFrames = (m_renderedPictures * rate + kPicturesPerSecond - 1) / kPicturesPerSecond;
        if (videoFrames > frames)
            m_audioSink->writeSilence(videoFrames - frames);
    }
    // A WAV file the disk could not take is no working audio: the run fails with the reason.
    if (!m_audioSink->finish()) {
        m_errorText = m_audioSink->errorText();
        closeSource();
        return false;
    }
    qDebug() << "Demuxing succeeded.\n";
    // Both values are read before closeSource, which ends the state of this input.
    const bool gotAudio = m_audioSink->samplesWritten() > 0;
    const bool progressFull = m_lastProgress >= m_progressShare - 1e-9;
    closeSource();
    if (!gotAudio) {
        m_errorText = QStringLiteral("No audio could be decoded from %1").arg(audioPath);
        return false;
    }
    // Music that outlasts the graphics: the video is made again, holding its last picture to
    // the music's end (the song ends with its last picture).
    const int64_t pictures = (frames * kPicturesPerSecond + rate - 1) / std::max<int64_t>(rate, 1);
    if (m_renderedPictures > 0 && pictures > m_renderedPictures) {
        qDebug() << "The music runs" << pictures - m_renderedPictures << "pictures past the graphics: holding the last one";
        // renderGraphics appends to m_details and assigns the m_rendered fields again, so the text
        // is saved for restoring and the paths are passed as copies.
        const QString details = m_details;
        const QString cdg = m_renderedCdg, mpg = m_renderedMpg;
        bool ok;
        {
            const QSignalBlocker quiet(this); // progress and details were reported once
            // Set only around this call, so that a later renderGraphics for another song is not
            // stretched to this length.
            m_holdPictures = pictures;
            ok = renderGraphics(cdg, mpg, m_renderedStyle);
            m_holdPictures = 0;
        }
        m_details = details;
        if (!ok) {
            // The audio goes too: without a video of matching length the pair is not complete.
            QFile::remove(wavPath);
            return false;
        }
        // renderGraphics also succeeds when holding the last picture stopped early, so the length
        // reached is checked here.
        if (m_pictureCount < pictures) {
            m_errorText = QStringLiteral("The video of %1 could not be made as long as its music").arg(cdg);
            QFile::remove(wavPath);
            return false;
        }
    }
    // Sent only if the music's time stamps did not already bring the progress to its full share,
    // for example when they end early or are absent.
    if (!progressFull)
        emit sigPercentDone(1.0f); // the pair is complete
    return true;
}
