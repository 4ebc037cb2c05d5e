// SPDX-License-Identifier: GPL-3.0-or-later
// The video panel's picture source: a frame with the same pixels as the picture already shown is
// still presented on the surface but gives no new picture (the view is not drawn again for it),
// while any changed byte, size or format does; pictures of formats without alpha come out
// opaque, so the view draws them without blending.
#include "player/ui/videoframeprovider.h"
#include "testenv.h"

#include <QAbstractVideoSurface>
#include <QSignalSpy>
#include <QVideoFrame>
#include <QtTest>

#include <cstring>
#include <functional>

namespace {

// Counts the frames presented to it.
class CountingSurface : public QAbstractVideoSurface
{
public:
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType) const override
    {
        return {QVideoFrame::Format_YUV420P, QVideoFrame::Format_YV12, QVideoFrame::Format_ARGB32,
            QVideoFrame::Format_RGB32};
    }
    bool present(const QVideoFrame&) override
    {
        ++presented;
        return true;
    }
    int presented = 0;
};

// A frame in memory: Y plane filled with `luma`, both chroma planes with 128, then `edit`
// applied to the mapped bytes (all planes, one after the other).
QVideoFrame yuvFrame(
    QSize size, QVideoFrame::PixelFormat format, uchar luma, const std::function<void(uchar*, int)>& edit = nullptr)
{
    const int lumaBytes = size.width() * size.height();
    const int bytes = lumaBytes + 2 * (size.width() / 2) * (size.height() / 2);
    QVideoFrame frame(bytes, size, size.width(), format);
    if (!frame.map(QAbstractVideoBuffer::WriteOnly))
        return QVideoFrame();
    std::memset(frame.bits(), luma, size_t(lumaBytes));
    std::memset(frame.bits() + lumaBytes, 128, size_t(bytes - lumaBytes));
    if (edit)
        edit(frame.bits(), bytes);
    frame.unmap();
    return frame;
}

// One frame of a sequence, as the rows below describe it.
struct Step
{
    QSize size;
    QVideoFrame::PixelFormat format;
    uchar luma;
    int changedByte; // -1: none; otherwise a byte (from the end when negative below -1) set to 7
};

QVideoFrame frameFor(const Step& s)
{
    return yuvFrame(s.size, s.format, s.luma, [&](uchar* p, int n) {
        if (s.changedByte >= 0)
            p[s.changedByte] = 7;
        else if (s.changedByte < -1)
            p[n + s.changedByte + 1] = 7; // -2: the last byte (the last chroma plane's end)
    });
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestVideoPicture : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tltest::isolateEnvironment(); }
    void unchangedFramesGiveNoNewPicture_data();
    void unchangedFramesGiveNoNewPicture();
    void frameRewrittenInPlaceIsNewPicture();
    void stoppedSurfaceForgetsThePicture();
    void pictureOpacity_data();
    void pictureOpacity();
};

void TestVideoPicture::unchangedFramesGiveNoNewPicture_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<int>("pictures"); // pictureChanged signals expected

    const QSize s(16, 8);
    const auto yuv = QVideoFrame::Format_YUV420P;
    QTest::newRow("same pixels twice") << QList<Step> {{s, yuv, 40, -1}, {s, yuv, 40, -1}} << 1;
    QTest::newRow("same pixels five times")
        << QList<Step> {{s, yuv, 40, -1}, {s, yuv, 40, -1}, {s, yuv, 40, -1}, {s, yuv, 40, -1}, {s, yuv, 40, -1}} << 1;
    QTest::newRow("first luma byte differs") << QList<Step> {{s, yuv, 40, -1}, {s, yuv, 40, 0}} << 2;
    QTest::newRow("last byte of the last chroma plane differs")
        << QList<Step> {{s, yuv, 40, -1}, {s, yuv, 40, -2}} << 2;
    QTest::newRow("first byte of the first chroma plane differs")
        << QList<Step> {{s, yuv, 40, -1}, {s, yuv, 40, 16 * 8}} << 2;
    QTest::newRow("back to the first picture")
        << QList<Step> {{s, yuv, 40, -1}, {s, yuv, 90, -1}, {s, yuv, 40, -1}} << 3;
    QTest::newRow("same bytes, other size") << QList<Step> {{s, yuv, 40, -1}, {QSize(8, 16), yuv, 40, -1}} << 2;
    QTest::newRow("same bytes, other format")
        << QList<Step> {{s, yuv, 40, -1}, {s, QVideoFrame::Format_YV12, 40, -1}} << 2;
    QTest::newRow("changed, then held") << QList<Step> {{s, yuv, 40, -1}, {s, yuv, 40, 5}, {s, yuv, 40, 5},
        {s, yuv, 40, 5}} << 2;
}

