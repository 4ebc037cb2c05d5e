// SPDX-License-Identifier: GPL-3.0-or-later
// The preview player: files the audio layer opens play through it, others go to ffplay;
// opening a file stops the one before; FLAC and MIDI failures do not fall back.
#include "conversion/corvalinbasicplayer.h"
#include "conversion/ffplaywrapper.h"
#include "roadmedia.h"

#include "testenv.h"
#include "waits.h"

#include <QFile>
#include <QScopeGuard>
#include <QTextCodec>

#include <cstdio>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestPreview : public QObject
{
    Q_OBJECT

    QString m_dir;
    QString m(const QString& name) const { return m_dir + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        qputenv("SDL_AUDIODRIVER", "dummy");
        m_dir = tltest::freshDir(QStringLiteral("preview"));
        QVERIFY(roadmedia::ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", "-ac", "2", m("short.wav")}));
        QVERIFY(roadmedia::makeMp3(m("tone.mp3"), 1));
        QVERIFY(writeFile(m("bad.flac"), QByteArray(3000, 'f')));
        QVERIFY(writeFile(m("bad.mid"), QByteArray(3000, 'm')));
        QVERIFY(roadmedia::makeMidi(m("notes.mid")));
        QVERIFY(writeFile(m("noise.xyz"), QByteArray(3000, 'x')));
        // The player initialises the output once for the whole program; here the "no sound"
        // device with a clock the test moves by hand.
        QVERIFY(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        QVERIFY(TL_NullDeviceSetManualClock(TRUE));
    }

    void cleanupTestCase() { TL_Shutdown(); }

    void playsToTheEnd()
    {
        CorvalinBasicPlayer player;
        QCOMPARE(player.Create(m("short.wav")), 0);
        QVERIFY(!player.IsPlaying());
        QCOMPARE(player.Play(), 0);
        QVERIFY(player.IsPlaying());
        QCOMPARE(player.GetFilePath(), m("short.wav"));
        // The half second was decoded when the stream was made; the clock moves on the calling
        // thread, so the stream has played out once the clock has passed its end.
        int advancedMs = 0;
        for (; advancedMs < 2000 && player.IsPlaying(); advancedMs += 100)
            QVERIFY(TL_NullDeviceAdvanceMs(100));
        QVERIFY2(!player.IsPlaying(), qPrintable(QStringLiteral("still playing after %1 ms").arg(advancedMs)));
        player.Stop();
        player.Stop(); // nothing open: only a log line
    }

    void openingStopsThePrevious()
    {
        CorvalinBasicPlayer player;
        QCOMPARE(player.Create(m("tone.mp3")), 0);
        QCOMPARE(player.Play(), 0);
        QVERIFY(player.IsPlaying());
        QCOMPARE(player.Create(m("short.wav")), 0);
        QVERIFY(!player.IsPlaying());
        QCOMPARE(player.Play(), 0);
        QVERIFY(player.IsPlaying());
    }

    void noFallback_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("damaged FLAC") << "bad.flac";
        QTest::newRow("damaged MIDI") << "bad.mid";
    }

    void noFallback()
    {
        QFETCH(QString, file);
        CorvalinBasicPlayer player;
        QCOMPARE(player.Create(m(file)), -1);
        QCOMPARE(player.Play(), -1);
        QVERIFY(!player.IsPlaying());
    }

    void midi()
    {
        CorvalinBasicPlayer player;
        QCOMPARE(player.Create(m("notes.mid")), 0);
        QCOMPARE(player.Play(), 0);
        QVERIFY(player.IsPlaying());
    }

    // Under a Latin-1 locale a name of Latin-1 bytes ("caf\xe9") is text like any other: the
    // layer gets the file system's own bytes for it and plays it (no ffplay to fall back on).
    void latinOneNamePlaysInItsLocale_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("extension");
        QTest::newRow("wav") << "short.wav" << QByteArray("wav");
        QTest::newRow("midi") << "notes.mid" << QByteArray("mid");
    }
    void latinOneNamePlaysInItsLocale()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, extension);
        const QByteArray raw = QFile::encodeName(m_dir) + "/caf\xe9." + extension;
        QFile::remove(QFile::decodeName(raw));
        QVERIFY(QFile::copy(m(source), m("copy")));
        QVERIFY(std::rename(QFile::encodeName(m("copy")).constData(), raw.constData()) == 0);
        QTextCodec* const previous = QTextCodec::codecForLocale();
        const QByteArray path = qgetenv("PATH");
        const auto restore = qScopeGuard([previous, path] {
            QTextCodec::setCodecForLocale(previous);
            qputenv("PATH", path);
        });
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
        qputenv("PATH", "");
        const QString name = QFile::decodeName(raw);
        QVERIFY(name.endsWith(QString::fromUtf8("/caf\u00e9.") + QString::fromLatin1(extension)));
        CorvalinBasicPlayer player;
        QCOMPARE(player.Create(name), 0);
        QCOMPARE(player.Play(), 0);
        QVERIFY(player.IsPlaying());
        player.Stop();
    }

    void otherFilesGoToFfplay()
    {
        if (FfplayWrapper::programPath().isEmpty())
            QSKIP("no ffplay program");
        CorvalinBasicPlayer player;
        QCOMPARE(player.Create(m("noise.xyz")), 0);
        QCOMPARE(player.GetFilePath(), m("noise.xyz"));
        QCOMPARE(player.Play(), 0);
        // ffplay cannot play the noise and ends by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!player.IsPlaying(), tltest::kLongWaitMs);

        // A file the layer can open is played by the layer again.
        QCOMPARE(player.Create(m("short.wav")), 0);
        QCOMPARE(player.Play(), 0);
        QVERIFY(player.IsPlaying());
        player.Reset();
        QVERIFY(!player.IsPlaying());
    }
};

TL_QTEST_CORE_MAIN(TestPreview)
#include "tst_preview.moc"
