// SPDX-License-Identifier: GPL-3.0-or-later
// The decoded-frame cache and the media source's video side: stamped pictures decoded on the
// decode thread must come back as the exact picture asked for.
#include "testenv.h"
#include "playerfixtures.h"

#include "player/cframebuffer.h"
#include "player/cmediasource.h"

#include <QFile>
#include <QSize>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Counts the debug lines that report a failed decode, from whichever thread writes them.
std::atomic<int> g_decodeFailures {0};
QtMessageHandler g_previousHandler = nullptr;
void countDecodeFailures(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains(QLatin1String("decode_next_frame")) || text.contains(QLatin1String("decode_untill_pts")))
        ++g_decodeFailures;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

AVFrame* stampedPicture(int n, int width = 64, int height = 16)
{
    AVFrame* f = alloc_picture(AV_PIX_FMT_YUV420P, width, height);
    std::memset(f->data[0], n & 0xFF, size_t(f->linesize[0]) * size_t(height));
    return f;
}

int firstLuma(const QVideoFrame& frame)
{
    QVideoFrame f(frame);
    if (!f.map(QAbstractVideoBuffer::ReadOnly))
        return -1;
    const int v = f.bits(0)[0];
    f.unmap();
    return v;
}

// Runs a media source on its own decode thread the way the player does.
struct DecodeThread
{
    CMediaSource* source = new CMediaSource();
    QThread thread;
    DecodeThread()
    {
        source->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, source, &CMediaSource::doWork);
        thread.start();
    }
    ~DecodeThread()
    {
        source->closeMedia();
        source->stopWork();
        thread.quit();
        thread.wait();
        delete source;
    }
};

// The frame indexes a media source announces from its decode thread, collected on the test's
// thread through a queued connection (a signal spy would append on the decode thread while the
// test reads its list).
class ReadyFrames : public QObject
{
public:
    explicit ReadyFrames(CMediaSource* source)
    {
        connect(
            source, &CMediaSource::sigVideoFrameReady, this, [this](quint32 idx) { indexes << idx; },
            Qt::QueuedConnection);
    }
    QList<quint32> indexes;
};

} // namespace

class TestVideoPipeline : public QObject
{
    Q_OBJECT
    QString m_dir;
    QString m_mpg;
    static constexpr int kFrames = 60;

private slots:
    void initTestCase()
    {
        m_dir = tltest::freshDir("video");
        m_mpg = m_dir + "/song_v.mpg";
        QVERIFY(playerfix::makeStampedVideo(m_mpg, kFrames));
    }