// Every frame reaches the surface; only frames whose pixels differ from the picture kept are
// new pictures.
void TestVideoPicture::unchangedFramesGiveNoNewPicture()
{
    QFETCH(QList<Step>, steps);
    QFETCH(int, pictures);
    VideoFrameProvider provider;
    CountingSurface surface;
    provider.setVideoSurface(&surface);
    QSignalSpy changed(&provider, &VideoFrameProvider::pictureChanged);
    QImage last;
    for (const Step& s : steps) {
        QVideoFrame frame = frameFor(s);
        QVERIFY(frame.isValid());
        provider.onNewVideoFrameReceived(&frame);
        last = provider.picture();
        QVERIFY2(!last.isNull(), "no picture after a frame");
        QCOMPARE(last.size(), s.size);
    }
    QCOMPARE(surface.presented, steps.size());
    QCOMPARE(changed.count(), pictures);
    QCOMPARE(provider.picturesTaken(), pictures);
    QCOMPARE(provider.picturesUnchanged(), steps.size() - pictures);
}

// A producer that writes the next picture into the buffer of the frame it showed before (a
// reused picture slot) hands over a new picture: the comparison is with the pixels shown, not
// with the buffer.
void TestVideoPicture::frameRewrittenInPlaceIsNewPicture()
{
    VideoFrameProvider provider;
    QSignalSpy changed(&provider, &VideoFrameProvider::pictureChanged);
    QVideoFrame frame = yuvFrame(QSize(16, 8), QVideoFrame::Format_YUV420P, 40);
    provider.onNewVideoFrameReceived(&frame);
    QCOMPARE(changed.count(), 1);
    const QRgb before = provider.picture().pixel(3, 3);
    QVERIFY(frame.map(QAbstractVideoBuffer::WriteOnly));
    std::memset(frame.bits(), 200, 16 * 8);
    frame.unmap();
    provider.onNewVideoFrameReceived(&frame);
    QCOMPARE(changed.count(), 2);
    const QRgb after = provider.picture().pixel(3, 3);
    QVERIFY2(qGray(after) > qGray(before) + 100,
        qPrintable(QStringLiteral("grey %1 after the rewrite, %2 before").arg(qGray(after)).arg(qGray(before))));
}

// After the surface stops (a song without video), the same frame as before is a new picture
// again: nothing of the old song's picture is kept.
void TestVideoPicture::stoppedSurfaceForgetsThePicture()
{
    VideoFrameProvider provider;
    CountingSurface surface;
    provider.setVideoSurface(&surface);
    QSignalSpy changed(&provider, &VideoFrameProvider::pictureChanged);
    QVideoFrame frame = yuvFrame(QSize(16, 8), QVideoFrame::Format_YUV420P, 40);
    provider.onNewVideoFrameReceived(&frame);
    QCOMPARE(changed.count(), 1);
    provider.stopSurface();
    QCOMPARE(changed.count(), 2); // the picture was dropped
    QVERIFY(provider.picture().isNull());
    QVideoFrame again = yuvFrame(QSize(16, 8), QVideoFrame::Format_YUV420P, 40);
    provider.onNewVideoFrameReceived(&again);
    QCOMPARE(changed.count(), 3);
    QVERIFY(!provider.picture().isNull());
    QCOMPARE(provider.picturesTaken(), 2);
    QCOMPARE(provider.picturesUnchanged(), 0);
}

void TestVideoPicture::pictureOpacity_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<uint>("pixel"); // what the picture holds at (1, 1)
    QTest::newRow("YUV 4:2:0 (the player's pictures)") << int(QVideoFrame::Format_YUV420P) << false << 0u;
    QTest::newRow("RGB32") << int(QVideoFrame::Format_RGB32) << false << 0xff3366ccu;
    QTest::newRow("ARGB32, half transparent") << int(QVideoFrame::Format_ARGB32) << true << 0x803366ccu;
}

// Pictures without alpha are opaque images (drawn without blending, hiding what lies under
// them); a picture with alpha keeps it.
void TestVideoPicture::pictureOpacity()
{
    QFETCH(int, format);
    QFETCH(bool, alpha);
    QFETCH(uint, pixel);
    VideoFrameProvider provider;
    QVideoFrame frame;
    if (format == QVideoFrame::Format_YUV420P) {
        frame = yuvFrame(QSize(16, 8), QVideoFrame::Format_YUV420P, 235);
    } else {
        QImage image(16, 8, format == QVideoFrame::Format_ARGB32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.fill(QColor::fromRgba(pixel));
        frame = QVideoFrame(image);
    }
    QVERIFY(frame.isValid());
    provider.onNewVideoFrameReceived(&frame);
    const QImage picture = provider.picture();
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.hasAlphaChannel(), alpha);
    const QRgb got = picture.pixel(1, 1);
    if (format == QVideoFrame::Format_YUV420P) {
        // Video white (Y 235, no colour) is white and opaque.
        QVERIFY2(qAlpha(got) == 255 && qRed(got) > 240 && qGreen(got) > 240 && qBlue(got) > 240,
            qPrintable(QString::number(got, 16)));
    } else {
        QCOMPARE(QString::number(got, 16), QString::number(pixel, 16));
    }
}

TL_QTEST_GUI_MAIN(TestVideoPicture)
#include "tst_videopicture.moc"
