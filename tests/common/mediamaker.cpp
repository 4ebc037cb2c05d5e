// SPDX-License-Identifier: GPL-3.0-or-later
#include "mediamaker.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>

namespace tltest {

namespace {

// Writes small media files for tests and reads back what media files hold. CDG, MIDI, WAV and
// index files are handled byte by byte through QFile, probing and picture extraction run ffprobe
// and ffmpeg as child processes, and the last part encodes and decodes in-process with the FFmpeg
// libraries. writeAvMedia picks a container by file extension, opens the encoders, then sends
// pictures and sound through writePackets between the header and the trailer; pictureLumas decodes
// a file back into one brightness per picture. The functions share no state, so a test may call
// them in any order. Readers answer a file they cannot open with an empty or default result.
bool runProcess(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    // A run gets 120 s to finish. After kill() the second wait reaps the program, so the QProcess
    // is not destroyed while it still runs.
    if (!p.waitForStarted() || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    // Filled before the exit status is checked, so after a failed run the buffer can hold partial
    // output.
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Lays out one 24-byte pack: the command byte, the instruction, two zero bytes, 16 data bytes from
// offset 4 and four zero bytes. Short data is padded with zeros and long data is cut at 16. Data
// bytes are not masked here, so callers keep them to six bits.
QByteArray cdgPack(int instruction, const QByteArray& data)
{
    QByteArray pack(24, '\0');
    pack[0] = 0x09;
    pack[1] = char(instruction & 0x3F);
    for (int i = 0; i < 16 && i < data.size(); ++i)
        pack[4 + i] = data[i];
    return pack;
}

// MIDI's variable-length number: seven bits a byte, highest group first, with the top bit set on
// all but the last byte. 480 gives 0x60 first, then 3 remains and goes in front as 0x83, so the
// result is 83 60. Zero still yields one byte, as the last byte is made before the loop.
QByteArray vlq(uint32_t n)
{
    QByteArray o(1, char(n & 0x7F));
    n >>= 7;
    while (n) {
        o.prepend(char(0x80 | (n & 0x7F)));
        n >>= 7;
    }
    return o;
}

// Highest byte first, as MIDI chunk lengths need: 6 becomes 00 00 00 06.
void appendBe32(QByteArray& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.append(char((v >> s) & 0xFF));
}

} // namespace

bool runFfmpeg(const QStringList& args)
{
    return runProcess(
        QStringLiteral("ffmpeg"), QStringList {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
}

// Needs seconds of at least 1, because the first three packs are set whatever the length.
bool writeCdg(const QString& path, int seconds)
{
    // CD graphics play 300 packs a second, so a pack's position is its time. Packs left all zero
    // carry no command and only let time pass.
    QVector<QByteArray> packs(300 * seconds, QByteArray(24, '\0'));
    packs[0] = cdgPack(1, QByteArray("\0\0", 2)); // memory preset: colour 0
    packs[1] = cdgPack(2, QByteArray("\0", 1));   // border preset
    const int colours[8][3]
        = {{0, 0, 0}, {15, 0, 0}, {0, 15, 0}, {0, 0, 15}, {15, 15, 0}, {0, 15, 15}, {15, 0, 15}, {15, 15, 15}};
    // Each colour has four bits per channel, spread over two six-bit bytes as RRRRGG and GGBBBB.
    // {0, 15, 0} gives 0x03 and 0x30; {15, 0, 0} gives 0x3C and 0x00. Eight colours fill the 16
    // data bytes exactly.
    QByteArray palette;
    for (const auto& c : colours) {
        palette.append(char(((c[0] << 2) | (c[1] >> 2)) & 0x3F));
        palette.append(char((((c[1] & 3) << 4) | c[2]) & 0x3F));
    }
    packs[2] = cdgPack(30, palette);
    // Each second draws one full-height column of 18 tiles, in packs 10 to 27 of that second.
    // Starting at 10 keeps second 0 clear of the presets and the palette.
    for (int s = 0; s < seconds; ++s) {
        for (int row = 0; row < 18; ++row) {
            QByteArray tile;
            tile.append(char(0));
            // Cycles through colours 1 to 7 and never takes 0, the background, so each column is
            // visible; second 7 is back at colour 1.
            tile.append(char(1 + s % 7));
            tile.append(char(row & 0x1F));
            tile.append(char((1 + s) & 0x3F));
            // All six pixels are set in each of the tile's 12 lines, so the whole tile takes the
            // second colour.
            tile.append(QByteArray(12, char(0x3F)));
            packs[s * 300 + 10 + row] = cdgPack(6, tile);
        }
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray& p : packs)
        f.write(p);
    return true;
}

// Plays a rising scale twice: 16 quarter notes of half a second each, 8 s in all. Each note starts
// at delta 0 after the previous note's end, so there are no gaps.
bool writeMidi(const QString& path)
{
    QByteArray ev;
    ev += vlq(0) + QByteArray("\xFF\x51\x03\x07\xA1\x20", 6); // 500000 us per quarter
    // Lengths are passed explicitly because a zero byte inside the literal would otherwise end the
    // array early.
    ev += vlq(0) + QByteArray("\xC0\x00", 2);
    const int notes[8] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int k = 0; k < 16; ++k) {
        const char n = char(notes[k % 8]);
        ev += vlq(0) + QByteArray("\x90", 1) + n + char(100);
        ev += vlq(480) + QByteArray("\x80", 1) + n + char(0);
    }
    ev += vlq(0) + QByteArray("\xFF\x2F\x00", 3);
    QByteArray file("MThd");
    appendBe32(file, 6);
    file += QByteArray("\x00\x00\x00\x01\x01\xE0", 6); // format 0, 1 track, 480 ticks per quarter
    file += "MTrk";
    // Taken only now because the track length must cover all events, the end-of-track event
    // included.
    appendBe32(file, uint32_t(ev.size()));
    file += ev;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(file) == file.size();
}

// Expects the plain 44-byte layout with the data chunk at offset 36. A shorter file returns only
// its size. Otherwise the fields are filled even when valid stays false, so a caller can see what
// the header said.
WavInfo readWav(const QString& path)
{
    WavInfo w;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return w;
    const QByteArray h = f.read(44);
    w.fileSize = f.size();
    if (h.size() < 44)
        return w;
    const auto* p = reinterpret_cast<const uchar*>(h.constData());
    w.riffSize = qFromLittleEndian<quint32>(p + 4);
    w.channels = qFromLittleEndian<quint16>(p + 22);
    w.sampleRate = int(qFromLittleEndian<quint32>(p + 24));
    w.byteRate = int(qFromLittleEndian<quint32>(p + 28));
    w.blockAlign = qFromLittleEndian<quint16>(p + 32);
    w.bits = qFromLittleEndian<quint16>(p + 34);
    w.dataSize = qFromLittleEndian<quint32>(p + 40);
    // Accepts only a 16-byte format chunk with tag 1 (PCM) and 16-bit samples. The sizes are not
    // compared with the file; that is left to the caller.
    w.valid = h.mid(0, 4) == "RIFF" && h.mid(8, 4) == "WAVE" && h.mid(12, 4) == "fmt " && h.mid(36, 4) == "data"
        && qFromLittleEndian<quint32>(p + 16) == 16 && qFromLittleEndian<quint16>(p + 20) == 1 && w.bits == 16;
    return w;
}

// Skips 44 bytes without looking at them and returns the samples in file order, channels
// interleaved. An odd last byte is dropped: 5 data bytes give 2 samples.
QVector<int16_t> readWavSamples(const QString& path)
{
    QFile f(path);
    QVector<int16_t> s;
    if (!f.open(QIODevice::ReadOnly) || !f.seek(44))
        return s;
    const QByteArray d = f.readAll();
    s.resize(d.size() / 2);
    for (int i = 0; i < s.size(); ++i)
        s[i] = qFromLittleEndian<qint16>(d.constData() + 2 * i);
    return s;
}

IndexInfo readIndex(const QString& path)
{
    IndexInfo x;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return x;
    const QByteArray d = f.readAll();
    // A 20-byte header must be followed by whole 32-byte records: 84 bytes hold two, 85 are
    // refused, and 20 alone are valid with none. frameCount is not checked against the number of
    // records.
    if (d.size() < 20 || (d.size() - 20) % 32 != 0)
        return x;
    const auto* p = reinterpret_cast<const uchar*>(d.constData());
    x.frameCount = qFromLittleEndian<quint32>(p);
    x.rateNum = qFromLittleEndian<qint32>(p + 4);
    x.rateDen = qFromLittleEndian<qint32>(p + 8);
    x.tbNum = qFromLittleEndian<qint32>(p + 12);
    x.tbDen = qFromLittleEndian<qint32>(p + 16);
    // Bytes 5 to 7, 12 to 15 and 28 to 31 of a record are skipped.
    for (int off = 20; off + 32 <= d.size(); off += 32) {
        IndexRecord r;
        r.frameNumber = qFromLittleEndian<quint32>(p + off);
        r.isKey = p[off + 4];
        r.lastKeyFrame = qFromLittleEndian<quint32>(p + off + 8);
        r.dts = qFromLittleEndian<qint64>(p + off + 16);
        r.duration = qFromLittleEndian<qint32>(p + off + 24);
        x.records.append(r);
    }
    x.valid = true;
    return x;
}

VideoProbe probeVideo(const QString& path)
{
    VideoProbe v;
    QByteArray out;
    // -count_frames makes ffprobe decode the stream, so the picture count is what was really read
    // and not what a header claims.
    if (!runProcess(QStringLiteral("ffprobe"),
            {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                "stream=codec_name,width,height,nb_read_frames,bit_rate", "-of", "json", path},
            &out))
        return v;
    const QJsonArray streams = QJsonDocument::fromJson(out).object().value("streams").toArray();
    if (streams.isEmpty())
        return v;
    const QJsonObject s = streams.first().toObject();
    v.codec = s.value("codec_name").toString();
    v.width = s.value("width").toInt();
    v.height = s.value("height").toInt();
    // ffprobe writes this count and the bit rate as JSON strings, unlike width and height, so they
    // are converted from text. A missing value becomes 0.
    v.pictures = s.value("nb_read_frames").toString().toInt();
    v.bitRate = s.value("bit_rate").toString().toLongLong();
    return v;
}

// Pictures count from 0. width and height must not be null; they are set only once both programs
// have succeeded. The result holds three bytes a pixel without row padding, so a 64x48 picture
// must be 9216 bytes; any other size, as when n lies past the end, returns empty.
QByteArray pictureRgb(const QString& path, int n, int* width, int* height)
{
    const VideoProbe v = probeVideo(path);
    if (v.width <= 0)
        return {};
    QByteArray out;
    if (!runProcess(QStringLiteral("ffmpeg"),
            {"-hide_banner", "-loglevel", "error", "-nostdin", "-i", path, "-vf",
                QStringLiteral("select=eq(n\\,%1)").arg(n), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                "-"},
            &out))
        return {};
    *width = v.width;
    *height = v.height;
    return out.size() == v.width * v.height * 3 ? out : QByteArray();
}

} // namespace tltest

// ---- Media written and read through the FFmpeg libraries ----

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include <cmath>
#include <memory>

namespace tltest {

namespace {

// Lets unique_ptr own FFmpeg objects. The format context overload closes an opened input; contexts
// for writing belong to OutputContext instead.
struct AvFree
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

struct OutputContext
{
    AVFormatContext* ctx = nullptr;
    bool opened = false;
    ~OutputContext()
    {
        if (!ctx)
            return;
        // The file is closed first, since pb is reached through the context freed next.
        if (opened)
            avio_closep(&ctx->pb);
        avformat_free_context(ctx);
    }
};

struct Kind
{
    const char* format;
    AVCodecID video;
    const char* videoEncoder; // by name when set
    AVCodecID audio;
    const char* audioEncoder;
};

// Expects ext in lower case and leaves k untouched when it returns false.
bool kindOf(const QString& ext, Kind* k)
{
    if (ext == "mp4" || ext == "mov")
        *k = {ext == "mp4" ? "mp4" : "mov", AV_CODEC_ID_MPEG4, nullptr, AV_CODEC_ID_AAC, nullptr};
    else if (ext == "avi")
        *k = {"avi", AV_CODEC_ID_MPEG4, nullptr, AV_CODEC_ID_MP2, nullptr};
    else if (ext == "wmv")
        *k = {"asf", AV_CODEC_ID_WMV2, nullptr, AV_CODEC_ID_WMAV2, nullptr};
    else if (ext == "mkv")
        *k = {"matroska", AV_CODEC_ID_MPEG4, nullptr, AV_CODEC_ID_MP2, nullptr};
    else if (ext == "webm")
        *k = {"webm", AV_CODEC_ID_VP8, "libvpx", AV_CODEC_ID_VORBIS, "libvorbis"};
    else if (ext == "mpg" || ext == "dat")
        *k = {"mpeg", AV_CODEC_ID_MPEG1VIDEO, nullptr, AV_CODEC_ID_MP2, nullptr};
    else
        return false;
    return true;
}

// Null when the FFmpeg in use was built without that encoder, so callers must check.
const AVCodec* encoderFor(AVCodecID id, const char* name)
{
    return name ? avcodec_find_encoder_by_name(name) : avcodec_find_encoder(id);
}

// A null enc means the file has no such stream, which writeAvMedia tests throughout. st belongs to
// the format context.
struct StreamWriter
{
    std::unique_ptr<AVCodecContext, AvFree> enc;
    AVStream* st = nullptr;
    bool undecodable = false;
};

// Sends one frame and writes every packet the encoder has ready, which may be none. A null frame
// flushes the encoder, after which it takes no more frames.
bool writePackets(AVFormatContext* oc, StreamWriter& w, const AVFrame* frame, QString* error)
{
    if (avcodec_send_frame(w.enc.get(), frame) < 0) {
        *error = "cannot send a frame to the encoder";
        return false;
    }
    std::unique_ptr<AVPacket, AvFree> pkt(av_packet_alloc());
    for (;;) {
        const int ret = avcodec_receive_packet(w.enc.get(), pkt.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0) {
            *error = "encoder failed";
            return false;
        }
        // Only the payload is zeroed. Size and timestamps stay, so the container still lists the
        // packets while their pictures cannot be decoded.
        if (w.undecodable)
            std::fill(pkt->data, pkt->data + pkt->size, uint8_t(0));
        // Without a duration the last picture would fall outside an MP4 edit list.
        if (pkt->duration <= 0 && w.enc->codec_type == AVMEDIA_TYPE_VIDEO)
            pkt->duration = 1;
        // The muxer may have replaced the stream's time base while writing the header. With 1/25
        // in the encoder and 1/90000 in the stream, a timestamp of 1 becomes 3600.
        av_packet_rescale_ts(pkt.get(), w.enc->time_base, w.st->time_base);
        pkt->stream_index = w.st->index;
        if (av_interleaved_write_frame(oc, pkt.get()) < 0) {
            *error = "cannot write a packet";
            return false;
        }
    }
}

} // namespace

// A failure after the output has been created can leave an incomplete file at path. error may be
// null.
bool writeAvMedia(const QString& path, const AvMediaSpec& spec, QString* error)
{
    QString dummy;
    if (!error)
        error = &dummy;
    Kind kind;
    const QString ext = path.mid(path.lastIndexOf('.') + 1).toLower();
    if (!kindOf(ext, &kind)) {
        *error = "unknown kind " + ext;
        return false;
    }
    OutputContext out;
    if (avformat_alloc_output_context2(&out.ctx, nullptr, kind.format, path.toUtf8().constData()) < 0 || !out.ctx) {
        *error = "no muxer";
        return false;
    }
    StreamWriter video, audio;
    auto openStream = [&](StreamWriter& w, const AVCodec* codec, bool isVideo) -> bool {
        w.enc.reset(avcodec_alloc_context3(codec));
        if (isVideo) {
            w.enc->width = spec.width;
            w.enc->height = spec.height;
            w.enc->pix_fmt = AV_PIX_FMT_YUV420P;
            w.enc->time_base = AVRational {1, spec.fps};
            w.enc->framerate = AVRational {spec.fps, 1};
            w.enc->gop_size = 12;
            w.enc->bit_rate = 400000;
        } else {
            w.enc->sample_rate = 44100;
            // Takes the first format the encoder lists, so the tone loop below must handle packed
            // and planar samples.
            w.enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
            av_channel_layout_default(&w.enc->ch_layout, 2);
            w.enc->bit_rate = 128000;
            w.enc->time_base = AVRational {1, 44100};
        }
        // Containers such as MP4 keep codec headers in the file header and not in the packets. The
        // encoder must know this before it is opened.
        if (out.ctx->oformat->flags & AVFMT_GLOBALHEADER)
            w.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(w.enc.get(), codec, nullptr) < 0)
            return false;
        w.st = avformat_new_stream(out.ctx, nullptr);
        if (!w.st || avcodec_parameters_from_context(w.st->codecpar, w.enc.get()) < 0)
            return false;
        w.st->time_base = w.enc->time_base;
        return true;
    };
    if (spec.videoSeconds > 0) {
        const AVCodec* codec = encoderFor(kind.video, kind.videoEncoder);
        if (!codec) {
            *error = "no encoder for the video of " + ext;
            return false;
        }
        video.undecodable = spec.undecodableVideo;
        if (!openStream(video, codec, true)) {
            *error = "cannot open the video encoder";
            return false;
        }
    }
    if (spec.audioSeconds > 0) {
        const AVCodec* codec = encoderFor(kind.audio, kind.audioEncoder);
        if (!codec) {
            *error = "no encoder for the audio of " + ext;
            return false;
        }
        if (!openStream(audio, codec, false)) {
            *error = "cannot open the audio encoder";
            return false;
        }
    }
    // Created only after the encoders opened, so an unknown extension or a missing encoder leaves
    // no new file behind.
    if (avio_open(&out.ctx->pb, path.toUtf8().constData(), AVIO_FLAG_WRITE) < 0) {
        *error = "cannot create " + path;
        return false;
    }
    out.opened = true;
    if (avformat_write_header(out.ctx, nullptr) < 0) {
        *error = "cannot write the header";
        return false;
    }
    std::unique_ptr<AVFrame, AvFree> picture(av_frame_alloc());
    std::unique_ptr<AVFrame, AvFree> sound(av_frame_alloc());
    const int pictures = int(std::lround(spec.videoSeconds * spec.fps));
    const int64_t samples = int64_t(std::llround(spec.audioSeconds * 44100));
    int nextPicture = 0;
    int64_t nextSample = 0;
    if (video.enc) {
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = spec.width;
        picture->height = spec.height;
        if (av_frame_get_buffer(picture.get(), 32) < 0)
            return false;
    }
    // Encoders with a fixed frame size must get exactly that many samples; a frame size of 0 means
    // free choice, and 1024 is used.
    const int chunk = audio.enc ? (audio.enc->frame_size > 0 ? audio.enc->frame_size : 1024) : 0;
    // Interleaved by time, so the muxer need not buffer.
    while ((video.enc && nextPicture < pictures) || (audio.enc && nextSample < samples)) {
        // The stream that is due first goes next, and 1e300 marks a finished one. At 25 fps with
        // chunks of 1024 samples, picture 0 is followed by the sound at 0 and 0.023 s, then
        // picture 1 at 0.04 s.
        const double vt = video.enc && nextPicture < pictures ? double(nextPicture) / spec.fps : 1e300;
        const double at = audio.enc && nextSample < samples ? double(nextSample) / 44100 : 1e300;
        if (vt <= at) {
            // The encoder may still hold the previous picture's buffer; this gives the frame its
            // own copy before it is painted over.
            if (av_frame_make_writable(picture.get()) < 0)
                return false;
            const int luma = pictureLuma(nextPicture);
            for (int y = 0; y < spec.height; ++y)
                memset(picture->data[0] + y * picture->linesize[0], luma, size_t(spec.width));
            // 128 is neutral chroma, so the picture is a flat grey whose brightness alone tells it
            // apart.
            for (int y = 0; y < spec.height / 2; ++y) {
                memset(picture->data[1] + y * picture->linesize[1], 128, size_t(spec.width / 2));
                memset(picture->data[2] + y * picture->linesize[2], 128, size_t(spec.width / 2));
            }
            picture->pts = nextPicture++;
            if (!writePackets(out.ctx, video, picture.get(), error))
                return false;
        } else {
            const int n = int(std::min<int64_t>(chunk, samples - nextSample));
            // Clears all fields along with the buffer, so format, rate, count and layout are set
            // again for each chunk.
            av_frame_unref(sound.get());
            sound->format = audio.enc->sample_fmt;
            sound->sample_rate = 44100;
            // Encoders with a fixed frame size get a full last chunk. One second leaves 68 samples
            // after 43 chunks of 1024; the other 956 stay silent.
            sound->nb_samples = (audio.enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? n : chunk;
            av_channel_layout_copy(&sound->ch_layout, &audio.enc->ch_layout);
            if (av_frame_get_buffer(sound.get(), 0) < 0)
                return false;
            av_samples_set_silence(sound->data, 0, sound->nb_samples, 2, AVSampleFormat(sound->format));
            for (int i = 0; i < n; ++i) {
                // The phase follows the sample's position in the whole file, so the tone has no
                // jump between chunks.
                const double v = 0.3 * std::sin(2 * M_PI * 440 * double(nextSample + i) / 44100);
                for (int c = 0; c < 2; ++c) {
                    switch (sound->format) {
                    case AV_SAMPLE_FMT_S16:
                        reinterpret_cast<int16_t*>(sound->data[0])[2 * i + c] = int16_t(v * 32767);
                        break;
                    case AV_SAMPLE_FMT_S16P:
                        reinterpret_cast<int16_t*>(sound->data[c])[i] = int16_t(v * 32767);
                        break;
                    case AV_SAMPLE_FMT_FLT:
                        reinterpret_cast<float*>(sound->data[0])[2 * i + c] = float(v);
                        break;
                    case AV_SAMPLE_FMT_FLTP:
                        reinterpret_cast<float*>(sound->data[c])[i] = float(v);
                        break;
                    default:
                        *error = "unexpected sample format";
                        return false;
                    }
                }
            }
            sound->pts = nextSample;
            nextSample += n;
            if (!writePackets(out.ctx, audio, sound.get(), error))
                return false;
        }
    }
    // Encoders may hold back frames; these must be written before the trailer ends the file.
    if ((video.enc && !writePackets(out.ctx, video, nullptr, error))
        || (audio.enc && !writePackets(out.ctx, audio, nullptr, error)))
        return false;
    if (av_write_trailer(out.ctx) < 0) {
        *error = "cannot write the trailer";
        return false;
    }
    return true;
}

// Returns the average luma of each decoded picture, in the decoder's output order. Pictures that
// cannot be decoded are left out, so the list may be shorter than the stream.
QVector<double> pictureLumas(const QString& path)
{
    QVector<double> lumas;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return lumas;
    // Owned only from here: when opening fails, avformat_open_input frees the context itself.
    std::unique_ptr<AVFormatContext, AvFree> in(raw);
    if (avformat_find_stream_info(in.get(), nullptr) < 0)
        return lumas;
    const int index = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return lumas;
    const AVCodec* codec = avcodec_find_decoder(in->streams[index]->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, AvFree> dec(avcodec_alloc_context3(codec));
    if (!codec || !dec || avcodec_parameters_to_context(dec.get(), in->streams[index]->codecpar) < 0
        || avcodec_open2(dec.get(), codec, nullptr) < 0)
        return lumas;
    std::unique_ptr<AVPacket, AvFree> pkt(av_packet_alloc());
    std::unique_ptr<AVFrame, AvFree> frame(av_frame_alloc());
    auto drain = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
            double sum = 0;
            // Rows are reached through linesize, which can exceed the width, so padding does not
            // enter the average.
            for (int y = 0; y < frame->height; ++y)
                for (int x = 0; x < frame->width; ++x)
                    sum += frame->data[0][y * frame->linesize[0] + x];
            lumas.append(frame->width > 0 && frame->height > 0 ? sum / (double(frame->width) * frame->height) : 0);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        // A packet the decoder refuses is skipped, and reading goes on with the next.
        if (pkt->stream_index == index && avcodec_send_packet(dec.get(), pkt.get()) >= 0)
            drain();
        av_packet_unref(pkt.get());
    }
    // An empty packet makes the decoder release the pictures it still holds.
    avcodec_send_packet(dec.get(), nullptr);
    drain();
    return lumas;
}

} // namespace tltest
