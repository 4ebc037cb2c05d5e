// SPDX-License-Identifier: GPL-3.0-or-later
// The working WAV as the player reads it: positions with the audio shift, silence before the
// start, channel swap, mono, broken headers; and the waveform envelopes computed from it.
#include "testenv.h"
#include "playerfixtures.h"

#include "player/caudios16file.h"
#include "player/caudiosourcefile.h"
#include "player/waveformdata.h"

#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>

namespace {

// Sample value that tells frame and channel apart: frame i, channel c -> i*2 + c (mod 30000).
qint16 ramp(qint64 i, int c)
{
    return qint16((i * 2 + c) % 30000);
}

// Pulls `frames` frames through the engine's read callback into two planes.
QVector<float> pull(CAudioSourceFile& src, long frames, long* got)
{
    QVector<float> l(static_cast<int>(frames)), r(static_cast<int>(frames));
    float* planes[2] = {l.data(), r.data()};
    *got = CAudioSourceFile::ReadDataForPlayback(planes, frames, &src);
    QVector<float> out;
    for (long i = 0; i < *got; ++i)
        out << l[int(i)] << r[int(i)];
    return out;
}

int asSample(float v)
{
    return int(std::lround(v * 32768.0f));
}

} // namespace

class TestAudioSource : public QObject
{
    Q_OBJECT
    QString m_dir;
    QString m_ramp;

private slots:
    void initTestCase()
    {
        m_dir = tltest::freshDir("audio");
        m_ramp = m_dir + "/ramp_a.wav";
        QVERIFY(playerfix::makeWav(m_ramp, 44100, 2, 5000, ramp));
    }

    void openReadsHeader()
    {
        CAudioSourceFile src;
        QVERIFY(src.openAudioFile(m_ramp));
        int bits = 0, rate = 0, ch = 0;
        QVERIFY(src.getAudioParams(&bits, &rate, &ch));
        QCOMPARE(bits, 16);
        QCOMPARE(rate, 44100);
        QCOMPARE(ch, 2);
        QCOMPARE(src.nrAudioSamples(), quint64(5000));
        QVERIFY(src.createKtsStream());
    }

