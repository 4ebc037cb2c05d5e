// SPDX-License-Identifier: GPL-3.0-or-later
// The converters end to end on media made by the test: each must give a working pair whose WAV
// header, sample count, index and MPEG-1 stream agree with the source, and fail cleanly on
// damaged input.
#include "conversion/avtompgwav.h"
#include "conversion/cffvideoindexfile.h"
#include "conversion/decodemp3cdg.h"
#include "conversion/decodewmacdg.h"
#include "conversion/ffconvert2mpeg1.h"
#include "conversion/splitmpeg1.h"
#include "mediamaker.h"
#include "testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextCodec>
#include <QtTest>

namespace {

QString g_media;

QString media(const QString& name)
{
    return g_media + "/" + name;
}

QStringList tone(double seconds, const QString& extra = QString())
{
    return {"-f", "lavfi", "-i",
        QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1%2").arg(seconds).arg(extra)};
}

QStringList testsrc(const QString& size, const QString& rate, double seconds)
{
    return {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=%2:duration=%3").arg(size, rate).arg(seconds)};
}

// Checks a working pair against the source: a sound WAV of the expected length and, when a
// video is expected, an index whose records, rate and picture count match the decodable stream.
void checkPair(const QString& wav, const QString& mpg, int channels, double seconds, int rateNum, int rateDen,
    int pictures, int pictureTolerance, bool copied = false, const QString& codec = QStringLiteral("mpeg1video"))
{
    const tltest::WavInfo w = tltest::readWav(wav);
    QVERIFY2(w.valid, qPrintable(wav));
    QVERIFY(w.sizesMatch());
    QCOMPARE(w.channels, channels);
    QVERIFY2(w.sampleRate == 44100 || w.sampleRate == 48000, qPrintable(QString::number(w.sampleRate))); // the source's
    QCOMPARE(w.blockAlign, 2 * channels);
    QCOMPARE(w.byteRate, w.sampleRate * w.blockAlign);
    QCOMPARE(w.dataSize % uint32_t(2 * channels), 0u);
    const QString idx = CffVideoIndexFile::indexPathFor(mpg);
    // The sound lasts as long as the source's; where the pictures run on past it, it is padded
    // with silence to their end, and never longer.
    double longest = seconds;
    if (rateNum != 0) {
        const tltest::IndexInfo pictureIndex = tltest::readIndex(idx);
        longest = qMax(seconds, double(pictureIndex.frameCount) * rateDen / rateNum);
    }
    QVERIFY2(w.seconds() > seconds - 0.06 && w.seconds() < longest + 0.06,
        qPrintable(QStringLiteral("%1 s, expected %2 to %3").arg(w.seconds()).arg(seconds).arg(longest)));
    if (rateNum == 0) {
        QVERIFY(!QFile::exists(mpg));
        QVERIFY(!QFile::exists(idx));
        return;
    }
    const tltest::IndexInfo x = tltest::readIndex(idx);
    QVERIFY(x.valid);
    QCOMPARE(
        QVector<int>({x.rateNum, x.rateDen, x.tbNum, x.tbDen}), QVector<int>({rateNum, rateDen, rateDen, rateNum}));
    // Encoded pictures: one record per picture. Copied packets: the count is the last picture
    // number, and packets before the first picture add records of their own.
    if (copied)
        QVERIFY(x.records.size() >= int(x.frameCount));
    else
        QCOMPARE(x.records.size(), int(x.frameCount));
    QVERIFY2(qAbs(int(x.frameCount) - pictures) <= pictureTolerance, qPrintable(QString::number(x.frameCount)));
    uint32_t lastKey = 0;
    for (const tltest::IndexRecord& r : x.records) {
        QCOMPARE(r.lastKeyFrame, lastKey);
        if (r.isKey)
            lastKey = r.frameNumber;
    }
    const tltest::VideoProbe p = tltest::probeVideo(mpg);
    QCOMPARE(p.codec, codec);
    QVERIFY2(qAbs(p.pictures - int(x.frameCount)) <= 1, qPrintable(QString::number(p.pictures)));
}

bool columnLit(const QByteArray& rgb, int width, int column, int y = 108)
{
    const int x = tltest::cdgColumnCentreX(column);
    const auto* px = reinterpret_cast<const uchar*>(rgb.constData()) + (y * width + x) * 3;
    return qMax(px[0], qMax(px[1], px[2])) > 100;
}

void checkProgress(const QSignalSpy& spy, double low, double high, int atLeast = 5)
{
    QVERIFY(spy.count() >= atLeast);
    double last = -1;
    for (const QList<QVariant>& args : spy) {
        const double p = args.at(0).toDouble();
        QVERIFY2(p > last && p >= low - 1e-6 && p <= high + 1e-6, qPrintable(QString::number(p)));
        last = p;
    }
    QVERIFY2(last > high - 0.05, qPrintable(QString::number(last)));
}

} // namespace

class TstConverters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void generalConverter_data();
    void generalConverter();
    void generalDetailsAndProgress();
    void videoKeepsTheSourcesBitRate();
    void monoSourceGivesEqualChannels();
    void sourceNamedInTheLocaleEncoding();
    void readableFrameRate_data();
    void readableFrameRate();
    void probedSourceIsReadOnce();
    void mp3CdgPair();
    void mp3CdgMono();
    void wmaCdgPair();
    void splitVideoCd();
    void splitOtherStreams_data();
    void splitOtherStreams();
    void damagedInputFails_data();
    void damagedInputFails();
    void cutMidwayKeepsWhatIsThere_data();
    void cutMidwayKeepsWhatIsThere();
    void fallback();
    void fallbackFailures();

private:
    QString m_out;
};

void TstConverters::initTestCase()
{
    g_media = tltest::freshDir("media");
    m_out = tltest::freshDir("out");
    const QStringList h264 {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast"};
    struct Make
    {
        QString name;
        QStringList args;
    };
    const QList<Make> makes {
        {"song.mp3",
            QStringList {"-f", "lavfi", "-i", "sine=f=440:d=4", "-f", "lavfi", "-i", "sine=f=660:d=4",
                "-filter_complex", "amerge=inputs=2", "-c:a", "libmp3lame", "-b:a", "128k"}},
        {"mono.mp3", tone(4) + QStringList {"-ac", "1", "-c:a", "libmp3lame"}},
        {"v25.mp4",
            testsrc("320x240", "25", 3) + tone(3) + h264
                + QStringList {"-b:v", "500k", "-c:a", "aac", "-ac", "2", "-b:a", "128k"}},
        // Busy pictures at a modest rate, which the MPEG-1 encoder's rate control must hold.
        {"busy.mp4",
            QStringList {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-c:v", "libx264", "-pix_fmt",
                "yuv420p", "-b:v", "600k"}},
        {"v2997.mov", testsrc("320x240", "30000/1001", 3) + tone(3) + h264 + QStringList {"-c:a", "aac", "-ac", "2"}},
        {"v15.avi",
            testsrc("320x240", "15", 3) + tone(3) + QStringList {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-ac", "1"}},
        {"v48.mp4", testsrc("160x120", "48", 3) + tone(3) + h264 + QStringList {"-c:a", "aac"}},
        {"v120.mp4", testsrc("160x120", "120", 2) + tone(2) + h264 + QStringList {"-c:a", "aac"}},
        {"six.m4a",
            tone(3, ":duration=3") + QStringList {"-af", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0", "-c:a", "aac"}},
        {"a.wav", tone(3) + QStringList {"-ac", "2"}},
        {"a.aac", tone(3) + QStringList {"-ac", "2", "-c:a", "aac", "-f", "adts"}},
        {"vcd.mpg", testsrc("352x240", "30000/1001", 3) + tone(3) + QStringList {"-target", "ntsc-vcd"}},
        {"monoaudio.mpg",
            testsrc("352x288", "25", 2) + tone(2)
                + QStringList {"-c:v", "mpeg1video", "-c:a", "mp2", "-ac", "1", "-f", "mpeg"}},
        {"dvd.mpg", testsrc("720x576", "25", 2) + tone(2) + QStringList {"-target", "pal-dvd"}},
        {"v.webm",
            testsrc("320x240", "25", 2) + tone(2)
                + QStringList {"-c:v", "libvpx", "-deadline", "realtime", "-b:v", "300k", "-c:a", "libvorbis", "-ac",
                    "2"}},
        {"mpeg4.mpg",
            testsrc("320x240", "25", 2) + tone(2) + QStringList {"-c:v", "mpeg4", "-c:a", "mp2", "-f", "mpeg"}},
    };
    for (const Make& m : makes)
        QVERIFY2(tltest::runFfmpeg(m.args + QStringList {media(m.name)}), qPrintable(m.name));
    QVERIFY(tltest::runFfmpeg({"-i", media("song.mp3"), "-c:a", "wmav2", "-b:a", "128k", media("song.wma")}));
    QVERIFY(tltest::writeCdg(media("song.cdg"), 4));

    // Damaged copies.
    auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    auto head = [](const QString& path, int n) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
    };
    QByteArray noise(200000, '\0');
    quint32 seed = 12345;
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    QVERIFY(writeFile(media("noise.mp4"), noise));
    QVERIFY(writeFile(media("empty.mp3"), QByteArray()));
    QVERIFY(writeFile(media("cut.mp4"), head(media("v25.mp4"), 20000)));
    QVERIFY(writeFile(media("cut.mp3"), head(media("song.mp3"), 300)));
    QVERIFY(writeFile(media("cut.cdg"), head(media("song.cdg"), 3)));
    QVERIFY(writeFile(media("cut.mpg"), head(media("vcd.mpg"), 1500)));
    QVERIFY(writeFile(media("half.mpg"), head(media("vcd.mpg"), int(QFileInfo(media("vcd.mpg")).size() / 2) + 333)));
    QVERIFY(tltest::runFfmpeg({"-i", media("v25.mp4"), "-c", "copy", "-movflags", "faststart", media("fast.mp4")}));
    QVERIFY(writeFile(media("half.mp4"), head(media("fast.mp4"), int(QFileInfo(media("fast.mp4")).size() / 2) + 333)));
}

void TstConverters::generalConverter_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("withVideo");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("rateNum");
    QTest::addColumn<int>("rateDen");
    QTest::addColumn<int>("pictures");

    QTest::newRow("25 fps") << "v25.mp4" << true << 3.0 << 25 << 1 << 76;
    // 29.97 is encoded at 30 and placed on a grid of 30, so the picture keeps time with the audio.
    QTest::newRow("29.97 fps") << "v2997.mov" << true << 3.0 << 30 << 1 << 91;
    QTest::newRow("15 fps, mono") << "v15.avi" << true << 3.0 << 30 << 1 << 91;
    // 48 is not an MPEG-1 rate: snapped to 50 instead of failing.
    QTest::newRow("48 fps") << "v48.mp4" << true << 3.0 << 50 << 1 << 151;
    // WebM streams carry no duration: pictures on the grid, no padding.
    QTest::newRow("webm") << "v.webm" << true << 2.0 << 25 << 1 << 50;
    QTest::newRow("5.1 audio") << "six.m4a" << false << 3.0 << 0 << 0 << 0;
    QTest::newRow("wav") << "a.wav" << false << 3.0 << 0 << 0 << 0;
    QTest::newRow("adts aac") << "a.aac" << false << 3.0 << 0 << 0 << 0;
    QTest::newRow("video file, audio only") << "v25.mp4" << false << 3.0 << 0 << 0 << 0;
}

void TstConverters::generalConverter()
{
    QFETCH(QString, source);
    QFETCH(bool, withVideo);
    QFETCH(double, seconds);
    QFETCH(int, rateNum);
    QFETCH(int, rateDen);
    QFETCH(int, pictures);
    const QString dir = tltest::freshDir("general");
    const QString wav = dir + "/h_a.wav";
    const QString mpg = dir + "/h_v.mpg";
    AvToMpgWav conv;
    QVERIFY2(conv.convert(media(source), wav, withVideo ? mpg : QString()), qPrintable(conv.m_errorText));
    checkPair(wav, mpg, 2, seconds, rateNum, rateDen, pictures, 2);
    if (source == "six.m4a") {
        const QVector<int16_t> s = tltest::readWavSamples(wav);
        double sum = 0;
        for (int16_t v : s)
            sum += double(v) * v;
        QVERIFY(std::sqrt(sum / s.size()) > 1000); // the mix-down carries the sound
    }
}

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TstConverters::videoKeepsTheSourcesBitRate()
{
    // The pictures are encoded in runs on several threads, each run by an encoder of its own: the
    // stream must come out at the source's bit rate, as one MPEG-1 encoder of the whole video with
    // the same settings gives it, and the same bytes whatever the number of threads.
    const QString dir = tltest::freshDir("bitrate");
    // The converter encodes at the rate the source's container states for its video.
    const int64_t rate = tltest::probeVideo(media("busy.mp4")).bitRate;
    QVERIFY(rate > 100000);
    QVERIFY(tltest::runFfmpeg({"-threads", "1", "-i", media("busy.mp4"), "-r", "25", "-c:v", "mpeg1video", "-b:v",
        QString::number(rate), "-g", "10", "-bf", "1", "-f", "mpeg1video", dir + "/ffmpeg.mpg"}));
    const double reference = double(QFileInfo(dir + "/ffmpeg.mpg").size());
    QVERIFY(reference > 0);
    QByteArray first;
    for (const int threads : {1, 4}) {
        const QString mpg = dir + QStringLiteral("/t%1_v.mpg").arg(threads);
        AvToMpgWav conv;
        conv.setEncodingThreads(threads);
        QVERIFY2(conv.convert(media("busy.mp4"), QString(), mpg), qPrintable(conv.m_errorText));
        const QByteArray bytes = fileBytes(mpg);
        const double ratio = double(bytes.size()) / reference;
        if (ratio > 1.15 || ratio < 0.85)
            QFAIL(qPrintable(QStringLiteral("%1 threads: %2 bytes, %3 times ffmpeg's %4")
                                 .arg(threads)
                                 .arg(bytes.size())
                                 .arg(ratio)
                                 .arg(reference)));
        if (first.isEmpty())
            first = bytes;
        else if (bytes != first)
            QFAIL(qPrintable(QStringLiteral("%1 threads: %2 bytes, on one thread %3").arg(threads).arg(bytes.size()).arg(first.size())));
    }
}

void TstConverters::generalDetailsAndProgress()
{
    const QString dir = tltest::freshDir("details");
    AvToMpgWav conv;
    QSignalSpy details(&conv, &AvToMpgWav::sigDetailsReady);
    QSignalSpy progress(&conv, &AvToMpgWav::sigPercentDone);
    QVERIFY(conv.convert(media("v25.mp4"), dir + "/h_a.wav", dir + "/h_v.mpg"));
    QCOMPARE(details.count(), 1);
    const QString text = details.first().at(0).toString();
    QVERIFY2(QRegularExpression("^ Video 320/240 25\\.0Fps [0-9]+\\.[0-9]Kbps Audio 1[0-9][0-9]\\.[0-9]Kbps 32Bits "
                                "44100Hz Stereo$")
                 .match(text)
                 .hasMatch(),
        qPrintable(text));
    checkProgress(progress, 0.0, 1.0);

    QSignalSpy audioOnly(&conv, &AvToMpgWav::sigDetailsReady);
    QVERIFY(conv.convert(media("a.wav"), dir + "/w_a.wav", QString()));
    QCOMPARE(audioOnly.first().at(0).toString(), QStringLiteral(" Audio 1411.2Kbps 16Bits 44100Hz Stereo"));
}

void TstConverters::monoSourceGivesEqualChannels()
{
    const QString dir = tltest::freshDir("mono");
    AvToMpgWav conv;
    QVERIFY(conv.convert(media("v15.avi"), dir + "/m_a.wav", QString()));
    const QVector<int16_t> s = tltest::readWavSamples(dir + "/m_a.wav");
    QVERIFY(s.size() > 44100 * 2 * 2);
    int loud = 0;
    for (int i = 0; i + 1 < s.size(); i += 2) {
        QCOMPARE(s[i], s[i + 1]);
        loud += qAbs(s[i]) > 3500;
    }
    QVERIFY(loud > 1000); // the source's full level (4,096) on both sides, not a -3 dB spread
}

// A file whose name is in the locale's encoding but not UTF-8 (a Latin-1 "café.mp3") is read by
// the name the system gives it.
void TstConverters::sourceNamedInTheLocaleEncoding()
{
    const QByteArray raw = QFile::encodeName(tltest::freshDir("locale name")) + "/caf\xe9.mp3";
    QTextCodec* const previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    const auto restore = qScopeGuard([previous] { QTextCodec::setCodecForLocale(previous); });
    const QString source = QFile::decodeName(raw);
    QVERIFY(QFile::copy(media("song.mp3"), source));
    const QString wav = m_out + "/locale_a.wav";
    AvToMpgWav conv;
    QVERIFY2(conv.convert(source, wav, QString()), qPrintable(conv.m_errorText));
    QVERIFY(tltest::readWavSamples(wav).size() > 44100 * 2 * 3);
}

void TstConverters::readableFrameRate_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("readable");
    QTest::newRow("25 fps") << "v25.mp4" << true;
    QTest::newRow("15 fps") << "v15.avi" << true;
    QTest::newRow("120 fps") << "v120.mp4" << false;
    QTest::newRow("no video") << "a.wav" << false;
    QTest::newRow("noise") << "noise.mp4" << false;
}

void TstConverters::readableFrameRate()
{
    QFETCH(QString, source);
    QFETCH(bool, readable);
    AvToMpgWav conv;
    QCOMPARE(conv.hasReadableFrameRate(media(source)), readable);
}

void TstConverters::probedSourceIsReadOnce()
{
    // The file looked at before its conversion is not opened again: the conversion reads what
    // the look opened, even when the name points at another file meanwhile.
    const QString dir = tltest::freshDir("probedonce");
    const QString source = dir + "/clip.mp4";
    QVERIFY(QFile::copy(media("v25.mp4"), source));
    AvToMpgWav conv;
    QVERIFY(conv.hasReadableFrameRate(source));
    QVERIFY(QFile::remove(source));
    QVERIFY(QFile::copy(media("a.wav"), source));
    QVERIFY2(conv.convert(source, dir + "/h_a.wav", dir + "/h_v.mpg"), qPrintable(conv.m_errorText));
    checkPair(dir + "/h_a.wav", dir + "/h_v.mpg", 2, 3.0, 25, 1, 76, 2);

    // The look serves one conversion: the next one of that name reads the file now there.
    QVERIFY2(conv.convert(source, dir + "/r_a.wav", dir + "/r_v.mpg"), qPrintable(conv.m_errorText));
    QCOMPARE(conv.picturesWritten(), int64_t(0));
    // A conversion of another file than the one looked at opens that file.
    QVERIFY(conv.hasReadableFrameRate(media("v25.mp4")));
    QVERIFY2(conv.convert(source, dir + "/o_a.wav", dir + "/o_v.mpg"), qPrintable(conv.m_errorText));
    QCOMPARE(conv.picturesWritten(), int64_t(0));
}

void TstConverters::mp3CdgPair()
{
    const QString dir = tltest::freshDir("mp3cdg");
    const QString wav = dir + "/h_a.wav";
    const QString mpg = dir + "/h_v.mpg";
    DecodeMp3Cdg conv;
    QSignalSpy details(&conv, &DecodeMp3Cdg::sigDetailsReady);
    QSignalSpy progress(&conv, &DecodeMp3Cdg::sigPercentDone);
    QVERIFY2(conv.cdgtompeg1(media("song.cdg"), mpg), qPrintable(conv.m_errorText));
    checkProgress(progress, 0.0, 0.5, 3); // pictures come only from the four seconds' paint packs
    progress.clear();
    QVERIFY2(conv.mp3towav(media("song.mp3"), wav), qPrintable(conv.m_errorText));
    checkProgress(progress, 0.5, 1.0);
    QCOMPARE(details.count(), 2);
    QCOMPARE(details.last().at(0).toString(),
        QStringLiteral(" Video 300/216 29.9Fps 400.0Kbps Audio 128.0Kbps 16Bits 44100Hz Stereo"));
    // 1,200 packs: a picture every 10 packs up to and including the end.
    checkPair(wav, mpg, 2, 4.0, 30, 1, 121, 0);
    const tltest::VideoProbe p = tltest::probeVideo(mpg);
    QCOMPARE(p.width, 300);
    QCOMPARE(p.height, 216);

    // Second s paints column 1 + s, row 9 (y = 108) at pack 300 s + 19: picture 30 s + 1 (pack
    // 300 s + 10) must not show it yet, picture 30 s + 2 (pack 300 s + 20) must.
    for (int s = 0; s < 4; ++s) {
        int w = 0, h = 0;
        const QByteArray before = tltest::pictureRgb(mpg, 30 * s + 1, &w, &h);
        QVERIFY(!before.isEmpty());
        QVERIFY2(!columnLit(before, w, 1 + s), qPrintable(QString("second %1 early").arg(s)));
        const QByteArray after = tltest::pictureRgb(mpg, 30 * s + 2, &w, &h);
        QVERIFY2(columnLit(after, w, 1 + s), qPrintable(QString("second %1 late").arg(s)));
        for (int c = 1; c <= s; ++c)
            QVERIFY(columnLit(after, w, c));
        QVERIFY(!columnLit(after, w, 2 + s));
    }
}

void TstConverters::mp3CdgMono()
{
    const QString dir = tltest::freshDir("mp3cdgmono");
    DecodeMp3Cdg conv;
    QVERIFY(conv.cdgtompeg1(media("song.cdg"), dir + "/h_v.mpg"));
    QVERIFY(conv.mp3towav(media("mono.mp3"), dir + "/h_a.wav"));
    checkPair(dir + "/h_a.wav", QString(), 1, 4.0, 0, 0, 0, 0);
}

void TstConverters::wmaCdgPair()
{
    const QString dir = tltest::freshDir("wmacdg");
    DecodeWmaCdg conv;
    QSignalSpy details(&conv, &DecodeWmaCdg::sigDetailsReady);
    QVERIFY2(conv.cdgtompeg1(media("song.cdg"), dir + "/h_v.mpg"), qPrintable(conv.m_errorText));
    QVERIFY2(conv.wmatowav(media("song.wma"), dir + "/h_a.wav"), qPrintable(conv.m_errorText));
    const QString text = details.last().at(0).toString();
    QVERIFY2(
        QRegularExpression("^ Video 300/216 [0-9.]+Kbps [0-9.]+Fps Audio 12[0-9]\\.[0-9]Kbps 0Bits 44100Hz Stereo$")
            .match(text)
            .hasMatch(),
        qPrintable(text));
    // The last command pack is pack 927 (pictures 0..92); the last picture is held to the end of
    // the 4 s of music.
    checkPair(dir + "/h_a.wav", dir + "/h_v.mpg", 2, 4.0, 30, 1, 120, 1);
}

void TstConverters::splitVideoCd()
{
    const QString dir = tltest::freshDir("split");
    const QString mpg = dir + "/h_v.mpg";
    SplitMpeg1 conv;
    QSignalSpy details(&conv, &SplitMpeg1::sigDetailsReady);
    QSignalSpy progress(&conv, &SplitMpeg1::sigPercentDone);
    QVERIFY2(conv.split(media("vcd.mpg"), dir + "/h_a.wav", mpg), qPrintable(conv.m_errorText));
    QCOMPARE(details.first().at(0).toString(),
        QStringLiteral("Video 352/240 30.0Fps 1150.0Kbps Audio 224.0Kbps 16Bits 44100Hz Stereo"));
    checkProgress(progress, 0.0, 1.0);
    const int sourcePictures = tltest::probeVideo(media("vcd.mpg")).pictures;
    checkPair(dir + "/h_a.wav", mpg, 2, 3.0, 30000, 1001, sourcePictures, 0, true);
    // The pictures are copied, not re-encoded.
    QVERIFY(
        tltest::runFfmpeg({"-i", media("vcd.mpg"), "-map", "0:v", "-c", "copy", "-f", "mpeg1video", dir + "/ref.m1v"}));
    QFile out(mpg), ref(dir + "/ref.m1v");
    QVERIFY(out.open(QIODevice::ReadOnly) && ref.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    QCOMPARE(bytes.left(bytes.size() - 4), ref.readAll());
}

void TstConverters::splitOtherStreams_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rateNum");
    QTest::addColumn<int>("pictures");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QString>("codec");
    QTest::newRow("mono audio") << "monoaudio.mpg" << 1 << 25 << 50 << true << "mpeg1video";
    // DVD style: a navigation stream comes first, MPEG-2 video is copied, AC3 audio decoded.
    QTest::newRow("mpeg-2 video") << "dvd.mpg" << 1 << 25 << 50 << true << "mpeg2video";
    // MPEG-4 video in a program stream cannot be copied: it is re-encoded.
    QTest::newRow("mpeg4 video") << "mpeg4.mpg" << 2 << 25 << 51 << false << "mpeg1video";
}

void TstConverters::splitOtherStreams()
{
    QFETCH(QString, source);
    QFETCH(int, channels);
    QFETCH(int, rateNum);
    QFETCH(int, pictures);
    QFETCH(bool, copied);
    QFETCH(QString, codec);
    const QString dir = tltest::freshDir("splitother");
    SplitMpeg1 conv;
    QVERIFY2(conv.split(media(source), dir + "/h_a.wav", dir + "/h_v.mpg"), qPrintable(conv.m_errorText));
    checkPair(dir + "/h_a.wav", dir + "/h_v.mpg", channels, 2.0, rateNum, 1, pictures, 1, copied, codec);
}

void TstConverters::damagedInputFails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("source");
    QTest::newRow("general: noise") << "general"
                                    << "noise.mp4";
    QTest::newRow("general: cut mp4") << "general"
                                      << "cut.mp4";
    QTest::newRow("general: empty") << "general"
                                    << "empty.mp3";
    QTest::newRow("general: cut mp3") << "general"
                                      << "cut.mp3";
    QTest::newRow("general: missing") << "general"
                                      << "nothing.mp4";
    QTest::newRow("cdg: cut") << "cdg"
                              << "cut.cdg";
    QTest::newRow("cdg: empty") << "cdg"
                                << "empty.mp3";
    QTest::newRow("mp3: cut") << "mp3"
                              << "cut.mp3";
    QTest::newRow("mp3: noise") << "mp3"
                                << "noise.mp4";
    QTest::newRow("wma: empty") << "wma"
                                << "empty.mp3";
    QTest::newRow("split: noise") << "split"
                                  << "noise.mp4";
    QTest::newRow("split: cut") << "split"
                                << "cut.mpg";
}

void TstConverters::damagedInputFails()
{
    QFETCH(QString, kind);
    QFETCH(QString, source);
    const QString dir = tltest::freshDir("damaged");
    const QString wav = dir + "/h_a.wav", mpg = dir + "/h_v.mpg";
    bool ok = true;
    QString error;
    if (kind == "general") {
        AvToMpgWav c;
        ok = c.convert(media(source), wav, mpg);
        error = c.m_errorText;
    } else if (kind == "cdg") {
        DecodeMp3Cdg c;
        ok = c.cdgtompeg1(media(source), mpg);
        error = c.m_errorText;
    } else if (kind == "mp3") {
        DecodeMp3Cdg c;
        ok = c.mp3towav(media(source), wav);
        error = c.m_errorText;
    } else if (kind == "wma") {
        DecodeWmaCdg c;
        ok = c.wmatowav(media(source), wav);
        error = c.m_errorText;
    } else {
        SplitMpeg1 c;
        ok = c.split(media(source), wav, mpg);
        error = c.m_errorText;
    }
    QVERIFY(!ok);
    QVERIFY(!error.trimmed().isEmpty());
    if (QFile::exists(wav)) // whatever was written is still a consistent file
        QVERIFY(tltest::readWav(wav).sizesMatch());
}

void TstConverters::cutMidwayKeepsWhatIsThere_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("program stream") << "half.mpg";
    QTest::newRow("mp4") << "half.mp4";
}

void TstConverters::cutMidwayKeepsWhatIsThere()
{
    QFETCH(QString, source);
    const QString dir = tltest::freshDir("halves");
    const QString wav = dir + "/h_a.wav", mpg = dir + "/h_v.mpg";
    bool ok;
    if (source.endsWith(".mpg")) {
        SplitMpeg1 c;
        ok = c.split(media(source), wav, mpg);
    } else {
        AvToMpgWav c;
        ok = c.convert(media(source), wav, mpg);
    }
    // A file cut in the middle is a shorter song: a consistent pair of the part that is there.
    QVERIFY(ok);
    const tltest::WavInfo w = tltest::readWav(wav);
    QVERIFY(w.valid && w.sizesMatch());
    QVERIFY2(w.seconds() > 0.5 && w.seconds() < 3.1, qPrintable(QString::number(w.seconds())));
    const tltest::IndexInfo x = tltest::readIndex(CffVideoIndexFile::indexPathFor(mpg));
    QVERIFY(x.valid && x.frameCount > 10);
    QVERIFY(qAbs(tltest::probeVideo(mpg).pictures - int(x.frameCount)) <= 1);
}

void TstConverters::fallback()
{
    const QString dir = tltest::freshDir("fallback");
    const QString av = dir + "/h_av.mpg";
    FfConvert2Mpeg1 ff;
    QSignalSpy progress(&ff, &FfConvert2Mpeg1::sigPercentDone);
    QVERIFY2(ff.convert(media("v120.mp4"), av), qPrintable(ff.m_errorText));
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.first().at(0).toFloat(), 0.1f);
    AvToMpgWav conv;
    QSignalSpy details(&conv, &AvToMpgWav::sigDetailsReady);
    QVERIFY(conv.hasReadableFrameRate(av));
    QVERIFY2(conv.convert(av, dir + "/h_a.wav", dir + "/h_v.mpg"), qPrintable(conv.m_errorText));
    // The program stream's "variable rate" marker is no bit rate: the working video gets 400 kbit/s.
    QVERIFY2(details.first().at(0).toString().startsWith(" Video 160/120 25.0Fps 400.0Kbps Audio "),
        qPrintable(details.first().at(0).toString()));
    checkPair(dir + "/h_a.wav", dir + "/h_v.mpg", 2, 2.0, 25, 1, 51, 2);
}

