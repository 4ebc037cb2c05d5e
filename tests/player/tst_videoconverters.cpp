// SPDX-License-Identifier: GPL-3.0-or-later
// RGB-to-YUV conversion, black-painting of pictures, the decoded-picture video frames and the two
// raw-file conversion routines, on small pictures made here.
#include "player/cvffvideoframe.h"
#include "player/rgb2yuv.h"
#include "player/testyuv2rgb.h"
#include "testenv.h"

#include <QFile>
#include <QtTest>

#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// Checks the conversion of packed RGB pictures to planar YUV 4:2:0, in memory and through raw
// files, along with painting pictures black and wrapping a decoded picture in a video frame.
// Inputs are mostly of one solid colour, so each output plane should hold one known value whatever
// scaling took place, and a plane can be checked against that value with a small tolerance. Slots
// ending in _data supply the rows for the slot of the same name. The slots share no objects, and
// those that write files ask for a folder under a name of their own.
std::vector<uint8_t> solidRgb(int w, int h, int lineSize, QRgb c)
{
    std::vector<uint8_t> px(size_t(lineSize) * size_t(h), 0xEE); // padding bytes must be ignored
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[size_t(y * lineSize + x * 3)];
            p[0] = uint8_t(qRed(c));
            p[1] = uint8_t(qGreen(c));
            p[2] = uint8_t(qBlue(c));
        }
    return px;
}

// Every visible sample of a plane lies within tol of value.
bool planeIs(const AVFrame* f, int plane, int w, int h, int value, int tol)
{
    // Rows are stepped by linesize, which may be larger than w; the padding after each row is not
    // looked at.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (qAbs(int(f->data[plane][y * f->linesize[plane] + x]) - value) > tol)
                return false;
    return true;
}

} // namespace

class TestVideoConverters : public QObject
{
    Q_OBJECT
private slots:
    void rgbToYuv_data();
    void rgbToYuv();
    void rgbToYuvRejectsBadInput();
    void cleanPicture();
    void cleanPictureOddHeightStaysInPlanes();
    void vffFrameMapsItsPicture();
    void vffFrameWithoutPlanesBuildsNothing();
    void rawRgbFileToYuv();
    void generatedPicturesToRgb();
    void conversionFailures_data();
    void conversionFailures();
};

void TestVideoConverters::rgbToYuv_data()
{
    QTest::addColumn<QSize>("src");
    QTest::addColumn<QSize>("dst");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("v");
    // Limited-range BT.601 values.
    QTest::newRow("white same size") << QSize(16, 8) << QSize(16, 8) << qRgb(255, 255, 255) << 235 << 128 << 128;
    QTest::newRow("black same size") << QSize(16, 8) << QSize(16, 8) << qRgb(0, 0, 0) << 16 << 128 << 128;
    // For full red, Y = 16 + 65.5 = 81, U = 128 - 37.8 = 90 and V = 128 + 112 = 240, after
    // rounding to whole values.
    QTest::newRow("red down-scaled") << QSize(32, 24) << QSize(16, 12) << qRgb(255, 0, 0) << 81 << 90 << 240;
    QTest::newRow("blue up-scaled") << QSize(10, 6) << QSize(40, 30) << qRgb(0, 0, 255) << 41 << 240 << 110;
}

// A solid picture converts to the same solid colour at the destination size, also when the size
// changes (a scaler reporting the destination's line count is a success).
void TestVideoConverters::rgbToYuv()
{
    QFETCH(QSize, src);
    QFETCH(QSize, dst);
    QFETCH(QRgb, colour);
    QFETCH(int, y);
    QFETCH(int, u);
    QFETCH(int, v);
    // Five spare bytes per line: a 16-pixel line takes 53 bytes instead of 48. A converter that
    // took the lines as packed would read the 0xEE padding as colour and drift further with each
    // row.
    const int lineSize = src.width() * 3 + 5;
    const std::vector<uint8_t> px = solidRgb(src.width(), src.height(), lineSize, colour);
    Rgb2Yuv conv(src.width(), src.height(), dst.width(), dst.height());
    for (int round = 0; round < 2; ++round) { // the scaler made on the first call is reused
        AVFrame* out = conv.convert(px.data(), lineSize);
        QVERIFY(out);
        QCOMPARE(out->format, int(AV_PIX_FMT_YUV420P));
        QCOMPARE(QSize(out->width, out->height), dst);
        QCOMPARE(reinterpret_cast<uintptr_t>(out->data[0]) % 16, uintptr_t(0));
        // The tolerance of 2 leaves room for rounding in the scaler. Both chroma planes have half
        // the width and half the height.
        QVERIFY(planeIs(out, 0, dst.width(), dst.height(), y, 2));
        QVERIFY(planeIs(out, 1, dst.width() / 2, dst.height() / 2, u, 2));
        QVERIFY(planeIs(out, 2, dst.width() / 2, dst.height() / 2, v, 2));
    }
}