    // The size the output shows a picture at: display size (sample aspect ratio applied) fitted
    // into the target, aspect kept.
    void videoOutSize_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("sarNum");
        QTest::addColumn<int>("sarDen");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("wide picture, bars above and below")
            << QSize(1920, 1080) << 1 << 1 << QSize(640, 480) << QSize(640, 360);
        QTest::newRow("same size") << QSize(300, 216) << 1 << 1 << QSize(300, 216) << QSize(300, 216);
        QTest::newRow("PAL 4:3 pixels") << QSize(720, 576) << 16 << 15 << QSize(800, 600) << QSize(800, 600);
        QTest::newRow("PAL 16:9 pixels") << QSize(720, 576) << 64 << 45 << QSize(800, 600) << QSize(800, 450);
        QTest::newRow("small picture grows, bars left and right")
            << QSize(352, 288) << 1 << 1 << QSize(1920, 1080) << QSize(1320, 1080);
        QTest::newRow("portrait into landscape") << QSize(480, 720) << 1 << 1 << QSize(1280, 720) << QSize(480, 720);
        QTest::newRow("unknown pixel shape counts as square")
            << QSize(640, 480) << 0 << 1 << QSize(320, 320) << QSize(320, 240);
        QTest::newRow("absurd pixel shape counts as square")
            << QSize(640, 480) << 1000 << 1 << QSize(640, 480) << QSize(640, 480);
        QTest::newRow("no target: display size") << QSize(720, 576) << 16 << 15 << QSize() << QSize(768, 576);
        QTest::newRow("empty target: display size") << QSize(720, 480) << 8 << 9 << QSize(0, 100) << QSize(640, 480);
        QTest::newRow("thin target never below one pixel")
            << QSize(1000, 10) << 1 << 1 << QSize(10, 10) << QSize(10, 1);
        QTest::newRow("picture without size") << QSize(0, 576) << 1 << 1 << QSize(800, 600) << QSize();
    }

    void videoOutSize()
    {
        QFETCH(QSize, picture);
        QFETCH(int, sarNum);
        QFETCH(int, sarDen);
        QFETCH(QSize, target);
        QFETCH(QSize, expected);
        CFrameBuffer cache;
        cache.setVideoOutTargetSize(target);
        QCOMPARE(cache.videoOutTargetSize(), target);
        AVFrame* frame = av_frame_alloc();
        QVERIFY(frame);
        frame->width = picture.width();
        frame->height = picture.height();
        frame->sample_aspect_ratio = AVRational {sarNum, sarDen};
        const QSize got = cache.calculateVideoOutSize(frame);
        av_frame_free(&frame);
        QCOMPARE(got, expected);
        QCOMPARE(cache.videoOutSize(), expected); // kept for later readers
        // No picture: the stored size is cleared, not left from the last one.
        QCOMPARE(cache.calculateVideoOutSize(nullptr), QSize());
        QCOMPARE(cache.videoOutSize(), QSize());
    }

    // The cache holds as many pictures as fit in 2 MiB, at least 12 (read-ahead, the picture
    // shown and one behind) and at most 115; one more replaces the least recently filled.
    // Bytes per picture: the three planes with rows aligned to 64 bytes.
    void cacheIsBoundedInBytes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<qint64>("bytes");
        // 64*16 + 2 * 64*8: 12288 would fit, the count caps it.
        QTest::newRow("tiny: at most 115") << 64 << 16 << 115 << qint64(2048);
        // A CD+G screen's size; chroma rows of 160 take 192 bytes: 320*240 + 2 * 192*120 = 122880:
        // 17 fit.
        QTest::newRow("320x240: by bytes") << 320 << 240 << 17 << qint64(122880);
        // Rows of 720 take 768 bytes: 768*576 + 2 * 384*288 = 663552: 6 fit, but smooth play
        // needs 12.
        QTest::newRow("576p: at least 12") << 720 << 576 << 12 << qint64(663552);
        // 1280*720 + 2 * 640*360 = 1382400: 3 fit.
        QTest::newRow("720p: at least 12") << 1280 << 720 << 12 << qint64(1382400);
        // 1920*1080 + 2 * 960*540 = 3110400: 1 fits.
        QTest::newRow("1080p: at least 12") << 1920 << 1080 << 12 << qint64(3110400);
    }
    void cacheIsBoundedInBytes()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, capacity);
        QFETCH(qint64, bytes);
        QCOMPARE(CFrameBuffer::pictureBytes(width, height), bytes);
        QCOMPARE(CFrameBuffer::capacityFor(width, height), capacity);
        CFrameBuffer cache;
        for (int n = 0; n <= capacity; ++n) {
            AVFrame* f = stampedPicture(n, width, height);
            cache.pushFrame(f, quint32(n));
            av_frame_free(&f);
        }
        QCOMPARE(cache.itemCount(), capacity);
        QCOMPARE(cache.bytesHeld(), qint64(capacity) * bytes);
        QVERIFY(!cache.getVideoFrame(0).isValid());
        QCOMPARE(firstLuma(cache.getVideoFrame(1)), 1);
        QCOMPARE(firstLuma(cache.getVideoFrame(quint32(capacity))), capacity & 0xFF);
        quint32 from = 0, to = 0;
        QVERIFY(cache.nextFramesToBeProcessed(1, &from, &to));
        QCOMPARE(from, 1u);
        QCOMPARE(to, quint32(capacity + 1));
        cache.releaseAllFrames();
        QCOMPARE(cache.itemCount(), 0);
        QCOMPARE(cache.bytesHeld(), qint64(0));
        QVERIFY(!cache.getVideoFrame(quint32(capacity)).isValid());
        QVERIFY(!cache.nextFramesToBeProcessed(1, &from, &to));
    }

    // When the pictures grow (a new song, or a stream that changes size) the cache drops its
    // oldest pictures down to the capacity for the new size at once.
    void largerPicturesShrinkTheCache()
    {
        CFrameBuffer cache;
        for (int n = 0; n < 115; ++n) {
            AVFrame* f = stampedPicture(n);
            cache.pushFrame(f, quint32(n));
            av_frame_free(&f);
        }
        QCOMPARE(cache.itemCount(), 115);
        AVFrame* big = stampedPicture(200, 1920, 1080);
        cache.pushFrame(big, 200);
        av_frame_free(&big);
        QCOMPARE(cache.itemCount(), 12);
        QCOMPARE(cache.bytesHeld(), 11 * qint64(2048) + qint64(3110400));
        QVERIFY(!cache.getVideoFrame(103).isValid());    // the oldest went
        QCOMPARE(firstLuma(cache.getVideoFrame(104)), 104); // the 11 newest small ones stay
        QCOMPARE(firstLuma(cache.getVideoFrame(114)), 114);
        QCOMPARE(firstLuma(cache.getVideoFrame(200)), 200);
    }

    // A picture handed out (shown by the surface, encoded by the export) must neither change nor
    // be freed while the cache reuses or drops its items.
    void shownFrameIsNeverOverwrittenOrFreed()
    {
        CFrameBuffer cache;
        AVFrame* f = stampedPicture(7);
        cache.pushFrame(f, 7);
        av_frame_free(&f);
        const QVideoFrame shown = cache.getVideoFrame(7);
        for (int n = 0; n < 300; ++n) {
            AVFrame* g = stampedPicture(100 + n);
            cache.pushFrame(g, quint32(100 + n));
            av_frame_free(&g);
        }
        QCOMPARE(firstLuma(shown), 7);
        cache.releaseAllFrames();
        QCOMPARE(firstLuma(shown), 7);
    }

    void duplicateIndexReturnsOlder()
    {
        CFrameBuffer cache;
        AVFrame* a = stampedPicture(1);
        AVFrame* b = stampedPicture(2);
        cache.pushFrame(a, 5);
        cache.pushFrame(b, 5);
        av_frame_free(&a);
        av_frame_free(&b);
        QCOMPARE(cache.itemCount(), 2);
        QCOMPARE(firstLuma(cache.getVideoFrame(5)), 1);
    }

    void seekLandsOnTheRightPicture_data()
    {
        QTest::addColumn<int>("target");
        for (int n : {0, 9, 10, 20, 21, 35, 44, kFrames - 2, kFrames - 1})
            QTest::addRow("%d", n) << n;
    }
    void seekLandsOnTheRightPicture()
    {
        QFETCH(int, target);
        DecodeThread dt;
        QVERIFY(dt.source->openMediaFiles(QString(), m_mpg));
        QCOMPARE(dt.source->mode(), 1);
        QCOMPARE(dt.source->nrVideoFrames(), quint32(kFrames));
        QCOMPARE(dt.source->getVideoFps(), 25.0f);
        ReadyFrames ready(dt.source);
        QVERIFY(!dt.source->vseek(quint32(target)).isValid());
        QTRY_COMPARE_WITH_TIMEOUT(ready.indexes.count(), 1, 20000);
        QCOMPARE(ready.indexes.at(0), quint32(target));
        QCOMPARE(playerfix::readStamp(dt.source->getVideoFrameFromCache(quint32(target))), target);
    }

    // Playing asks for pictures ahead; each one that arrives must be the one asked for.
    void readAheadDecodesFollowingPictures()
    {
        DecodeThread dt;
        QVERIFY(dt.source->openMediaFiles(QString(), m_mpg));
        for (quint32 i = 0; i < kFrames; ++i) {
            QVideoFrame f;
            QTRY_VERIFY_WITH_TIMEOUT((f = dt.source->getVideoFrameForPlay(i)).isValid(), 20000);
            QCOMPARE(playerfix::readStamp(f), int(i));
        }
        // One past the last picture: queued, fails quietly, nothing arrives.
        QVERIFY(!dt.source->getVideoFrameForPlay(kFrames).isValid());
    }

    // Playing the whole song the way the playback tick asks (about 1.3 ticks a picture, then on
    // the last picture until the sound ends): every picture is the one asked for, each is decoded
    // once and in order (the cache holds them in the order they were filled), and no decode fails.
    void playingDecodesEveryPictureOnceInOrder()
    {
        DecodeThread dt;
        QVERIFY(dt.source->openMediaFiles(QString(), m_mpg));
        g_decodeFailures = 0;
        g_previousHandler = qInstallMessageHandler(countDecodeFailures);
        const int ticks = kFrames * 4 / 3 + 40;
        for (int t = 0; t < ticks; ++t) {
            const quint32 i = quint32(std::min(t * 3 / 4, kFrames - 1));
            dt.source->getVideoFrameForPlay(i);
            QVideoFrame f;
            QTRY_VERIFY_WITH_TIMEOUT((f = dt.source->getVideoFrameFromCache(i)).isValid(), 20000);
            QCOMPARE(playerfix::readStamp(f), int(i));
        }
        QTRY_COMPARE_WITH_TIMEOUT(dt.source->queuedCommands(), 0, 20000);
        qInstallMessageHandler(g_previousHandler);
        QCOMPARE(g_decodeFailures.load(), 0);
        // The oldest pictures may have made room; from there on the cache holds one picture an
        // index, filled in order up to the last.
        CFrameBuffer* cache = CFrameBuffer::getInstance();
        const quint32 first = quint32(kFrames - std::min(kFrames, CFrameBuffer::capacityFor(384, 64)));
        quint32 from = 0, to = 0;
        QVERIFY(cache->nextFramesToBeProcessed(first, &from, &to));
        QCOMPARE(to, quint32(kFrames));
        QCOMPARE(cache->itemCount(), int(kFrames - first));
    }

    void closeWhileDecodingThenReopen()
    {
        DecodeThread dt;
        QVERIFY(dt.source->openMediaFiles(QString(), m_mpg));
        for (int i = 0; i < 5; ++i)
            dt.source->vseek(quint32(40 + i));
        dt.source->closeMedia();
        QCOMPARE(dt.source->queuedCommands(), 0);
        QCOMPARE(dt.source->mode(), -1);
        QCOMPARE(dt.source->nrVideoFrames(), 0u);
        QVERIFY(dt.source->openMediaFiles(QString(), m_mpg));
        ReadyFrames ready(dt.source);
        dt.source->vseek(3);
        QTRY_COMPARE_WITH_TIMEOUT(ready.indexes, QList<quint32> {3}, 20000);
        QCOMPARE(playerfix::readStamp(dt.source->getVideoFrameFromCache(3)), 3);
    }

    void stopOnEmptyQueueEndsTheThread()
    {
        CMediaSource source;
        QThread thread;
        source.moveToThread(&thread);
        connect(&thread, &QThread::started, &source, &CMediaSource::doWork);
        thread.start();
        // The decode thread answers a seek, then goes back to waiting on its empty queue.
        QVERIFY(source.openMediaFiles(QString(), m_mpg));
        ReadyFrames ready(&source);
        source.vseek(3);
        QTRY_COMPARE_WITH_TIMEOUT(ready.indexes, QList<quint32> {3}, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(source.queuedCommands(), 0, 30000);
        source.stopWork();
        thread.quit();
        // A stop that the waiting thread missed would leave it waiting for good.
        QVERIFY2(thread.wait(60000), "the decode thread did not end after stopWork");
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("error");
        QTest::newRow("no index") << "noidx"
                                  << "Cannot open index file";
        QTest::newRow("empty index") << "emptyidx"
                                     << "holds no frames";
        QTest::newRow("no video") << "novideo"
                                  << "Could not open source file";
    }
    void openFailures()
    {
        QFETCH(QString, broken);
        QFETCH(QString, error);
        const QString mpg = m_dir + "/" + broken + "_v.mpg";
        if (broken != "novideo")
            QVERIFY(QFile::copy(m_mpg, mpg));
        if (broken == "emptyidx") {
            QFile idx(m_dir + "/" + broken + "_v.idx");
            QVERIFY(idx.open(QIODevice::WriteOnly));
            idx.write(QByteArray(20, '\0'));
        }
        CMediaSource source;
        QVERIFY(!source.openMediaFiles(QString(), mpg));
        QVERIFY2(source.lastError().contains(error), qPrintable(source.lastError()));
        QCOMPARE(source.mode(), -1);
        QCOMPARE(source.nrVideoFrames(), 0u);
    }
};

TL_QTEST_CORE_MAIN(TestVideoPipeline)
#include "tst_videopipeline.moc"
