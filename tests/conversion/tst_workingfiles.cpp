// SPDX-License-Identifier: GPL-3.0-or-later
// The working pair's writers and readers (WAV, MPEG-1 stream, frame index) and the frame converters.
#include "conversion/caudioframeconverter.h"
#include "conversion/cffvideoindexfile.h"
#include "conversion/cmpeg1writer.h"
#include "conversion/cvideoframeconverter.h"
#include "conversion/base/wavfilereader.h"
#include "conversion/base/wavfilewriter.h"
#include "mediamaker.h"
#include "testenv.h"

#include <QFile>
#include <QThread>
#include <QVideoFrame>
#include <QtTest>

#include <cmath>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// Runs the writers, readers and frame converters on small generated input and checks what comes
// out, byte for byte where the layout is fixed. A test that needs files writes them into a
// directory from tltest::freshDir, closes the writer, then reads them back through fileBytes and
// the tltest readers. The threaded encoding tests share encodePictures, which paints, encodes,
// closes and returns the index; encodeGreys and encodeTexture only supply the pictures. Closing
// has to come before the final reading, because held-back pictures, the end code and the filled-in
// index header reach the disk then.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A file that can't be opened gives the same empty array as an empty file. A test comparing
    // two results therefore has to rule out emptiness first, as encodedBytesDependOnlyOnPictures
    // does.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes a frame whose samples are all value; the caller frees it. Float formats take the number as
// it is and the other branch writes 16-bit integers, so fmt has to be a float or s16 format. For
// s16, 0.25 becomes int16_t(8191.75), which is 8191.
AVFrame* audioFrame(AVSampleFormat fmt, int channels, int samples, float value)
{
    AVFrame* f = av_frame_alloc();
    f->format = fmt;
    // FFmpeg's default layout for the count, so 6 channels mean 5.1. Format, layout and sample
    // count must be set before av_frame_get_buffer, which sizes the planes from them.
    av_channel_layout_default(&f->ch_layout, channels);
    f->sample_rate = 44100;
    f->nb_samples = samples;
    av_frame_get_buffer(f, 0);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int planes = planar ? channels : 1;
    // Planar audio keeps one plane per channel, interleaved audio one plane for the lot. Stereo
    // with 1152 samples is thus 2 planes of 1152 values or 1 plane of 2304.
    const int perPlane = planar ? samples : samples * channels;
    for (int p = 0; p < planes; ++p) {
        for (int i = 0; i < perPlane; ++i) {
            if (fmt == AV_SAMPLE_FMT_FLTP || fmt == AV_SAMPLE_FMT_FLT)
                reinterpret_cast<float*>(f->extended_data[p])[i] = value;
            else
                reinterpret_cast<int16_t*>(f->extended_data[p])[i] = int16_t(value * 32767);
        }
    }
    return f;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot once for each
// row that its _data twin adds. Tests keep no state in the object: what one needs it builds
// itself, so a single slot can be run alone.
class TstWorkingFiles : public QObject
{
    Q_OBJECT

private slots:
    void wavHeader_data();
    void wavHeader();
    void wavCreateFailureSaysWhy();
    void wavReader();
    void indexRecordsAndSeekBase();
    void pushedPacketNumbers();
    void emptyWriter();
    void encodedPicturesAreDrainedAndIndexed();
    void encodesOnThreadsAsOnOne_data();
    void encodesOnThreadsAsOnOne();
    void encodesOnThreadsAtOneEncodersRate_data();
    void encodesOnThreadsAtOneEncodersRate();
    void encodedBytesDependOnlyOnPictures();
    void encodesVideoFrames();
    void refusedRateIsSnapped_data();
    void refusedRateIsSnapped();
    void audioConverter_data();
    void audioConverter();
    void videoConverter();
};

// The expected bytes are little-endian fields: format 1 (PCM), channels, rate, bytes a second,
// block align, bits. For stereo, 44ac0000 is 44100, 10b10200 is 44100 * 4 = 176400, then 4 and 16.
// For mono at 22050 the byte rate is 22050 * 2 = 44100 and the block align 2.
void TstWorkingFiles::wavHeader_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QList<int>>("pushes");
    QTest::addColumn<QByteArray>("fmtBytes"); // bytes 20..35

    QTest::newRow("stereo 44.1k, 1000 bytes")
        << 2 << 44100 << QList<int> {1000} << QByteArray::fromHex("0100020044ac000010b1020004001000");
    QTest::newRow("empty") << 2 << 44100 << QList<int> {} << QByteArray::fromHex("0100020044ac000010b1020004001000");
    // The header describes the data: byte rate and block align follow channels and rate.
    QTest::newRow("mono 22.05k, pushes in order, 0 bytes adds nothing")
        << 1 << 22050 << QList<int> {10, 0, 6} << QByteArray::fromHex("010001002256000044ac000002001000");
}

