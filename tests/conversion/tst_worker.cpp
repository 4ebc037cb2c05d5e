// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion worker: every kind of file gives the pair or the right error, reported as the
// controller receives it (queued, in order, exactly one result), with no stray files left.
#include "base/cglobals.h"
#include "conversion/base/inputkinds.h"
#include "conversion/mediaconverter.h"
#include "conversion/nativeformatbuilderworker.h"
#include "platform/bass/bass.h"
#include "roadmedia.h"

#include "mediamaker.h"
#include "testenv.h"
#include "waits.h"

#include <QDir>
#include <QSettings>
#include <QThread>

namespace {

QString temp()
{
    return CGlobals::getInstance().getTempAppPath();
}

QStringList tempFiles()
{
    return QDir(temp()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

struct Result
{
    QStringList order; // "progress", "details", "pair", "error" as received
    QString audio, video, errorText;
    int errorCode = 1;
    QStringList begunFiles; // the temporary folder while held at the cancel point
    int finals() const { return order.count(QStringLiteral("pair")) + order.count(QStringLiteral("error")); }
};

// Runs one worker on a thread of its own, as the controller does, and collects its reports.
// stopAtGate: the file is held at its first cancel point, the thread asked to stop, then let go.
Result convert(const QString& path, bool stopAtGate = false)
{
    Result r;
    QObject receiver;
    auto* worker = new NativeFormatBuilderWorker(path);
    QThread thread;
    tltest::ConversionGate& gate = tltest::ConversionGate::instance();
    gate.hold(stopAtGate ? path : QString());
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(&thread, &QThread::started, worker, &NativeFormatBuilderWorker::onStartThread);
    QObject::connect(worker, &NativeFormatBuilderWorker::sigPercentDone, &receiver, [&](float) {
        if (r.order.isEmpty() || r.order.last() != QLatin1String("progress"))
            r.order << QStringLiteral("progress");
    });
    QObject::connect(worker, &NativeFormatBuilderWorker::sigDetailsReady, &receiver,
        [&](const QString&) { r.order << QStringLiteral("details"); });
    QObject::connect(
        worker, &NativeFormatBuilderWorker::sigTempFilesReady, &receiver, [&](const QString& a, const QString& v) {
            r.order << QStringLiteral("pair");
            r.audio = a;
            r.video = v;
        });
    QObject::connect(
        worker, &NativeFormatBuilderWorker::sigErrorOpeningFile, &receiver, [&](int code, const QString& text) {
            r.order << QStringLiteral("error");
            r.errorCode = code;
            r.errorText = text;
        });
    thread.start();
    if (stopAtGate) {
        if (!gate.waitUntilReached(tltest::kLongWaitMs))
            qWarning("the conversion never reached a cancel point");
        r.begunFiles = tempFiles();
        thread.requestInterruption();
        gate.release();
    }
    if (!QTest::qWaitFor([&] { return r.finals() > 0; }, tltest::kLongWaitMs))
        qWarning("no result within %d s", tltest::kLongWaitMs / 1000);
    thread.quit();
    thread.wait();
    // The worker has sent all it will: deliver what is still queued for the receiver, so a
    // report sent after the result is counted.
    QCoreApplication::sendPostedEvents(&receiver);
    return r;
}

} // namespace

class TestWorker : public QObject
{
    Q_OBJECT

    QString m_media;
    QString m(const QString& name) const { return m_media + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        m_media = tltest::freshDir(QStringLiteral("media"));
        using namespace roadmedia;
        QVERIFY(makeMp3(m("song.mp3"), 2));
        QVERIFY(makeCdg(m("song.cdg"), 2));
        QVERIFY(QFile::copy(m("song.mp3"), m("alone.mp3")));
        QVERIFY(QFile::copy(m("song.mp3"), m("Kar.MP3")));
        QVERIFY(QFile::copy(m("song.cdg"), m("Kar.CDG")));
        QVERIFY(QFile::copy(m("song.cdg"), m("lone.cdg")));
        QVERIFY(QFile::copy(m("song.mp3"), m("odd #1 ?%20.mp3")));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=2", "-ac", "2", m("tone.wav")}));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
            "sine=duration=2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", m("clip.mp4")}));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x240:rate=30000/1001:duration=2", "-f", "lavfi", "-i",
            "sine=duration=2", "-target", "ntsc-vcd", m("vcd.mpg")}));
        // A real Matroska video: refused for its kind, not for its content.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
            "sine=duration=2", "-c:v", "mpeg4", "-c:a", "mp2", "-shortest", m("clip.mkv")}));
        const QByteArray mp3 = fileBytes(m("song.mp3")), cdg = fileBytes(m("song.cdg"));
        QVERIFY(makeZip(m("good.zip"), {{"Good.mp3", mp3}, {"Good.cdg", cdg}}));
        QVERIFY(makeZip(m("evil.zip"), {{"../evil.mp3", mp3}, {"../evil.cdg", cdg}}));
        QVERIFY(makeZip(m("three.zip"), {{"a.mp3", mp3}, {"a.cdg", cdg}, {"readme.txt", "hi"}}));
        QVERIFY(makeZip(m("zeros.zip"), {{"Zeros.mp3", QByteArray(1 << 20, '\0')}, {"Zeros.cdg", cdg}}));
        QVERIFY(makeMidi(m("tune.mid")));
        QVERIFY(QFile::copy(m("song.mp3"), m("notes")));
        QVERIFY(QFile::copy(m("song.mp3"), m("clip.xyz")));
        QFile broken(m("broken.wav"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4000, 'x'));
        CGlobals::getInstance().settings->setValue(QStringLiteral("app_rip_folder"), tltest::freshDir("rip"));
        // MIDI is rendered through the audio layer, which the player initialises at start-up.
        QVERIFY(BASS_Init(0, 44100, 0, nullptr, nullptr));
        MediaConverter::setCancelPointHook(&tltest::ConversionGate::hook);
    }

    void cleanupTestCase()
    {
        MediaConverter::setCancelPointHook(nullptr);
        TL_Shutdown();
    }

    void init()
    {
        QDir(temp()).removeRecursively();
        QVERIFY(!temp().isEmpty());
        CGlobals::getInstance().setSongName(QStringLiteral("unset"), QStringLiteral("unset"));
        CGlobals::getInstance().sourceHasCdg = false;
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("withVideo");
        QTest::addColumn<bool>("hasCdg");
        QTest::addColumn<QString>("songName");
        QTest::addColumn<QString>("extension");
        QTest::newRow("mp3 with its cdg") << "song.mp3" << true << true << "song"
                                          << "mp3";
        QTest::newRow("mp3 alone") << "alone.mp3" << false << false << "alone"
                                   << "mp3";
        QTest::newRow("partner in other case") << "Kar.MP3" << true << true << "Kar"
                                               << "mp3";
        QTest::newRow("cdg with its mp3") << "song.cdg" << true << true << "song"
                                          << "cdg";
        QTest::newRow("wav") << "tone.wav" << false << false << "tone"
                             << "wav";
        QTest::newRow("video") << "clip.mp4" << true << false << "clip"
                               << "mp4";
        QTest::newRow("video-CD mpeg") << "vcd.mpg" << true << false << "vcd"
                                       << "mpg";
        QTest::newRow("MIDI") << "tune.mid" << false << false << "tune"
                              << "mid";
        QTest::newRow("karaoke zip") << "good.zip" << true << true << "good"
                                     << "zip";
        QTest::newRow("name with # ? %") << "odd #1 ?%20.mp3" << false << false << "odd #1 ?%20"
                                         << "mp3";
#ifdef TL_DEMO_SONG
        QTest::newRow("the demo song") << TL_DEMO_SONG << true << true << "demo"
                                       << "mp3";
#endif
    }

    void kinds()
    {
        QFETCH(QString, file);
        QFETCH(bool, withVideo);
        QFETCH(bool, hasCdg);
        QFETCH(QString, songName);
        QFETCH(QString, extension);
        const Result r = convert(QFileInfo(file).isAbsolute() ? file : m(file));
        QVERIFY2(r.errorText.isEmpty(), qPrintable(r.errorText));
        QCOMPARE(r.finals(), 1);
        QCOMPARE(r.order.last(), QStringLiteral("pair"));
        QVERIFY(r.order.contains(QStringLiteral("details")));

        QVERIFY(r.audio.startsWith(temp() + QLatin1Char('/')) && r.audio.endsWith(QLatin1String("_a.wav")));
        const QByteArray wav = roadmedia::fileBytes(r.audio);
        QVERIFY2(wav.size() > 44 + 44100,
            qPrintable(QString::number(wav.size()))); // at least a quarter second of 16-bit stereo
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QStringList expected {QFileInfo(r.audio).fileName()};
        if (withVideo) {
            QVERIFY(r.video.endsWith(QLatin1String("_v.mpg")));
            // One conversion, one base name.
            QCOMPARE(r.video.chopped(6), r.audio.chopped(6));
            QCOMPARE(roadmedia::fileBytes(r.video).left(4), QByteArray("\0\0\1\xb3", 4));
            expected << QFileInfo(r.video).fileName() << QFileInfo(r.video).completeBaseName() + ".idx";
        } else {
            QCOMPARE(r.video, QString());
        }
        expected.sort();
        QCOMPARE(tempFiles(), expected); // nothing else: no extracted zip entries, no intermediates
        QCOMPARE(CGlobals::getInstance().songName(), songName);
        QCOMPARE(CGlobals::getInstance().songExtension(), extension);
        QCOMPARE(CGlobals::getInstance().sourceHasCdg, hasCdg);
    }

    void errors_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text"); // "=" + whole text, or a part of it
        const QString missingPair = "=You cannot open a cdg without its paired audio file. \n"
                                    "This audio file must be in the same folder and have the same name.";
        QTest::newRow("cdg without audio") << "lone.cdg" << 0 << missingPair;
        QTest::newRow("no extension") << "notes" << -1 << "=" + m("notes");
        QTest::newRow("unknown extension") << "clip.xyz" << -1 << "=" + m("clip.xyz");
        QTest::newRow("Matroska video") << "clip.mkv" << -1 << "=" + m("clip.mkv");
        QTest::newRow("missing file") << "missing.mp3" << 0 << "Cannot find the file";
        QTest::newRow("zip with a bad entry") << "evil.zip" << 0 << "unsafe entry name: ../evil.mp3";
        QTest::newRow("zip with a third file") << "three.zip" << 0 << "does not hold an MP3 file and a CD+G file";
        // The user knows the archive and its entries, not the folder they are extracted to.
        QTest::newRow("zip whose song is no MP3")
            << "zeros.zip" << 0 << "Zeros.mp3 and its graphics Zeros.cdg in the karaoke archive " + m("zeros.zip");
        QTest::newRow("damaged audio") << "broken.wav" << 0 << "";
        // No CD import is installed in this test: the import says so instead of blaming the disc.
        QTest::newRow("CD track without the CD import")
            << "track01.cda" << 0
            << "=The CD track " + m("track01.cda") + " cannot be imported: this program was built without CD ripping.";
    }

    void errors()
    {
        QFETCH(QString, file);
        QFETCH(int, code);
        QFETCH(QString, text);
        const Result r = convert(m(file));
        QCOMPARE(r.order.filter(QRegularExpression("pair|error")), QStringList {"error"});
        QCOMPARE(r.order.last(), QStringLiteral("error"));
        QCOMPARE(r.errorCode, code);
        if (text.startsWith(QLatin1Char('=')))
            QCOMPARE(r.errorText, text.mid(1));
        else
            QVERIFY2(!r.errorText.isEmpty() && r.errorText.contains(text), qPrintable(r.errorText));
        QVERIFY2(!r.errorText.contains(temp()), qPrintable(r.errorText));
        QCOMPARE(tempFiles(), QStringList());
        // A kind the worker does not handle leaves the song fields as they were.
        if (code == NativeFormatBuilderWorker::kErrUnknownKind)
            QCOMPARE(CGlobals::getInstance().songName(), QStringLiteral("unset"));
        QVERIFY(!QFile::exists(m_media + QStringLiteral("/../evil.mp3")));
        QVERIFY(!QFile::exists(temp() + QStringLiteral("/../evil.mp3")));
    }

    // A file whose extension promises pictures but which has none that can be decoded opens as
    // a song without pictures: no video file is reported or left behind.
    void videoKindWithoutPictures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("undecodable"); // a video stream whose pictures cannot be decoded
        for (const char* ext : {"mp4", "mov", "avi", "webm", "wmv", "mpg", "dat"})
            QTest::newRow(qPrintable(QStringLiteral("sound only .%1").arg(QLatin1String(ext))))
                << QStringLiteral("soundonly.%1").arg(QLatin1String(ext)) << false;
        for (const char* ext : {"mp4", "mpg"})
            QTest::newRow(qPrintable(QStringLiteral("undecodable pictures .%1").arg(QLatin1String(ext))))
                << QStringLiteral("nopictures.%1").arg(QLatin1String(ext)) << true;
    }

    void videoKindWithoutPictures()
    {
        QFETCH(QString, file);
        QFETCH(bool, undecodable);
        tltest::AvMediaSpec spec;
        spec.audioSeconds = 2;
        spec.videoSeconds = undecodable ? 2 : 0;
        spec.undecodableVideo = undecodable;
        QString error;
        if (!tltest::writeAvMedia(m(file), spec, &error)) {
            if (error.startsWith(QLatin1String("no encoder")))
                QSKIP(qPrintable(error));
            QFAIL(qPrintable(error));
        }
        // No ffmpeg program to fall back on: such a file converts within the program.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", tltest::freshDir(QStringLiteral("nopath")).toLocal8Bit());
        const Result r = convert(m(file));
        qputenv("PATH", path);
        QVERIFY2(r.errorText.isEmpty(), qPrintable(r.errorText));
        QCOMPARE(r.order.filter(QRegularExpression("pair|error")), QStringList {"pair"});
        QCOMPARE(r.video, QString());
        QCOMPARE(tempFiles(), QStringList {QFileInfo(r.audio).fileName()});
        const tltest::WavInfo w = tltest::readWav(r.audio);
        QVERIFY(w.valid && w.sizesMatch());
        QVERIFY2(qAbs(w.seconds() - 2.0) < 0.15, qPrintable(QString::number(w.seconds())));
        QCOMPARE(CGlobals::getInstance().songName(), QFileInfo(file).completeBaseName());
        QCOMPARE(CGlobals::getInstance().sourceHasCdg, false);
    }

    // Every kind of the table of input kinds opens, and a small file of it reaches the converter
    // the table names: a pair with pictures from the picture converters, sound only from the
    // sound converters. No CD import is built here: a CD track gets the CD import's own report.
    void everyInputKindConverts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("converter");
        for (const InputKinds::Kind& kind : InputKinds::all())
            QTest::newRow(kind.extension)
                << QStringLiteral("kind_%1.%1").arg(QLatin1String(kind.extension)) << int(kind.converter);
    }

    void everyInputKindConverts()
    {
        using InputKinds::Converter;
        using namespace roadmedia;
        QFETCH(QString, file);
        QFETCH(int, converter);
        const QString path = m(file);
        const QString ext = QFileInfo(file).suffix();
        const QString base = m(QFileInfo(file).completeBaseName());
        QVERIFY(NativeFormatBuilderWorker::opensKind(path));
        switch (Converter(converter)) {
        case Converter::CdTrack:
            break; // a track name is enough: the CD import reads the disc, not the file
        case Converter::Video:
        case Converter::MpegProgram: {
            tltest::AvMediaSpec spec;
            spec.audioSeconds = 1;
            spec.videoSeconds = 1;
            QString error;
            if (!tltest::writeAvMedia(path, spec, &error)) {
                if (error.startsWith(QLatin1String("no encoder")))
                    QSKIP(qPrintable(error));
                QFAIL(qPrintable(error));
            }
            break;
        }
        case Converter::KaraokePair:
            QVERIFY(makeCdg(path, 1));
            QVERIFY(makeMp3(base + QStringLiteral(".mp3"), 1));
            break;
        case Converter::KaraokeZip:
            QVERIFY(makeZip(path, {{"k.mp3", fileBytes(m("song.mp3"))}, {"k.cdg", fileBytes(m("song.cdg"))}}));
            break;
        case Converter::Midi:
            QVERIFY(makeMidi(path));
            break;
        case Converter::Audio:
            if (ext == QLatin1String("mp3"))
                QVERIFY(makeMp3(path, 1));
            else if (ext == QLatin1String("mp1")) // no MPEG layer I encoder: layer II decodes the same way
                QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-ac", "2", "-c:a", "mp2", "-f", "mp2", path}));
            else
                QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-ac", "2", path}));
            break;
        }
        const Result r = convert(path);
        if (Converter(converter) == Converter::CdTrack) {
            QCOMPARE(r.errorCode, 0);
            QVERIFY2(r.errorText.startsWith(QStringLiteral("The CD track ")), qPrintable(r.errorText));
            return;
        }
        QVERIFY2(r.errorText.isEmpty(), qPrintable(r.errorText));
        QCOMPARE(r.order.filter(QRegularExpression("pair|error")), QStringList {"pair"});
        QVERIFY(tltest::readWav(r.audio).valid);
        const bool pictures = Converter(converter) != Converter::Audio && Converter(converter) != Converter::Midi;
        QCOMPARE(r.video.isEmpty(), !pictures);
    }

    // A conversion whose thread is asked to stop reports that it was cancelled and removes every
    // file it had begun; it never reports a pair.
    void stopRequest_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("sound") << "tone.wav";
        QTest::newRow("video") << "clip.mp4";
        QTest::newRow("MPEG program") << "vcd.mpg";
    }

    void stopRequest()
    {
        QFETCH(QString, file);
        const Result r = convert(m(file), true);
        QVERIFY2(!r.begunFiles.isEmpty(), "nothing was begun before the cancel point");
        QCOMPARE(r.order.filter(QRegularExpression("pair|error")), QStringList {"error"});
        QCOMPARE(r.errorCode, int(NativeFormatBuilderWorker::kErrCancelled));
        QVERIFY2(r.errorText.contains(QLatin1String("cancelled")), qPrintable(r.errorText));
        QCOMPARE(tempFiles(), QStringList());
    }

    void songName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/Users/a/My Song.mp3"
                               << "My Song";
        QTest::newRow("slash at 0 only") << "/song.mp3"
                                         << "";
        QTest::newRow("no dot") << "/Users/a/noext"
                                << "";
        QTest::newRow("dot in a folder") << "/Users/a.b/noext"
                                         << "a";
    }

    void songName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(NativeFormatBuilderWorker::getCurrentSongName(path), name);
    }

    // Two conversions started within one second never share names, so the second cannot
    // overwrite the pair of the first, which the player may still be playing.
    void quickConversionsKeepTheirOwnPairs()
    {
        QVERIFY(NativeFormatBuilderWorker::getHash(temp()) != NativeFormatBuilderWorker::getHash(temp()));
        const Result first = convert(m("song.mp3"));
        QCOMPARE(first.order.last(), QStringLiteral("pair"));
        const QByteArray firstWav = roadmedia::fileBytes(first.audio);
        const QByteArray firstVideo = roadmedia::fileBytes(first.video);
        const Result second = convert(m("tone.wav"));
        QCOMPARE(second.order.last(), QStringLiteral("pair"));
        QVERIFY(second.audio != first.audio);
        QCOMPARE(roadmedia::fileBytes(first.audio), firstWav);
        QCOMPARE(roadmedia::fileBytes(first.video), firstVideo);
        QVERIFY(roadmedia::fileBytes(second.audio).size() > 44);
    }
};

TL_QTEST_CORE_MAIN(TestWorker)
#include "tst_worker.moc"