void TestVideoConverters::rgbToYuvRejectsBadInput()
{
    // 8 pixels of 3 bytes fill 24 bytes exactly, so the 23 tried below is one byte short.
    const std::vector<uint8_t> px = solidRgb(8, 8, 24, qRgb(1, 2, 3));
    Rgb2Yuv conv(8, 8, 8, 8);
    QVERIFY(!conv.convert(nullptr, 24));
    QVERIFY(!conv.convert(px.data(), 23)); // lines shorter than the picture's width
    QVERIFY(!Rgb2Yuv::alloc_picture(AV_PIX_FMT_YUV420P, 0, 8));
    Rgb2Yuv noPicture(8, 8, 0, 0); // no output picture: conversion refused, not a crash
    QVERIFY(!noPicture.convert(px.data(), 24));
}

void TestVideoConverters::cleanPicture()
{
    AVFrame* f = av_frame_alloc();
    // The planes need 16 x 16 = 256 and 8 x 8 = 64 bytes; the rest is a guard that must keep its
    // 0xAA. That value differs from both paint values, 16 and 128, so the counts below cannot
    // include untouched bytes.
    std::vector<uint8_t> y(300, 0xAA), u(100, 0xAA), v(100, 0xAA);
    f->data[0] = y.data();
    f->data[1] = u.data();
    f->data[2] = v.data();
    f->linesize[0] = 16;
    f->linesize[1] = 8;
    f->linesize[2] = 8;
    ::clean_picture(f, 16, 16);
    QCOMPARE(int(std::count(y.begin(), y.end(), 16)), 256);
    QCOMPARE(int(y[256]), 0xAA);
    QCOMPARE(int(std::count(u.begin(), u.end(), 128)), 64);
    QCOMPARE(int(std::count(v.begin(), v.end(), 128)), 64);
    QCOMPARE(int(u[64]), 0xAA);
    // The vectors own the planes, so the frame lets go of the pointers before it is freed.
    for (int i = 0; i < 4; ++i)
        f->data[i] = nullptr;
    av_frame_free(&f);
    ::clean_picture(nullptr, 16, 16); // nothing to paint
}

// A picture from alloc_picture with an odd height: every sample painted, nothing written beyond
// the planes (AddressSanitizer watches the writes).
void TestVideoConverters::cleanPictureOddHeightStaysInPlanes()
{
    AVFrame* f = Rgb2Yuv::alloc_picture(AV_PIX_FMT_YUV420P, 10, 7);
    QVERIFY(f);
    Rgb2Yuv::clean_picture(f, 10, 7);
    // Painting writes fixed values, so no tolerance is allowed. The chroma check covers 5 x 3
    // samples, with the height of 7 halved and rounded down.
    QVERIFY(planeIs(f, 0, 10, 7, 16, 0));
    QVERIFY(planeIs(f, 1, 5, 3, 128, 0));
    QVERIFY(planeIs(f, 2, 5, 3, 128, 0));
    av_frame_free(&f);
}

// The frame built over a decoded picture shows its planes, and a copy of it stays readable after
// the decoded-picture object is gone.
void TestVideoConverters::vffFrameMapsItsPicture()
{
    QVideoFrame copy;
    {
        CVffVideoFrame vff;
        vff.start_decoding();
        AVFrame* pic = vff.picture();
        QVERIFY(pic);
        pic->format = AV_PIX_FMT_YUV420P;
        pic->width = 16;
        pic->height = 8;
        // The buffer size is worked out from the format, width and height, so these have to be set
        // first.
        QVERIFY(av_frame_get_buffer(pic, 16) >= 0);
        // Gives each luma sample its own value, from 0 to 127, so a wrong row or column would
        // show.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                pic->data[0][y * pic->linesize[0] + x] = uint8_t(y * 16 + x);
        vff.end_decoding();

        vff.init_frame(8);
        CVideoFrame* frame = vff.videoFrame();
        QVERIFY(frame);
        // The frame is as wide as the picture's line size, which can exceed the 16 visible
        // samples.
        QCOMPARE(frame->size(), QSize(pic->linesize[0], 8));
        QCOMPARE(frame->pixelFormat(), QVideoFrame::Format_YUV420P);
        vff.init_frame(8); // built once
        QCOMPARE(vff.videoFrame(), frame);

        int l0 = 0, l1 = 0, l2 = 0;
        uint8_t *p0 = nullptr, *p1 = nullptr, *p2 = nullptr;
        QVERIFY(frame->get_params(&l0, &l1, &l2, &p0, &p1, &p2));
        // The same line sizes and plane address as the picture: the frame refers to its memory and
        // holds no second set of pixels.
        QCOMPARE(l0, pic->linesize[0]);
        QCOMPARE(l1, pic->linesize[1]);
        QCOMPARE(p2, pic->data[2]);
        frame->lock_frame();
        frame->unlock_frame();
        // Copying a QVideoFrame shares its buffer instead of duplicating the pixels, so that
        // buffer has to keep the planes alive once vff ends with this scope.
        copy = *frame;
    }
    QVERIFY(copy.map(QAbstractVideoBuffer::ReadOnly));
    QCOMPARE(copy.planeCount(), 3);
    // The last visible sample, row 7 and column 15, reached through the line size of the mapped
    // copy.
    QCOMPARE(int(copy.bits(0)[copy.bytesPerLine(0) * 7 + 15]), 7 * 16 + 15);
    copy.unmap();
}