void TstWorkingFiles::wavHeader()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(QList<int>, pushes);
    QFETCH(QByteArray, fmtBytes);
    const QString path = tltest::freshDir("wav") + "/a.wav";
    {
        QFile old(path); // an existing longer file is truncated
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x'));
    }
    WavFileWriter w;
    // The last argument stays 176400 in the mono row too, although the header must then say 44100,
    // so the header can't simply be copying it.
    QVERIFY(w.createFile(path, channels, 16, rate, 176400));
    QByteArray expected;
    char next = 1;
    for (int n : pushes) {
        // Each push gets its own byte value, so a lost or swapped chunk shows. Pushes of 10, 0 and
        // 6 give ten bytes of 1 and six of 3: the empty push uses up the 2 but adds no data, and
        // the file ends at 44 + 16 = 60 bytes.
        QByteArray chunk(n, next++);
        QVERIFY(w.pushData(chunk.constData(), n));
        expected += chunk;
    }
    w.closeFile();
    w.closeFile(); // nothing happens the second time
    const QByteArray bytes = fileBytes(path);
    // With the old file's tail left in place, the size would still be 5000.
    QCOMPARE(bytes.size(), 44 + expected.size());
    QCOMPARE(bytes.mid(20, 16), fmtBytes);
    const tltest::WavInfo info = tltest::readWav(path);
    QVERIFY(info.valid);
    QVERIFY(info.sizesMatch());
    QCOMPARE(bytes.mid(44), expected);
    QVERIFY(!w.pushData("x", 1)); // closed
}

void TstWorkingFiles::wavCreateFailureSaysWhy()
{
    // The writer runs on worker threads: it reports the failure to its caller, never in a box.
    const QString path = tltest::freshDir("wavfail") + "/missing/dir/a.wav";
    WavFileWriter w;
    // The writer doesn't create missing directories: the open fails and createFile returns false.
    QVERIFY(!w.createFile(path, 2, 16, 44100, 176400));
    // The text ends in the system's own reason, so it tells a missing directory from, say, a
    // denied permission.
    QCOMPARE(w.errorText(), QStringLiteral("Cannot open file %1 for writing: No such file or directory").arg(path));
}

void TstWorkingFiles::wavReader()
{
    const QString dir = tltest::freshDir("wavreader");
    QFile shortFile(dir + "/short.wav");
    QVERIFY(shortFile.open(QIODevice::WriteOnly));
    // 35 bytes are fewer than the 44 of the header that WavFileWriter puts in front of the data,
    // so the file must be refused before its fields are used.
    shortFile.write(QByteArray(35, 'R'));
    shortFile.close();
    WavFileReader r;
    QVERIFY(!r.openAudioFile(shortFile.fileName()));
    // After a failed open, reading gives an empty array, and the same reader can still open a good
    // file further down.
    QVERIFY(r.read(10).isEmpty());
    QVERIFY(!r.openAudioFile(QString()));

    WavFileWriter w;
    QVERIFY(w.createFile(dir + "/ok.wav", 1, 16, 22050, 0));
    QVERIFY(w.pushData("abcd", 4));
    w.closeFile();
    QVERIFY(r.openAudioFile(dir + "/ok.wav"));
    QCOMPARE(r.m_channels, 1);
    QCOMPARE(r.m_sampleRate, 22050);
    QCOMPARE(r.m_bitsPerSample, 16);
    // 12 bytes of RIFF header, 8 + 16 of the fmt chunk and 8 of the data chunk's header make 44.
    // readAll then starts behind them and returns the samples alone.
    QCOMPARE(r.m_dataOffset, 44);
    QCOMPARE(r.readAll(), QByteArray("abcd"));
}

