// SPDX-License-Identifier: GPL-3.0-or-later
// The video panel's picture source: a frame with the same pixels as the picture already shown is
// still presented on the surface but gives no new picture (the view is not drawn again for it),
// while any changed byte, size or format does; pictures of formats without alpha come out
// opaque, so the view draws them without blending. Pictures are converted on the provider's own
// thread into buffers it reuses, to the colours the BT.601 formula gives.
#include "player/ui/videoframeprovider.h"
#include "testenv.h"

#include <QAbstractVideoSurface>
#include <QSignalSpy>
#include <QVideoFrame>
#include <QtTest>

#include <atomic>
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

// Hands a frame to the provider and, when it is a new picture, waits for its conversion.
// A grey YUV 4:2:0 frame whose buffer counts how often it was let go of after a map, on any
// thread: the provider reads it once as it is handed over, the converter once more.
class CountingBuffer : public QAbstractVideoBuffer
{
public:
    CountingBuffer(QSize size, uchar luma, std::atomic<int>* unmaps)
        : QAbstractVideoBuffer(NoHandle)
        , m_bytes(size.width() * size.height() * 3 / 2, char(128))
        , m_width(size.width())
        , m_unmaps(unmaps)
    {
        std::memset(m_bytes.data(), luma, size_t(size.width() * size.height()));
    }
    MapMode mapMode() const override { return m_mode; }
    uchar* map(MapMode mode, int* numBytes, int* bytesPerLine) override
    {
        m_mode = mode;
        *numBytes = m_bytes.size();
        *bytesPerLine = m_width;
        return reinterpret_cast<uchar*>(m_bytes.data());
    }
    void unmap() override
    {
        m_mode = NotMapped;
        ++*m_unmaps;
    }

private:
    QByteArray m_bytes;
    int m_width;
    MapMode m_mode = NotMapped;
    std::atomic<int>* m_unmaps;
};