void TestVideoConverters::vffFrameWithoutPlanesBuildsNothing()
{
    CVffVideoFrame vff;
    vff.init_frame(8);
    QVERIFY(!vff.videoFrame());
    CVideoFrame bare(nullptr, QSize(), QVideoFrame::Format_Invalid, {}, {});
    int l = 0;
    uint8_t* p = nullptr;
    // Only the return value matters here, so one variable serves for several outputs.
    QVERIFY(!bare.get_params(&l, &l, &l, &p, &p, &p));
    bare.lock_frame(); // no lock: nothing happens
    bare.unlock_frame();
}

// Two whole 300 × 240 pictures and a stray tail: two YUV pictures at the chosen size, with the
// colour of each source picture.
void TestVideoConverters::rawRgbFileToYuv()
{
    const QString dir = tltest::freshDir("rgbfile");
    QFile src(dir + "/in.rgb");
    QVERIFY(src.open(QIODevice::WriteOnly));
    // Lines of 900 bytes have no padding, as the raw file holds nothing but pixels: one picture is
    // 300 x 240 x 3 = 216000 bytes.
    const std::vector<uint8_t> white = solidRgb(300, 240, 900, qRgb(255, 255, 255));
    const std::vector<uint8_t> black = solidRgb(300, 240, 900, qRgb(0, 0, 0));
    src.write(reinterpret_cast<const char*>(white.data()), qint64(white.size()));
    src.write(reinterpret_cast<const char*>(black.data()), qint64(black.size()));
    src.write("tail", 4);
    src.close();

    TestYuv2Rgb t;
    QVERIFY(t.convertRgb24ToYUV(dir + "/in.rgb", dir + "/out.yuv", "30x20"));
    QFile out(dir + "/out.yuv");
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray data = out.readAll();
    // 600 luma bytes and two chroma planes of 150 make 900 bytes per picture.
    const int picture = 30 * 20 + 2 * 15 * 10;
    QCOMPARE(data.size(), 2 * picture);
    QVERIFY(qAbs(int(uint8_t(data[0])) - 235) <= 2);
    // Byte 899 ends the V plane of the white picture and byte 900 starts the luma of the black
    // one, so this pair also pins down where the pictures meet.
    QVERIFY(qAbs(int(uint8_t(data[picture - 1])) - 128) <= 2);
    QVERIFY(qAbs(int(uint8_t(data[picture])) - 16) <= 2);
}

void TestVideoConverters::generatedPicturesToRgb()
{
    const QString dir = tltest::freshDir("generated");
    TestYuv2Rgb t;
    // The odd size gives lines of 99 bytes. The file size below, 100 pictures of 1683 bytes,
    // leaves no room for line padding.
    QVERIFY(t.convert(dir + "/out.rgb", "33x17"));
    QCOMPARE(QFileInfo(dir + "/out.rgb").size(), qint64(100) * 33 * 17 * 3);
}

void TestVideoConverters::conversionFailures_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<bool>("destinationWritable");
    QTest::newRow("size without x") << "320" << true << true;
    QTest::newRow("size not numbers") << "axb" << true << true;
    QTest::newRow("zero width") << "0x20" << true << true;
    QTest::newRow("negative height") << "20x-2" << true << true;
    // The pixel count, 10000000000, does not fit in a 32-bit integer.
    QTest::newRow("huge") << "100000x100000" << true << true;
    QTest::newRow("missing source") << "32x32" << false << true;
    QTest::newRow("destination folder missing") << "32x32" << true << false;
}

void TestVideoConverters::conversionFailures()
{
    QFETCH(QString, size);
    QFETCH(bool, sourceExists);
    QFETCH(bool, destinationWritable);
    const QString dir = tltest::freshDir("failures");
    const QString srcPath = dir + "/in.rgb";
    if (sourceExists) {
        QFile src(srcPath);
        QVERIFY(src.open(QIODevice::WriteOnly));
        // One whole 300 x 240 picture, so a failure in these rows cannot be put down to a short
        // source.
        src.write(QByteArray(216000, '\x40'));
    }
    // The folder "none" is not created, so the destination cannot be opened for writing.
    const QString dstPath = destinationWritable ? dir + "/out.raw" : dir + "/none/out.raw";
    TestYuv2Rgb t;
    QVERIFY(!t.convertRgb24ToYUV(srcPath, dstPath, size));
    // This routine reads no source file, so the missing-source row gives it no reason to fail and
    // is left out.
    if (sourceExists)
        QVERIFY(!t.convert(dstPath, size));
}

TL_QTEST_CORE_MAIN(TestVideoConverters)
#include "tst_videoconverters.moc"