void TstWorkingFiles::indexRecordsAndSeekBase()
{
    const QString path = tltest::freshDir("idx") + "/x_v.mpg";
    QCOMPARE(CffVideoIndexFile::indexPathFor(path), path.left(path.size() - 4) + ".idx");
    CMpeg1Writer w;
    QVERIFY(w.openMpeg1Encoder(path, 64, 48, 1, 30, 400000));
    // The packets carry no payload. pushVideoPacket still writes a record for each, which is
    // enough to test the index without encoding.
    AVPacket* pkt = av_packet_alloc();
    for (uint32_t n = 0; n < 16; ++n) {
        pkt->dts = n * 3;
        pkt->duration = (int64_t(1) << 32) + 7; // only the low 32 bits are kept
        QVERIFY(w.pushVideoPacket(pkt, n, n == 0 || n == 10));
    }
    av_packet_free(&pkt);
    w.closeEncoder();

    const tltest::IndexInfo x = tltest::readIndex(CffVideoIndexFile::indexPathFor(path));
    QVERIFY(x.valid);
    QCOMPARE(x.records.size(), 16);
    for (int i = 0; i <= 10; ++i)
        QCOMPARE(x.records[i].lastKeyFrame, 0u); // record 10 is a key packet and holds the previous key
    // A key packet counts as the last key only from the record after it on: key 10 first appears
    // in record 11.
    QCOMPARE(x.records[11].lastKeyFrame, 10u);
    QCOMPARE(x.records[10].isKey, 1);
    QCOMPARE(x.records[5].dts, int64_t(15));
    QCOMPARE(x.records[5].duration, 7);

    CffVideoIndexFile idx;
    VIDEO_FRAME_IDX rec;
    // A lookup without an open file fails by its return value, so rec must not be read after a
    // false.
    QVERIFY(!idx.getBaseKeyIdx(0, &rec)); // no file open
    QVERIFY(idx.openFile(CffVideoIndexFile::indexPathFor(path), false));
    VIDEO_INDEX_HEADER h;
    QVERIFY(idx.read_header(&h));
    // For pushed packets the header holds the number of the last one, not the number of records:
    // 16 records numbered 0 to 15 give 15.
    QCOMPARE(h.frameCount, 15u);
    // Record 15 names 10 as its last key, yet the base expected is 9, one record before it. Record
    // 5 names 0, and there the base stays at 0 instead of going below it.
    QVERIFY(idx.getBaseKeyIdx(15, &rec));
    QCOMPARE(rec.frameNumber, 9u);
    QVERIFY(idx.getBaseKeyIdx(5, &rec));
    QCOMPARE(rec.frameNumber, 0u);
    // 15 is the last record, so 16 is the first number out of range. 0xFFFFFFFF is what -1 becomes
    // when unsigned; adding 1 to it would wrap to 0, so the range check has to hold without such a
    // sum.
    QVERIFY(!idx.getBaseKeyIdx(16, &rec));
    QVERIFY(!idx.getBaseKeyIdx(0xFFFFFFFFu, &rec));
}

void TstWorkingFiles::pushedPacketNumbers()
{
    const QString path = tltest::freshDir("push") + "/p_v.mpg";
    CMpeg1Writer w;
    QVERIFY(w.openMpeg1Encoder(path, 64, 48, 1001, 30000, 400000));
    AVPacket* pkt = av_packet_alloc();
    QByteArray body;
    // Numbers may start at 1 and repeat. The repeated 2 gets a record of its own, giving 4
    // records, while the frame count follows the last number and is 3.
    const uint32_t numbers[] = {1, 2, 2, 3};
    for (uint32_t n : numbers) {
        // The payload's length and letter both come from the number: 5 bytes of b, twice 10 of c,
        // 15 of d. The stream is therefore these 40 bytes in push order, followed by the 4-byte
        // sequence end code that closeEncoder adds.
        QByteArray payload(int(n) * 5, char('a' + n));
        av_new_packet(pkt, payload.size());
        memcpy(pkt->data, payload.constData(), size_t(payload.size()));
        QVERIFY(w.pushVideoPacket(pkt, n, n == 1));
        av_packet_unref(pkt);
        body += payload;
    }
    av_packet_free(&pkt);
    w.closeEncoder();
    QCOMPARE(fileBytes(path), body + QByteArray::fromHex("000001b7"));
    const tltest::IndexInfo x = tltest::readIndex(CffVideoIndexFile::indexPathFor(path));
    QCOMPARE(x.records.size(), 4);
    QCOMPARE(x.frameCount, 3u);
    QCOMPARE(x.records[2].frameNumber, 2u);
    QCOMPARE(x.records[3].lastKeyFrame, 1u);
    // The encoder is opened with a time base of 1001/30000, the length of one picture. The index
    // keeps it and also its reciprocal, the rate 30000/1001.
    QCOMPARE(QVector<int>({x.rateNum, x.rateDen, x.tbNum, x.tbDen}), QVector<int>({30000, 1001, 1001, 30000}));
}

void TstWorkingFiles::emptyWriter()
{
    const QString dir = tltest::freshDir("empty");
    const QString path = dir + "/e_v.mpg";
    const QString idxPath = dir + "/e_v.idx";
    {
        QFile stale(idxPath); // a longer index left from before must not survive
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // The index has a 20-byte header and 32 bytes a record, so this leftover looks like one of
        // 50 records.
        stale.write(QByteArray(20 + 32 * 50, '\x7f'));
    }
    CMpeg1Writer w;
    QVERIFY(w.openMpeg1Encoder(path, 300, 216, 1, 30, 400000));
    // Opening writes a header of zeros straight to the disk, and closing fills it in. Until then
    // the index is readable as a file but describes nothing.
    QCOMPARE(fileBytes(idxPath), QByteArray(20, '\0'));
    w.closeEncoder();
    // With no picture encoded there is no sequence header either, only the end code.
    QCOMPARE(fileBytes(path), QByteArray::fromHex("000001b7"));
    const tltest::IndexInfo x = tltest::readIndex(idxPath);
    QVERIFY(x.valid);
    QCOMPARE(x.records.size(), 0);
    QCOMPARE(x.frameCount, 0u);
    QCOMPARE(QVector<int>({x.rateNum, x.rateDen, x.tbNum, x.tbDen}), QVector<int>({30, 1, 1, 30}));
}

