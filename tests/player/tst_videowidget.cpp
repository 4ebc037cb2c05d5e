// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-alone video widget and its surface: size box geometry, the size toggle, dropped
// files, the surface's format handling and the picture it paints.
#include "player/ui/videowidget.h"
#include "player/ui/videowidgetsurface.h"
#include "testenv.h"

#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QUrl>
#include <QVideoSurfaceFormat>
#include <QtTest>

class TestVideoWidget : public QObject
{
    Q_OBJECT
private slots:
    void sizeBox_data();
    void sizeBox();
    void pressOutsideBoxChangesNothing();
    void drop_data();
    void drop();
    void surfaceFormats();
    void surfacePaintsFittedPicture();
    void presentWrongFrameStopsSurface();
};

void TestVideoWidget::sizeBox_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("large");
    QTest::addColumn<QRect>("small");
    // Both boxes start 51 pixels before the widget's right end and 26 before its bottom: 640 - 51
    // = 589 and 360 - 26 = 334. A QRect made from two points includes both corners, so 589 to 618
    // is 30 pixels wide.
    QTest::newRow("640x360") << QSize(640, 360) << QRect(QPoint(589, 334), QPoint(618, 351))
                             << QRect(QPoint(589, 334), QPoint(608, 343));
    QTest::newRow("320x200") << QSize(320, 200) << QRect(QPoint(269, 174), QPoint(298, 191))
                             << QRect(QPoint(269, 174), QPoint(288, 183));
}

// The box follows resizes and the state; a press inside it toggles the state both ways.
void TestVideoWidget::sizeBox()
{
    QFETCH(QSize, size);
    QFETCH(QRect, large);
    QFETCH(QRect, small);
    VideoWidget w;
    // The spies come before the resize and the show, because Qt delivers the resize event of a
    // hidden widget only once it is shown.
    QSignalSpy resized(&w, &VideoWidget::sigWidgetResized);
    QSignalSpy changed(&w, &VideoWidget::sigVideoSizeChanged);
    w.resize(size);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));
    QVERIFY(!resized.isEmpty());
    QCOMPARE(resized.last().at(0).toSize(), size);
    QCOMPARE(w.ctrlSizeRect(), large);
    QCOMPARE(large.size(), QSize(30, 18));

    // The last pixel of the large box checks that its edge counts as inside. That pixel is outside
    // the small box, so the click back uses the top left corner, which both boxes share.
    QTest::mouseClick(&w, Qt::LeftButton, {}, large.bottomRight());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).toBool(), false);
    QCOMPARE(w.ctrlSizeRect(), small);
    QCOMPARE(small.size(), QSize(20, 10));

    QTest::mouseClick(&w, Qt::LeftButton, {}, small.topLeft());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(0).toBool(), true);
    QCOMPARE(w.ctrlSizeRect(), large);
}

void TestVideoWidget::pressOutsideBoxChangesNothing()
{
    VideoWidget w;
    QSignalSpy changed(&w, &VideoWidget::sigVideoSizeChanged);
    w.resize(640, 360);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));
    // Row 334 is the top row of the box, so the x coordinate alone puts this press outside.
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(619, 334)); // one pixel right of the box
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(changed.count(), 0);
    QVERIFY(w.isLargeSize());
}

void TestVideoWidget::drop_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("emitted");
    QTest::newRow("text file") << QStringList {"/tmp/a.txt"} << QStringList {};
    QTest::newRow("upper-case mp3") << QStringList {"/tmp/Song.MP3"} << QStringList {"/tmp/Song.MP3"};
    // The test creates none of these files, so the expected results rest on the path text. Here
    // the name is mp3 without a dot; in the next row the dot belongs to the folder.
    QTest::newRow("no extension") << QStringList {"/tmp/mp3"} << QStringList {};
    QTest::newRow("dotted folder") << QStringList {"/tmp/a.wav/readme"} << QStringList {};
    // A refused file in the middle is skipped without ending the drop, and the accepted ones keep
    // their order.
    QTest::newRow("mixed") << QStringList {"/x/a.cdg", "/x/b.doc", "/x/c.wmv"} << QStringList {"/x/a.cdg", "/x/c.wmv"};
}

void TestVideoWidget::drop()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, emitted);
    VideoWidget w;
    w.resize(200, 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));
    QSignalSpy dropped(&w, &VideoWidget::sigDroppedFile);
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);

    // Qt creates drop events as ignored, so the acceptance checked below comes from the widget. It
    // is expected even for the text file: the filter shows in the signals after the drop.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropEvent(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &dropEvent);

    QStringList got;
    for (const QList<QVariant>& args : dropped)
        got << args.at(0).toString();
    QCOMPARE(got, emitted);
}