void TstConverters::fallbackFailures()
{
    const QString dir = tltest::freshDir("fallbackfail");
    const QByteArray path = qgetenv("PATH");
    FfConvert2Mpeg1 ff;

    // ffmpeg fails on the source.
    QVERIFY(!ff.convert(media("noise.mp4"), dir + "/a_av.mpg"));
    QVERIFY(!ff.m_errorText.isEmpty());
    QVERIFY(!QFile::exists(dir + "/a_av.mpg"));

    // The program gets the ten arguments, in order.
    const QString fakeBin = tltest::freshDir("fakebin");
    QFile fake(fakeBin + "/ffmpeg");
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/args'\nfor a in \"$@\"; do out=\"$a\"; done\n"
                              "echo data > \"$out\"\n")
                   .arg(dir)
                   .toLocal8Bit());
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", fakeBin.toLocal8Bit());
    const bool faked = ff.convert("/v/a.mov", dir + "/h_av.mpg");
    QFile args(dir + "/args");
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(args.readAll()).split('\n', Qt::SkipEmptyParts),
        QStringList({"-i", "/v/a.mov", "-r", "25", "-sample_fmt", "s16", "-qscale", "0", "-y", dir + "/h_av.mpg"}));
    // It ended well, but its five bytes are no video: that is no converted song, and nothing is left.
    QVERIFY(!faked);
    QVERIFY2(ff.m_errorText.contains("no readable video"), qPrintable(ff.m_errorText));
    QVERIFY(!QFile::exists(dir + "/h_av.mpg"));

    // No ffmpeg at all.
    const QString emptyBin = tltest::freshDir("emptybin");
    qputenv("PATH", emptyBin.toLocal8Bit());
    const bool missing = ff.convert(media("v120.mp4"), dir + "/b_av.mpg");
    const QString missingText = ff.m_errorText;

    // An ffmpeg that never finishes: stopped, and the partial output removed. It leaves a mark
    // once the partial output is written; a run stopped before that (a loaded machine may take
    // longer than the time limit to start it) proves nothing and is made again with a longer limit.
    const QString slowBin = tltest::freshDir("slowbin");
    const QString wrote = slowBin + "/wrote";
    QFile script(slowBin + "/ffmpeg");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do out=\"$a\"; done\necho partial > \"$out\"\n"
                                ": > '%1'\nexec /bin/sleep 300\n")
                     .arg(wrote)
                     .toLocal8Bit());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", slowBin.toLocal8Bit());
    bool slow = true;
    for (int limit = 1000; limit <= 64000 && !QFile::exists(wrote); limit *= 4) {
        ff.setTimeout(limit);
        slow = ff.convert(media("v120.mp4"), dir + "/c_av.mpg");
    }
    qputenv("PATH", path);

    QVERIFY(!missing);
    QVERIFY(!missingText.isEmpty());
    QVERIFY2(QFile::exists(wrote), "the stand-in ffmpeg never got to write its output");
    QVERIFY(!slow);
    QVERIFY2(ff.m_errorText.contains("did not finish"), qPrintable(ff.m_errorText));
    QVERIFY(!QFile::exists(dir + "/c_av.mpg"));
}

TL_QTEST_CORE_MAIN(TstConverters)
#include "tst_converters.moc"