void TstWorkingFiles::encodedPicturesAreDrainedAndIndexed()
{
    const QString path = tltest::freshDir("enc") + "/c_v.mpg";
    CMpeg1Writer w;
    QVERIFY(w.openMpeg1Encoder(path, 96, 64, 1, 25, 400000));
    AVFrame* pic = CVideoFrameConverter::alloc_picture(AV_PIX_FMT_YUV420P, 96, 64);
    QVERIFY(pic);
    for (int i = 0; i < 23; ++i) {
        // The encoder may still hold a reference to the previous picture. This gives pic a buffer
        // of its own when that is so; without it the memset would repaint pictures waiting to be
        // encoded.
        QVERIFY(av_frame_make_writable(pic) >= 0);
        memset(pic->data[0], 16 + 8 * i, size_t(pic->linesize[0]) * 64);
        pic->pts = i;
        QVERIFY(w.encodeYUVData(pic));
    }
    av_frame_free(&pic);
    // Closing drains the encoder before it writes the end code, so the pictures held back come in
    // front of it.
    w.closeEncoder();
    const QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes.left(4), QByteArray::fromHex("000001b3"));
    QCOMPARE(bytes.right(4), QByteArray::fromHex("000001b7"));
    // Every picture given reaches the file, also those the encoder held back for B-frames.
    const tltest::IndexInfo x = tltest::readIndex(CffVideoIndexFile::indexPathFor(path));
    QCOMPARE(x.frameCount, 23u);
    QCOMPARE(x.records.size(), 23);
    QCOMPARE(tltest::probeVideo(path).pictures, 23);
    uint32_t lastKey = 0;
    int keys = 0;
    for (int i = 0; i < x.records.size(); ++i) {
        QCOMPARE(x.records[i].frameNumber, uint32_t(i));
        // Compared before lastKey is updated, because a key picture's record names the key before
        // it and not itself.
        QCOMPARE(x.records[i].lastKeyFrame, lastKey);
        if (x.records[i].isKey) {
            lastKey = uint32_t(i);
            ++keys;
        }
    }
    // 23 pictures with a key every 10 need at least three.
    QVERIFY(keys >= 3); // a key picture every 10
}

namespace {

// Encodes `pictures` flat grey pictures, picture i of luma tltest::pictureLuma(i), on `threads` threads
// (0: one encoder of the whole sequence).
struct GopHeader
{
    int64_t timeCode; // in pictures
    bool closed;
};

// The GOP headers of an MPEG-1 stream at fps pictures a second, in order.
QVector<GopHeader> gopHeaders(const QByteArray& bytes, int fps)
{
    // A plain byte search is enough: MPEG start codes are byte-aligned, and their 00 00 01 prefix
    // doesn't occur inside coded picture data.
    QVector<GopHeader> gops;
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.constData());
    // A header needs its 4-byte start code and 4 bytes behind it; a cut-off one at the end is left
    // out rather than read past the buffer.
    for (int i = 0; i + 8 <= bytes.size(); ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1 || d[i + 3] != 0xB8)
            continue;
        // From the top bit down: drop flag, 5 bits of hours, 6 of minutes, a marker bit, 6 of
        // seconds, 6 of pictures, then the closed flag at bit 6.
        const uint32_t bits = (uint32_t(d[i + 4]) << 24) | (uint32_t(d[i + 5]) << 16) | (uint32_t(d[i + 6]) << 8) | d[i + 7];
        // The time code is turned into a plain picture count so it can be compared with picture
        // numbers: 1 second and 5 pictures at 25 a second are 1 * 25 + 5 = 30.
        const int64_t seconds = ((bits >> 26) & 0x1F) * 3600 + ((bits >> 20) & 0x3F) * 60 + ((bits >> 13) & 0x3F);
        gops.append({seconds * fps + ((bits >> 7) & 0x3F), ((bits >> 6) & 1) != 0});
    }
    return gops;
}