void TestVideoWidget::surfaceFormats()
{
    VideoWidget w;
    VideoWidgetSurface* s = w.videoSurface();
    const QList<QVideoFrame::PixelFormat> expected = {QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32,
        QVideoFrame::Format_ARGB32_Premultiplied, QVideoFrame::Format_RGB565, QVideoFrame::Format_RGB555};
    QCOMPARE(s->supportedPixelFormats(), expected);
    QVERIFY(s->supportedPixelFormats(QAbstractVideoBuffer::GLTextureHandle).isEmpty());
    // Each refused start differs from the accepted one below in one respect: the pixel format, a
    // width of 0, or the handle type.
    QVERIFY(!s->start(QVideoSurfaceFormat(QSize(4, 4), QVideoFrame::Format_YUV420P)));
    QVERIFY(!s->start(QVideoSurfaceFormat(QSize(0, 4), QVideoFrame::Format_RGB32)));
    QVERIFY(
        !s->start(QVideoSurfaceFormat(QSize(4, 4), QVideoFrame::Format_RGB32, QAbstractVideoBuffer::GLTextureHandle)));
    QVERIFY(!s->isActive());
    QVERIFY(s->start(QVideoSurfaceFormat(QSize(4, 4), QVideoFrame::Format_RGB32)));
    QVERIFY(s->isActive());
    QCOMPARE(w.sizeHint(), QSize(4, 4));
}

// A 40 × 20 picture (left half red, right half blue) in a 200 × 200 widget is drawn at its own
// size, centred, with black around it and the size box in white.
void TestVideoWidget::surfacePaintsFittedPicture()
{
    VideoWidget w;
    w.resize(200, 200);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));
    VideoWidgetSurface* s = w.videoSurface();
    QVERIFY(s->start(QVideoSurfaceFormat(QSize(40, 20), QVideoFrame::Format_RGB32)));
    // Centring gives (200 - 40) / 2 = 80 and (200 - 20) / 2 = 90.
    QCOMPARE(s->videoRect(), QRect(80, 90, 40, 20));

    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image goes into the frame.
    QPainter(&picture).fillRect(0, 0, 20, 20, Qt::red);
    QVERIFY(s->present(QVideoFrame(picture)));

    const QImage shot = w.grab().toImage();
    // The picture covers columns 80 to 119 and rows 90 to 109, so column 85 is in the red half and
    // column 115 in the blue one.
    QCOMPARE(QColor(shot.pixel(85, 100)), QColor(Qt::red));
    QCOMPARE(QColor(shot.pixel(115, 100)), QColor(Qt::blue));
    QCOMPARE(QColor(shot.pixel(10, 10)), QColor(Qt::black));
    QCOMPARE(QColor(shot.pixel(w.ctrlSizeRect().left(), w.ctrlSizeRect().center().y())), QColor(Qt::white));

    // A larger widget keeps the picture's own size; a narrower one scales it down keeping 2:1.
    w.resize(100, 200);
    // The resize may take effect only after events are processed, so the comparison is retried.
    // The left edge moves to (100 - 40) / 2 = 30.
    QTRY_COMPARE_WITH_TIMEOUT(s->videoRect(), QRect(30, 90, 40, 20), 30000);
    w.resize(20, 200);
    // A width of 20 is half the picture's 40, so its 20 rows become 10.
    QTRY_COMPARE_WITH_TIMEOUT(s->videoRect().size(), QSize(20, 10), 30000);
}

void TestVideoWidget::presentWrongFrameStopsSurface()
{
    VideoWidget w;
    w.resize(100, 100);
    VideoWidgetSurface* s = w.videoSurface();
    QVERIFY(s->start(QVideoSurfaceFormat(QSize(8, 8), QVideoFrame::Format_RGB32)));
    QImage wrongSize(8, 4, QImage::Format_RGB32);
    wrongSize.fill(Qt::green);
    QVERIFY(!s->present(QVideoFrame(wrongSize)));
    QCOMPARE(s->error(), QAbstractVideoSurface::IncorrectFormatError);
    QVERIFY(!s->isActive());
    QVERIFY(s->videoRect().isNull());

    QVERIFY(s->start(QVideoSurfaceFormat(QSize(8, 8), QVideoFrame::Format_RGB32)));
    // QVideoFrame maps this image to RGB565, which is among the supported formats but is not the
    // RGB32 the surface was started with. A frame has to match the running format, not just the
    // list.
    QImage wrongFormat(8, 8, QImage::Format_RGB16);
    wrongFormat.fill(Qt::green);
    QVERIFY(!s->present(QVideoFrame(wrongFormat)));
    QVERIFY(!s->isActive());
}

TL_QTEST_GUI_MAIN(TestVideoWidget)
#include "tst_videowidget.moc"