    void badFilesFailToOpen_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("35 bytes") << QByteArray(35, 'x');
        QByteArray zeroChannels(44, '\0');
        zeroChannels[34] = 16;
        QTest::newRow("0 channels") << zeroChannels;
        QByteArray eightBit(44, '\0');
        eightBit[22] = 2;
        eightBit[24] = char(0x44);
        eightBit[25] = char(0xAC);
        eightBit[34] = 8;
        QTest::newRow("8 bits") << eightBit;
    }
    void badFilesFailToOpen()
    {
        QFETCH(QByteArray, content);
        const QString path = m_dir + "/bad.wav";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        CAudioSourceFile src;
        QVERIFY(!src.openAudioFile(path));
        QVERIFY(!src.getAudioParams(nullptr, nullptr, nullptr));
        QVERIFY(!src.openAudioFile(QString()));
    }

    // shift (frames), seek (frame), frames asked -> leading silent frames, first file frame, frames got
    void seekWithShift_data()
    {
        QTest::addColumn<qint64>("shift");
        QTest::addColumn<quint64>("seek");
        QTest::addColumn<int>("silent");
        QTest::addColumn<int>("firstFrame");
        QTest::addColumn<int>("got");
        QTest::newRow("plain") << qint64(0) << quint64(100) << 0 << 100 << 200;
        QTest::newRow("shift -1000 at 0") << qint64(-1000) << quint64(0) << 1000 << 0 << 2000;
        QTest::newRow("shift -50 at 20") << qint64(-50) << quint64(20) << 30 << 0 << 200;
        QTest::newRow("shift +300 at 0") << qint64(300) << quint64(0) << 0 << 300 << 200;
        QTest::newRow("shift +300 near end") << qint64(300) << quint64(4800) << 0 << -1 << 0;
        QTest::newRow("beyond end") << qint64(0) << quint64(9000) << 0 << -1 << 0;
        QTest::newRow("short tail") << qint64(0) << quint64(4950) << 0 << 4950 << 50;
    }
    void seekWithShift()
    {
        QFETCH(qint64, shift);
        QFETCH(quint64, seek);
        QFETCH(int, silent);
        QFETCH(int, firstFrame);
        QFETCH(int, got);
        CAudioSourceFile src;
        QVERIFY(src.openAudioFile(m_ramp));
        src.shiftAudio(shift, seek);
        QCOMPARE(src.readPosition(), (qint64(seek) + shift) * 4);
        const long want = got ? got : 200;
        long n = 0;
        const QVector<float> out = pull(src, want, &n);
        QCOMPARE(int(n), got);
        for (int i = 0; i < silent; ++i)
            QCOMPARE(asSample(out[2 * i]), 0);
        if (firstFrame >= 0) {
            QCOMPARE(asSample(out[2 * silent]), int(ramp(firstFrame, 0)));
            QCOMPARE(asSample(out[2 * silent + 1]), int(ramp(firstFrame, 1)));
        }
    }

    void channelSwapAndMono()
    {
        CAudioSourceFile src;
        QVERIFY(src.openAudioFile(m_ramp));
        QVERIFY(src.createKtsStream());
        src.setChannelsInverted(true);
        src.aseek(10);
        src.reset();
        float* out = nullptr;
        int got = 0;
        for (int tries = 0; tries < 50 && got == 0; ++tries)
            got = src.Process(&out, 64);
        QVERIFY(got > 0);
        // The engine's output is stretched audio; what matters is which side is which:
        // the right channel (odd samples) is louder in the file, so after the swap left is louder.
        double l = 0, r = 0;
        for (int i = 0; i < got; ++i) {
            l += std::abs(out[2 * i]);
            r += std::abs(out[2 * i + 1]);
        }
        QVERIFY2(l >= r, qPrintable(QString("left %1 right %2").arg(l).arg(r)));
        // Opening again clears the swap.
        QVERIFY(src.openAudioFile(m_ramp));

        const QString mono = m_dir + "/mono_a.wav";
        QVERIFY(playerfix::makeWav(mono, 22050, 1, 1000, [](qint64 i, int) { return qint16(i); }));
        CAudioSourceFile m;
        QVERIFY(m.openAudioFile(mono));
        QCOMPARE(m.nrAudioSamples(), quint64(1000));
        m.aseek(10);
        long n = 0;
        QVector<float> l1(5), dummy(5);
        float* planes[2] = {l1.data(), dummy.data()};
        n = CAudioSourceFile::ReadDataForPlayback(planes, 5, &m);
        QCOMPARE(int(n), 5);
        QCOMPARE(asSample(l1[0]), 10);
        QCOMPARE(asSample(l1[4]), 14);
    }

    // Envelope: block = frames/1600; value = sum|x| / bytes read; tail block on its own scale.
    void envelopeMatchesTheSamples()
    {
        const qint64 frames = 1600 * 500 + 37;
        const QString path = m_dir + "/env_a.wav";
        QVERIFY(playerfix::makeWav(path, 44100, 2, frames, [](qint64 i, int c) {
            const qint64 j = i / 500;
            const int amp = 20 * int(j % 1000 + 1);
            return c == 0 ? qint16((i & 1) ? amp : -amp) : qint16(1000);
        }));
        CAudioS16File f;
        QVERIFY(f.openAudioFile(path));
        QVector<short> left, right;
        short maxL = -1, maxR = -1;
        QVERIFY(f.getChannelsData(left, right, maxL, maxR));
        QCOMPARE(left.size(), 1601);
        QCOMPARE(right.size(), 1601);
        for (int j = 0; j < 1600; ++j) {
            QCOMPARE(int(left[j]), 5 * (j % 1000 + 1));
            QCOMPARE(int(right[j]), 250);
        }
        // Tail: 37 frames of block 1600 (amplitude 20*601), divided by its own 148 bytes.
        QCOMPARE(int(left[1600]), 12020 / 4);
        QCOMPARE(int(right[1600]), 250);
        QCOMPARE(int(maxL), 5000);
        QCOMPARE(int(maxR), 250);
    }

    void envelopeEdgeCases()
    {
        const QString tiny = m_dir + "/tiny_a.wav";
        QVERIFY(playerfix::makeWav(tiny, 44100, 2, 1599, [](qint64, int) { return qint16(500); }));
        CAudioS16File f;
        QVERIFY(f.openAudioFile(tiny));
        QVector<short> l, r;
        short ml = 0, mr = 0;
        QVERIFY(f.getChannelsData(l, r, ml, mr));
        QVERIFY(l.isEmpty() && r.isEmpty());

        const QString silence = m_dir + "/silence_a.wav";
        QVERIFY(playerfix::makeWav(silence, 44100, 2, 16000, [](qint64, int) { return qint16(0); }));
        QVERIFY(f.openAudioFile(silence));
        QVERIFY(f.getChannelsData(l, r, ml, mr));
        QCOMPARE(l.size(), 1600);
        QCOMPARE(int(ml), 0);
        QCOMPARE(int(mr), 0);
    }

    // The job reports on its owner's thread, once, after it was started; a file it cannot read
    // ends the job without envelopes. Spies on the job are safe: nothing is emitted elsewhere.
    void jobReportsOnItsOwnersThread_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("explicitStart");
        QTest::addColumn<int>("values"); // -1: the file cannot be read
        // 2 s at 44.1 kHz in 1600 blocks of 55 frames, the last one partial.
        const int block = 88200 / 1600;
        QTest::newRow("started by its owner") << "job_a.wav" << true << (88200 + block - 1) / block;
        QTest::newRow("started by the event loop") << "job_a.wav" << false << (88200 + block - 1) / block;
        QTest::newRow("missing file") << "missing.wav" << true << -1;
    }
    void jobReportsOnItsOwnersThread()
    {
        QFETCH(QString, file);
        QFETCH(bool, explicitStart);
        QFETCH(int, values);
        const QString job_a = m_dir + "/job_a.wav";
        if (!QFile::exists(job_a))
            QVERIFY(playerfix::makeToneWav(job_a, 44100, 2.0, 440, 660));
        WaveFormData job(m_dir + "/" + file);
        // Nothing runs before the owner has connected: not in the constructor.
        QVERIFY(!job.isStarted());
        QSignalSpy ready(&job, &WaveFormData::sigWaveFormsReady);
        QSignalSpy finished(&job, &WaveFormData::finished);
        QThread* reportedOn = nullptr;
        connect(&job, &WaveFormData::finished, this, [&reportedOn] { reportedOn = QThread::currentThread(); },
            Qt::DirectConnection);
        if (explicitStart) {
            job.start();
            job.start(); // a second call does nothing
        }
        QVERIFY(finished.wait(60000));
        QVERIFY(job.isStarted());
        QVERIFY(job.isFinished());
        QCOMPARE(reportedOn, QThread::currentThread());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(ready.count(), values < 0 ? 0 : 1);
        short n = -1;
        QVERIFY(job.leftData(&n) != nullptr || values < 0);
        QCOMPARE(int(n), std::max(values, 0));
        short nRight = -1;
        job.rightData(&nRight);
        QCOMPARE(int(nRight), std::max(values, 0));
        QCOMPARE(job.maxValue() > 0, values > 0);
        // Nothing further is queued: a second report would be delivered by this.
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(ready.count(), values < 0 ? 0 : 1);
    }

    // Destroyed before it started, or while it computes a long file: it stops, waits for its
    // thread and reports nothing afterwards (a report left queued would reach a freed object).
    void jobDestroyedEarlyStaysSilent_data()
    {
        QTest::addColumn<bool>("started");
        QTest::newRow("never started") << false;
        QTest::newRow("computing") << true;
    }
    void jobDestroyedEarlyStaysSilent()
    {
        QFETCH(bool, started);
        const QString longPath = m_dir + "/long_a.wav";
        if (!QFile::exists(longPath))
            QVERIFY(playerfix::makeWav(longPath, 44100, 2, 44100 * 60, [](qint64 i, int) { return qint16(i); }));
        int reports = 0;
        QObject here;
        auto* job = new WaveFormData(longPath);
        connect(job, &WaveFormData::finished, &here, [&reports] { ++reports; });
        connect(job, &WaveFormData::sigWaveFormsReady, &here, [&reports] { ++reports; });
        if (started)
            job->start();
        QCOMPARE(job->isStarted(), started);
        delete job;
        // A queued start or report of the deleted job would run here.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(reports, 0);
    }
};

TL_QTEST_CORE_MAIN(TestAudioSource)
#include "tst_audiosource.moc"