// Encodes pictures of the given size, paint drawing picture i into the luma plane of the given stride.
tltest::IndexInfo encodePictures(const QString& path, int threads, int pictures, QSize size, int64_t bitRate,
    const std::function<void(uint8_t*, int, int)>& paint)
{
    CMpeg1Writer w;
    // The thread count is set before opening. 0 means one encoder for the whole sequence, which
    // the threaded streams are measured against.
    w.setEncodingThreads(threads);
    if (!w.openMpeg1Encoder(path, size.width(), size.height(), 1, 25, bitRate))
        return {};
    // FramePtr frees the picture on each way out. If the allocation fails, the loop is skipped and
    // the index comes back without records, which callers notice by the count.
    ff::FramePtr pic(CVideoFrameConverter::alloc_picture(AV_PIX_FMT_YUV420P, size.width(), size.height()));
    for (int i = 0; pic && i < pictures; ++i) {
        // Each picture in a buffer of its own, as the decoder hands them: the encoder keeps references.
        if (av_frame_make_writable(pic.get()) < 0)
            return {};
        // Only luma is painted. The chroma planes keep what alloc_picture put there, since
        // av_frame_make_writable copies the old content when it has to make a new buffer.
        paint(pic->data[0], pic->linesize[0], i);
        pic->pts = i;
        if (!w.encodeYUVData(pic.get()))
            return {};
    }
    // The index is read only after a successful close. On failure an empty IndexInfo is returned,
    // whose record count differs from the number asked for.
    if (!w.closeEncoder())
        return {};
    return tltest::readIndex(CffVideoIndexFile::indexPathFor(path));
}

tltest::IndexInfo encodeGreys(const QString& path, int threads, int pictures)
{
    // The whole stride is filled, padding included, for the 64 rows of the picture.
    return encodePictures(path, threads, pictures, QSize(96, 64), 400000, [](uint8_t* luma, int stride, int i) {
        memset(luma, tltest::pictureLuma(i), size_t(stride) * 64);
    });
}

// Fine waves gliding one pixel a picture, at a bit rate below what the smallest quantizer would
// spend: the rate control sets the stream's size. The stream's size; 0 on failure.
qint64 encodeTexture(const QString& path, int threads, int pictures)
{
    // Luma stays within 128 plus or minus 60, so from 68 to 188, and the cast to uint8_t can't
    // wrap. The column is shifted by i, which moves the pattern while its detail stays equally
    // hard to encode.
    const tltest::IndexInfo index = encodePictures(
        path, threads, pictures, QSize(320, 240), 600000, [](uint8_t* luma, int stride, int i) {
            for (int y = 0; y < 240; ++y) {
                for (int x = 0; x < 320; ++x)
                    luma[y * stride + x] = uint8_t(128 + 60 * std::sin((x + i) / 2.0) * std::cos(y / 1.5));
            }
        });
    return index.records.size() == pictures ? fileBytes(path).size() : 0;
}

} // namespace

void TstWorkingFiles::encodesOnThreadsAsOnOne_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("pictures");
    // The writer encodes runs of 30 pictures apart: less than one run, a last run of one picture,
    // and more runs than threads ending in a short one.
    QTest::newRow("2 threads, 23 pictures") << 2 << 23;
    // 61 is 30 + 30 + 1, and 187 is 6 * 30 + 7, seven runs for four threads.
    QTest::newRow("3 threads, 61 pictures") << 3 << 61;
    QTest::newRow("4 threads, 187 pictures") << 4 << 187;
}

void TstWorkingFiles::encodesOnThreadsAsOnOne()
{
    QFETCH(int, threads);
    QFETCH(int, pictures);
    const QString dir = tltest::freshDir(QStringLiteral("threads%1").arg(threads));
    // The same pictures are encoded twice, by one encoder and on threads, and the first stream
    // serves as the reference for the second.
    const tltest::IndexInfo one = encodeGreys(dir + "/one.mpg", 0, pictures);
    const tltest::IndexInfo many = encodeGreys(dir + "/many.mpg", threads, pictures);
    // Every picture once, in order, with the index of one encoder: numbers, time stamps, key
    // pictures every 10.
    QCOMPARE(many.frameCount, uint32_t(pictures));
    QCOMPARE(many.records.size(), pictures);
    QCOMPARE(one.records.size(), pictures);
    uint32_t lastKey = 0;
    for (int i = 0; i < pictures; ++i) {
        QCOMPARE(many.records[i].frameNumber, uint32_t(i));
        QCOMPARE(many.records[i].dts, one.records[i].dts);
        QCOMPARE(many.records[i].lastKeyFrame, lastKey);
        if (many.records[i].isKey)
            lastKey = uint32_t(i);
        // Only where a run ends does its last picture come before the next run's key picture,
        // instead of after it as a B-picture leaning on that key picture.
        if (i % 30 != 0)
            QCOMPARE(many.records[i].isKey, one.records[i].isKey);
    }
    const QByteArray bytes = fileBytes(dir + "/many.mpg");
    // GOP time codes count on across the runs as one encoder's do (in coded order), and each run
    // starts a closed GOP at its own first picture: the threads' encoders encode run after run.
    QVector<int> manyKeys;
    QVector<int> oneKeys;
    for (int i = 0; i < pictures; ++i) {
        if (many.records[i].isKey)
            manyKeys.append(i);
        if (one.records[i].isKey)
            oneKeys.append(i);
    }
    const QVector<GopHeader> oneGops = gopHeaders(fileBytes(dir + "/one.mpg"), 25);
    const QVector<GopHeader> manyGops = gopHeaders(bytes, 25);
    // Each key picture has one GOP header, so header g belongs to the key at manyKeys[g]. The
    // number of keys isn't compared between the two streams, as they may differ where runs meet.
    QCOMPARE(manyGops.size(), manyKeys.size());
    QCOMPARE(oneGops.size(), oneKeys.size());
    for (int g = 0; g < manyGops.size(); ++g) {
        const int first = manyKeys[g];
        // Keys at 0, 30, 60 and so on open a run and must be closed GOPs; those between, such as
        // 10 and 20, must be open ones.
        const bool runStart = first % 30 == 0;
        QCOMPARE(manyGops[g].closed, runStart);
        if (runStart) {
            QCOMPARE(manyGops[g].timeCode, int64_t(first));
        } else {
            // Paired by picture number and not by g, because the two key lists may be shifted
            // against each other. -1 means that one encoder has no key there.
            const int inOne = int(oneKeys.indexOf(first));
            QVERIFY(inOne >= 0);
            QCOMPARE(manyGops[g].timeCode, oneGops[inOne].timeCode);
        }
    }
    QCOMPARE(bytes.left(4), QByteArray::fromHex("000001b3"));
    QCOMPARE(bytes.right(4), QByteArray::fromHex("000001b7"));
    // The index could be right while the pictures are wrong, so the stream is decoded too. Each
    // picture must show the luma encodeGreys painted for its place, within 3 levels for the loss
    // in coding.
    const QVector<double> lumas = tltest::pictureLumas(dir + "/many.mpg");
    QCOMPARE(lumas.size(), pictures);
    for (int i = 0; i < pictures; ++i) {
        if (std::abs(lumas[i] - tltest::pictureLuma(i)) > 3)
            QFAIL(qPrintable(QStringLiteral("picture %1 has luma %2, not %3").arg(i).arg(lumas[i]).arg(tltest::pictureLuma(i))));
    }
}