// Waits, without taking any event, until count reaches at least n or ms pass; the count then.
int countWithoutEvents(const std::atomic<int>& count, int n, int ms)
{
    QDeadlineTimer deadline(ms);
    while (count.load() < n && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    return count.load();
}

bool showFrame(VideoFrameProvider& provider, QSignalSpy& changed, QVideoFrame& frame)
{
    const int taken = provider.picturesTaken();
    const int signalled = changed.count();
    provider.onNewVideoFrameReceived(&frame);
    if (provider.picturesTaken() == taken)
        return true;
    return changed.count() > signalled || changed.wait(20000);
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
    void coloursByTheFormula_data();
    void coloursByTheFormula();
    void buffersAreReused();
    void convertedOffTheCallersThread();
    void busyReceiverGetsOnePictureAtATime();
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
        QVERIFY(showFrame(provider, changed, frame));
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
    QVERIFY(showFrame(provider, changed, frame));
    QCOMPARE(changed.count(), 1);
    const QRgb before = provider.picture().pixel(3, 3);
    QVERIFY(frame.map(QAbstractVideoBuffer::WriteOnly));
    std::memset(frame.bits(), 200, 16 * 8);
    frame.unmap();
    QVERIFY(showFrame(provider, changed, frame));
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
    QVERIFY(showFrame(provider, changed, frame));
    QCOMPARE(changed.count(), 1);
    provider.stopSurface();
    QCOMPARE(changed.count(), 2); // the picture was dropped
    QVERIFY(provider.picture().isNull());
    QVideoFrame again = yuvFrame(QSize(16, 8), QVideoFrame::Format_YUV420P, 40);
    QVERIFY(showFrame(provider, changed, again));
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
    QSignalSpy changed(&provider, &VideoFrameProvider::pictureChanged);
    QVERIFY(showFrame(provider, changed, frame));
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

void TestVideoPicture::coloursByTheFormula_data()
{
    // Video-range BT.601, as the decoder delivers pictures, worked out by hand:
    //   R = 1.164 (Y - 16) + 1.596 (V - 128)
    //   G = 1.164 (Y - 16) - 0.813 (V - 128) - 0.391 (U - 128)
    //   B = 1.164 (Y - 16) + 2.018 (U - 128)
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("v");
    QTest::addColumn<int>("format");
    QTest::addColumn<QColor>("rgb");
    const int yuv = QVideoFrame::Format_YUV420P, yv12 = QVideoFrame::Format_YV12;
    QTest::newRow("black") << 16 << 128 << 128 << yuv << QColor(0, 0, 0);
    QTest::newRow("white") << 235 << 128 << 128 << yuv << QColor(255, 255, 255);
    QTest::newRow("grey") << 126 << 128 << 128 << yuv << QColor(128, 128, 128);
    QTest::newRow("red") << 81 << 90 << 240 << yuv << QColor(254, 0, 0);
    QTest::newRow("green") << 145 << 54 << 34 << yuv << QColor(0, 255, 1);
    QTest::newRow("blue") << 41 << 240 << 110 << yuv << QColor(0, 0, 255);
    // 97.8 + 67.0, 97.8 - 34.1 - 8.6, 97.8 + 44.4
    QTest::newRow("mauve") << 100 << 150 << 170 << yuv << QColor(165, 55, 142);
    QTest::newRow("mauve, planes in YV12 order") << 100 << 150 << 170 << yv12 << QColor(165, 55, 142);
}

// A picture of one colour comes out as the formula gives it (within 2 of 255), opaque, in every
// pixel, at a width whose chroma columns do not halve evenly.
void TestVideoPicture::coloursByTheFormula()
{
    QFETCH(int, y);
    QFETCH(int, u);
    QFETCH(int, v);
    QFETCH(int, format);
    QFETCH(QColor, rgb);
    const QSize size(38, 12);
    const int cw = (size.width() + 1) / 2, ch = (size.height() + 1) / 2;
    const int lumaBytes = size.width() * size.height();
    QVideoFrame frame(lumaBytes + 2 * cw * ch, size, size.width(), QVideoFrame::PixelFormat(format));
    QVERIFY(frame.map(QAbstractVideoBuffer::WriteOnly));
    std::memset(frame.bits(0), y, size_t(lumaBytes));
    // YUV 4:2:0 holds U before V; YV12 V before U.
    std::memset(frame.bits(1), format == QVideoFrame::Format_YV12 ? v : u, size_t(cw * ch));
    std::memset(frame.bits(2), format == QVideoFrame::Format_YV12 ? u : v, size_t(cw * ch));
    frame.unmap();
    VideoFrameProvider provider;
    QSignalSpy changed(&provider, &VideoFrameProvider::pictureChanged);
    QVERIFY(showFrame(provider, changed, frame));
    const QImage picture = provider.picture();
    QCOMPARE(picture.size(), size);
    QVERIFY(!picture.hasAlphaChannel());
    for (int row = 0; row < size.height(); ++row)
        for (int col = 0; col < size.width(); ++col) {
            const QRgb got = picture.pixel(col, row);
            QVERIFY2(qAlpha(got) == 255 && qAbs(qRed(got) - rgb.red()) <= 2 && qAbs(qGreen(got) - rgb.green()) <= 2
                    && qAbs(qBlue(got) - rgb.blue()) <= 2,
                qPrintable(QStringLiteral("(%1, %2): %3, expected %4")
                               .arg(col)
                               .arg(row)
                               .arg(QString::number(got, 16), rgb.name())));
        }
}

// Playing converts every picture into one of a few buffers: the pictures the view lets go of are
// written again, none is allocated per picture. Each picture still shows its own pixels.
void TestVideoPicture::buffersAreReused()
{
    VideoFrameProvider provider;
    QSignalSpy changed(&provider, &VideoFrameProvider::pictureChanged);
    const QSize size(64, 32);
    for (int n = 0; n < 40; ++n) {
        QVideoFrame frame = yuvFrame(size, QVideoFrame::Format_YUV420P, uchar(16 + 5 * n));
        QVERIFY(showFrame(provider, changed, frame));
        const int grey = qGray(provider.picture().pixel(10, 10));
        const int expected = qRound(1.164 * (5 * n));
        QVERIFY2(qAbs(grey - expected) <= 2, qPrintable(QStringLiteral("picture %1: grey %2").arg(n).arg(grey)));
    }
    QCOMPARE(changed.count(), 40);
    QVERIFY2(provider.pictureBuffers() >= 1 && provider.pictureBuffers() <= 2,
        qPrintable(QStringLiteral("%1 buffers for 40 pictures").arg(provider.pictureBuffers())));
    // A picture the caller still holds is never written over, and the buffer the next picture
    // needed meanwhile is not kept once that picture is let go of.
    const QImage held = provider.picture();
    const QRgb heldPixel = held.pixel(0, 0);
    for (int n = 0; n < 5; ++n) {
        QVideoFrame frame = yuvFrame(size, QVideoFrame::Format_YUV420P, uchar(200 - n));
        QVERIFY(showFrame(provider, changed, frame));
        const int grey = qGray(provider.picture().pixel(10, 10));
        const int expected = qRound(1.164 * (200 - n - 16));
        QVERIFY2(qAbs(grey - expected) <= 2, qPrintable(QStringLiteral("held, picture %1: grey %2").arg(n).arg(grey)));
    }
    QCOMPARE(held.pixel(0, 0), heldPixel);
    QVERIFY2(provider.pictureBuffers() <= 2,
        qPrintable(QStringLiteral("%1 buffers kept with a picture held").arg(provider.pictureBuffers())));
}

// The conversion runs beside the caller: the caller gets its frame back at once, the picture
// arrives later through the event loop.
void TestVideoPicture::convertedOffTheCallersThread()
{
    VideoFrameProvider provider;
    QSignalSpy changed(&provider, &VideoFrameProvider::pictureChanged);
    QVideoFrame frame = yuvFrame(QSize(1280, 720), QVideoFrame::Format_YUV420P, 235);
    provider.onNewVideoFrameReceived(&frame);
    QCOMPARE(provider.picturesTaken(), 1);
    QCOMPARE(changed.count(), 0); // not converted on this thread during the call
    QVERIFY(changed.wait(20000));
    QCOMPARE(provider.picture().size(), QSize(1280, 720));
    QCOMPARE(provider.pictureSize(), QSize(1280, 720));
}

// A receiver whose thread is busy (a view drawing late) finds one converted picture waiting for
// it, not one for every frame handed over meanwhile: each would hold a buffer of its own (3.7 MB
// for 720p). The next frame is converted once the picture before it has been taken, and it is
// the newest one.
void TestVideoPicture::busyReceiverGetsOnePictureAtATime()
{
    VideoFrameProvider provider;
    QSignalSpy changed(&provider, &VideoFrameProvider::pictureChanged);
    const QSize size(1280, 720);
    std::atomic<int> firstUnmaps {0}, secondUnmaps {0}, thirdUnmaps {0};
    QVideoFrame first(new CountingBuffer(size, 60, &firstUnmaps), size, QVideoFrame::Format_YUV420P);
    QVideoFrame second(new CountingBuffer(size, 120, &secondUnmaps), size, QVideoFrame::Format_YUV420P);
    QVideoFrame third(new CountingBuffer(size, 180, &thirdUnmaps), size, QVideoFrame::Format_YUV420P);
    provider.onNewVideoFrameReceived(&first);
    QCOMPARE(countWithoutEvents(firstUnmaps, 2, 30000), 2); // read here, then converted
    // The first picture waits for this thread, which takes no event until the third frame.
    provider.onNewVideoFrameReceived(&second);
    QCOMPARE(countWithoutEvents(secondUnmaps, 2, 1000), 1);
    provider.onNewVideoFrameReceived(&third);
    QCOMPARE(countWithoutEvents(thirdUnmaps, 2, 1000), 1);
    QCOMPARE(changed.count(), 0);
    // Taking the first lets the newest frame be converted; the second is left out.
    QVERIFY(changed.wait(20000));
    QVERIFY(qAbs(qGray(provider.picture().pixel(10, 10)) - qRound(1.164 * (60 - 16))) <= 2);
    QVERIFY(changed.wait(20000));
    QVERIFY2(qAbs(qGray(provider.picture().pixel(10, 10)) - qRound(1.164 * (180 - 16))) <= 2,
        qPrintable(QString::number(qGray(provider.picture().pixel(10, 10)))));
    QCOMPARE(secondUnmaps.load(), 1);
    QCOMPARE(changed.count(), 2);
}

TL_QTEST_GUI_MAIN(TestVideoPicture)
#include "tst_videopicture.moc"