void TstWorkingFiles::encodesOnThreadsAtOneEncodersRate_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("pictures");
    // Each thread encodes several runs of 30 pictures, the last run a short one.
    QTest::newRow("2 threads, 157 pictures") << 2 << 157;
    // 301 is ten full runs and one of a single picture, 361 is twelve and one; 157 is five and a
    // run of 7.
    QTest::newRow("3 threads, 301 pictures") << 3 << 301;
    QTest::newRow("4 threads, 361 pictures") << 4 << 361;
}

void TstWorkingFiles::encodesOnThreadsAtOneEncodersRate()
{
    QFETCH(int, threads);
    QFETCH(int, pictures);
    const QString dir = tltest::freshDir(QStringLiteral("rate%1").arg(threads));
    const double one = double(encodeTexture(dir + "/one.mpg", 0, pictures));
    const double many = double(encodeTexture(dir + "/many.mpg", threads, pictures));
    // encodeTexture returns 0 on failure. A failed threaded encoding needs no check of its own,
    // since 0 lies below 0.9 * one. At 600000 bits a second, 157 pictures aim at about 471000
    // bytes, which would allow 423900 to 518100.
    QVERIFY(one > 0);
    // Each thread's encoder keeps to its share of the bit rate: the stream is about as large as
    // one encoder's, not larger by what the others spent.
    if (many > 1.1 * one || many < 0.9 * one)
        QFAIL(qPrintable(QStringLiteral("%1 bytes on %2 threads, %3 on one").arg(many).arg(threads).arg(one)));
}

void TstWorkingFiles::encodedBytesDependOnlyOnPictures()
{
    // Which thread takes which run of pictures changes from one encoding to the next, and with
    // the number of threads: the stream must not. The waves' strength changes from run to run, so
    // an encoder that remembered its last run would spend its bits differently on the next.
    const QString dir = tltest::freshDir(QStringLiteral("sameBytes"));
    // Eleven runs, the last of one picture, so four threads have to take several each.
    const int pictures = 301;
    // Returns the stream's bytes, or nothing when the index lacks pictures, so that two failed
    // encodings can't pass as equal.
    const auto encode = [&](const QString& path, int threads) {
        const tltest::IndexInfo index = encodePictures(
            path, threads, pictures, QSize(320, 240), 600000, [](uint8_t* luma, int stride, int i) {
                // Quickly made, so that the runs come faster than one thread encodes them.
                const double strength = 10 + 25 * ((i / 30 * 7) % 5);
                // The sine is worked out once per column and the cosine once per row, instead of
                // both for each of the 76800 pixels. The integer division i / 30 keeps the
                // strength fixed within a run: 10, 60, 110, 35, 85, then again from 10. At 110
                // luma lies between 18 and 238, still inside a byte.
                double across[320];
                for (int x = 0; x < 320; ++x)
                    across[x] = strength * std::sin((x + i) / 2.0);
                for (int y = 0; y < 240; ++y) {
                    const double down = std::cos(y / 1.5);
                    for (int x = 0; x < 320; ++x)
                        luma[y * stride + x] = uint8_t(128 + across[x] * down);
                }
            });
        return index.records.size() == pictures ? fileBytes(path) : QByteArray();
    };
    const QByteArray first = encode(dir + "/first.mpg", 4);
    QVERIFY(!first.isEmpty());
    const QByteArray firstIndex = fileBytes(CffVideoIndexFile::indexPathFor(dir + "/first.mpg"));
    // 4 comes again to catch differences between two encodings with equal settings; the other
    // counts change how the runs are shared out. 0 is not among them, as it doesn't cut the
    // sequence into runs.
    for (const int threads : {4, 3, 2, 1}) {
        const QString path = dir + QStringLiteral("/again%1.mpg").arg(threads);
        const QByteArray again = encode(path, threads);
        QVERIFY(!again.isEmpty());
        if (again != first) {
            int at = 0;
            // When one stream is the beginning of the other, this stops at the shorter one's
            // length.
            while (at < std::min(first.size(), again.size()) && first[at] == again[at])
                ++at;
            QFAIL(qPrintable(QStringLiteral("on %1 threads: %2 bytes, not %3; the first difference at byte %4")
                                 .arg(threads)
                                 .arg(again.size())
                                 .arg(first.size())
                                 .arg(at)));
        }
        QCOMPARE(fileBytes(CffVideoIndexFile::indexPathFor(path)), firstIndex);
    }
}

void TstWorkingFiles::encodesVideoFrames()
{
    const QString path = tltest::freshDir("qvideo") + "/t_tv.mpg";
    CMpeg1Writer w;
    QVERIFY(w.openMpeg1Encoder(path, 64, 48, 1, 25, 400000));
    // YUV 4:2:0 takes 3072 bytes of luma and twice 768 of chroma, 4608 in one block, so the memset
    // below fills the three planes together.
    const int size = 64 * 48 * 3 / 2;
    for (int i = 0; i < 15; ++i) {
        QVideoFrame frame(size, QSize(64, 48), 64, QVideoFrame::Format_YUV420P);
        QVERIFY(frame.map(QAbstractVideoBuffer::WriteOnly));
        memset(frame.bits(), 16 + 10 * i, size_t(size));
        // Qt refuses another mapping while one for writing is open, so the frame is unmapped
        // before it is handed on.
        frame.unmap();
        QVERIFY(w.encodeVideoFrame(&frame));
    }
    QVideoFrame wrongSize(32 * 32 * 3 / 2, QSize(32, 32), 32, QVideoFrame::Format_YUV420P);
    // A frame of another size than the stream's is refused rather than scaled, and it leaves no
    // trace: the counts below stay at 15.
    QVERIFY(!w.encodeVideoFrame(&wrongSize));
    w.closeEncoder();
    QCOMPARE(tltest::readIndex(CffVideoIndexFile::indexPathFor(path)).frameCount, 15u);
    QCOMPARE(tltest::probeVideo(path).pictures, 15);
}

void TstWorkingFiles::refusedRateIsSnapped_data()
{
    QTest::addColumn<int>("tbNum");
    QTest::addColumn<int>("tbDen");
    QTest::addColumn<int>("rateNum");
    QTest::addColumn<int>("rateDen");
    // MPEG-1 knows only a fixed set of rates, from 23.976 to 60. 48 goes to the nearest, 50; 120
    // and 15 go to the ends of the range; 29.97 is in the set and stays exact. A time base with
    // denominator 0 has no rate and gets 30.
    QTest::newRow("48 -> 50") << 1 << 48 << 50 << 1;
    QTest::newRow("29.97 kept") << 1001 << 30000 << 30000 << 1001;
    QTest::newRow("120 -> 60") << 1 << 120 << 60 << 1;
    QTest::newRow("15 -> 23.976") << 1 << 15 << 24000 << 1001;
    QTest::newRow("0 -> 30") << 1 << 0 << 30 << 1;
}

void TstWorkingFiles::refusedRateIsSnapped()
{
    QFETCH(int, tbNum);
    QFETCH(int, tbDen);
    QFETCH(int, rateNum);
    QFETCH(int, rateDen);
    const QString path = tltest::freshDir("rate") + "/r_v.mpg";
    CMpeg1Writer w;
    // A rate outside the set doesn't fail the opening. The index tells which rate was taken, with
    // the time base changed to match.
    QVERIFY(w.openMpeg1Encoder(path, 64, 48, tbNum, tbDen, 400000));
    w.closeEncoder();
    const tltest::IndexInfo x = tltest::readIndex(CffVideoIndexFile::indexPathFor(path));
    QCOMPARE(
        QVector<int>({x.rateNum, x.rateDen, x.tbNum, x.tbDen}), QVector<int>({rateNum, rateDen, rateDen, rateNum}));
}

void TstWorkingFiles::audioConverter_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("outChannels");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("passThrough");
    QTest::newRow("planar float stereo") << int(AV_SAMPLE_FMT_FLTP) << 2 << 2 << 1152 << 1152 << false;
    QTest::newRow("s16 stereo passes through") << int(AV_SAMPLE_FMT_S16) << 2 << 2 << 1152 << 1152 << true;
    QTest::newRow("s16 mono passes through") << int(AV_SAMPLE_FMT_S16) << 1 << 1 << 1152 << 1152 << true;
    // With one channel, planar and interleaved samples look the same in memory, but the format
    // still differs, so this one is converted.
    QTest::newRow("s16 planar mono") << int(AV_SAMPLE_FMT_S16P) << 1 << 1 << 1152 << 1152 << false;
    QTest::newRow("5.1 planar float mixed to stereo") << int(AV_SAMPLE_FMT_FLTP) << 6 << 2 << 1024 << 1024 << false;
    // 9000 samples against a capacity of 1024: the capacity is a starting size, and the output
    // must still arrive whole from one call.
    QTest::newRow("frame larger than the capacity") << int(AV_SAMPLE_FMT_FLTP) << 2 << 2 << 1024 << 9000 << false;
}

void TstWorkingFiles::audioConverter()
{
    QFETCH(int, format);
    QFETCH(int, channels);
    QFETCH(int, outChannels);
    QFETCH(int, capacity);
    QFETCH(int, samples);
    QFETCH(bool, passThrough);
    AVFrame* in = audioFrame(AVSampleFormat(format), channels, samples, 0.25f);
    CAudioFrameConverter conv(AVSampleFormat(format), in->ch_layout, 44100, capacity, outChannels);
    // The second round shows that a converter can be used again and that no samples are left over
    // from the first call to change the count.
    for (int round = 0; round < 2; ++round) {
        AVFrame* out = conv.convert(in);
        QVERIFY(out);
        // When nothing has to change, convert hands back the input frame itself. The test frees
        // only in, so a converted frame remains the converter's.
        QCOMPARE(out == in, passThrough);
        QCOMPARE(out->format, int(AV_SAMPLE_FMT_S16));
        QCOMPARE(out->ch_layout.nb_channels, outChannels);
        QCOMPARE(out->nb_samples, samples);
        const auto* s = reinterpret_cast<const int16_t*>(out->data[0]);
        // 0.25 full scale in every channel: every output sample carries it (downmixes normalise).
        for (int i = 0; i < samples * outChannels; i += 97)
            QVERIFY2(s[i] > 4000 && s[i] <= 8192, qPrintable(QString::number(s[i])));
        // The steps of 97 can miss the end, so the last sample is checked alone: silence there
        // would mean that the output was cut short.
        QCOMPARE(int(s[samples * outChannels - 1] > 4000), 1);
    }
    av_frame_free(&in);
}

void TstWorkingFiles::videoConverter()
{
    // A new picture is black in video range: luma 16 and, in planes of half the width and height,
    // chroma 128. Rows are addressed through linesize, which can be larger than the width.
    AVFrame* black = CVideoFrameConverter::alloc_picture(AV_PIX_FMT_YUV420P, 300, 216);
    QVERIFY(black);
    for (int y = 0; y < 216; ++y)
        for (int x = 0; x < 300; ++x)
            QCOMPARE(int(black->data[0][y * black->linesize[0] + x]), 16);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < 108; ++y)
            for (int x = 0; x < 150; ++x)
                QCOMPARE(int(black->data[p][y * black->linesize[p] + x]), 128);

    CVideoFrameConverter same(AV_PIX_FMT_YUV420P, 300, 216);
    // Same format and size: the input pointer comes back, so black is freed once, at the end.
    QCOMPARE(same.convert(black), black);

    // An RGB picture of another size than the stream's first is scaled, not misread.
    CVideoFrameConverter rgb(AV_PIX_FMT_RGB24, 320, 240);
    AVFrame* big = CVideoFrameConverter::alloc_picture(AV_PIX_FMT_RGB24, 640, 480);
    QVERIFY(big);
    for (int y = 0; y < 480; ++y)
        memset(big->data[0] + y * big->linesize[0], 255, 640 * 3);
    AVFrame* out = rgb.convert(big);
    QVERIFY(out);
    QCOMPARE(out->width, 320);
    QCOMPARE(out->height, 240);
    // White in RGB becomes about 235 in video range. The pixel in the middle, row 120 and column
    // 160, is far from scaling effects at the edges.
    QVERIFY(out->data[0][120 * out->linesize[0] + 160] > 230); // white
    // This converter was set up for YUV at 300x216 and is now given RGB at 640x480, so the format
    // may change from the first one too.
    QCOMPARE(same.convert(big) != nullptr, true);
    av_frame_free(&big);
    av_frame_free(&black);
}

TL_QTEST_GUI_MAIN(TstWorkingFiles)
#include "tst_workingfiles.moc"
