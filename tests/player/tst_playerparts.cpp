// SPDX-License-Identifier: GPL-3.0-or-later
// The audio output as the playback clock (no-sound device, manual clock), the key/tempo
// repeater, the audio-shift window and the 16-bit sample converter.
#include "testenv.h"
#include "playerfixtures.h"

#include "platform/bass/bass.h"
#include "player/bassaudiooutput.h"
#include "player/caudios16converter.h"
#include "player/ui/pressandholdhelper.h"
#include "player/ui/shiftdialogui.h"

#include <QSignalSpy>

#include <cstring>
#include <limits>
#include <vector>

// Checks small player parts one at a time: the audio output used as the playback clock, the 16-bit
// sample converter, the press-and-hold repeater and the audio-shift window. The clock and volume
// tests share the process-wide sound device that initTestCase opens and cleanupTestCase shuts
// down. Its time moves when a test advances it, not with real time, so positions can be compared
// exactly. The converter, repeater and shift tests make their own objects and lean on no other
// slot.
class TestPlayerParts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Later slots create streams without calling init, so they depend on this call, although
        // the object that made it ends with this slot.
        BassAudioOutput out;
        QVERIFY(out.init(44100));
        QCOMPARE(TL_GetActiveDevice(), 0);
        QVERIFY(TL_NullDeviceSetManualClock(TRUE));
    }
    void cleanupTestCase() { TL_Shutdown(); }

    void fillTargetAndClock()
    {
        BassAudioOutput out;
        quint32 pos = 12345;
        QCOMPARE(out.samplesToRead(&pos), 0u); // no stream: nothing, position untouched
        QCOMPARE(pos, 12345u);
        QVERIFY(out.createStream(48000, 2, 30.0f));
        // 200 x 48000 / 30 bytes = 40000 stereo float frames.
        QCOMPARE(out.samplesToRead(&pos), 40000u);
        QCOMPARE(pos, 0u);
        out.reduceFrameBuffer();
        // The first 15 calls after the reduction leave the target at 20; the 16th lifts it to 30.
        for (int i = 1; i < 16; ++i)
            out.samplesToRead(&pos);
        QCOMPARE(out.fillTarget(), 20);
        out.samplesToRead(&pos);
        QCOMPARE(out.fillTarget(), 30);
        // At 10 more per 16 calls, going from 30 to 200 takes 17 x 16 = 272 calls. The 480 made
        // here go well past that, so 200 is also shown to be the ceiling.
        for (int i = 0; i < 16 * 30; ++i)
            out.samplesToRead(&pos);
        QCOMPARE(out.fillTarget(), 200);
    }

    void clockFollowsPlayedAudio()
    {
        BassAudioOutput out;
        QVERIFY(out.createStream(44100, 2, 25.0f));
        out.resetBuffer();
        // 100000 frames of 8 bytes are the 800000 bytes in the sum below, whose result is cut to a
        // whole frame, not rounded.
        out.setSamplePosition(100000);
        quint32 pos = 0;
        out.samplesToRead(&pos);
        QCOMPARE(pos, 56u); // 25 x 800000 / (2 x 44100 x 4) = 56.69
        // One second queued and 400 ms played: the clock moves by 10 frames of 25 per second.
        std::vector<float> second(44100 * 2, 0.25f);
        out.streamPutData(second.data(), int(second.size() * sizeof(float)));
        QVERIFY(TL_NullDeviceAdvanceMs(400));
        out.samplesToRead(&pos);
        QCOMPARE(pos, 66u);
        // Played audio leaves the queue: 600 ms, or 211680 bytes, remain.
        QCOMPARE(out.dataAvailable(), quint32(44100 * 8 * 6 / 10));
        // Paused: the clock stands still.
        QVERIFY(out.pause());
        QVERIFY(TL_NullDeviceAdvanceMs(400));
        out.samplesToRead(&pos);
        QCOMPARE(pos, 66u);
        // Starved: it stops at what was queued.
        QVERIFY(out.play());
        // Only 600 ms were left, worth 15 frames, so the clock ends at 66.69 + 15 = 81.69 however
        // far the device runs on.
        QVERIFY(TL_NullDeviceAdvanceMs(2000));
        out.samplesToRead(&pos);
        QCOMPARE(pos, 81u);
        QCOMPARE(out.dataAvailable(), 0u);
    }

    void volumeAndMute()
    {
        BassAudioOutput out;
        out.setMainVolume(0.8); // without stream: ignored
        QCOMPARE(out.volume(), 0.5);
        QVERIFY(out.createStream(44100, 2, 25.0f));
        out.setMainVolume(0.25);
        // Starts outside the volume range, so a read that fills in nothing cannot pass for a
        // result. The value comes from the stream itself, not from what the output object
        // remembers.
        float v = -1;
        QVERIFY(BASS_ChannelGetAttribute(out.getBassStream(), BASS_ATTRIB_VOL, &v));
        QCOMPARE(v, 0.25f);
        out.setMainVolumeMute(true, true);
        BASS_ChannelGetAttribute(out.getBassStream(), BASS_ATTRIB_VOL, &v);
        QCOMPARE(v, 0.0f);
        // Unmuting has to bring back the 0.25 set earlier, so the mute must not replace the
        // remembered volume.
        out.setMainVolumeMute(false, false);
        BASS_ChannelGetAttribute(out.getBassStream(), BASS_ATTRIB_VOL, &v);
        QCOMPARE(v, 0.25f);
    }

    // Raw buffers of each sample format become signed 16-bit interleaved samples; what one plane
    // cannot carry is refused.
    void s16Converter_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QVector<qint16>>("expected"); // empty: no conversion set up
        // Takes the raw memory of a vector, so that rows of different sample types fit the one
        // byte column.
        auto bytes = [](const auto& values) {
            return QByteArray(reinterpret_cast<const char*>(values.data()), int(values.size() * sizeof(values[0])));
        };
        // The scale is 32768: 0.5 gives 16384, while 1.0 would give 32768, one more than fits, and
        // is held at 32767. The -1.0 fits exactly.
        QTest::newRow("float stereo, full scale clipped")
            << int(AV_SAMPLE_FMT_FLT) << 2 << bytes(std::vector<float> {0.5f, -0.5f, 1.0f, -1.0f, 2.0f, 0.0f})
            << QVector<qint16> {16384, -16384, 32767, -32768, 32767, 0};
        // The upper 16 bits are the result: 0x40000000 becomes 0x4000 = 16384 and 0x00010000
        // becomes 1.
        QTest::newRow("32-bit mono keeps the high bits")
            << int(AV_SAMPLE_FMT_S32) << 1
            << bytes(std::vector<int32_t> {0x40000000, std::numeric_limits<int32_t>::min(), 0x00010000})
            << QVector<qint16> {16384, -32768, 1};
        // (255 - 128) x 256 = 32512 and (0 - 128) x 256 = -32768.
        QTest::newRow("unsigned 8-bit mono is centred on 128")
            << int(AV_SAMPLE_FMT_U8) << 1 << bytes(std::vector<uint8_t> {128, 255, 0})
            << QVector<qint16> {0, 32512, -32768};
        QTest::newRow("double stereo") << int(AV_SAMPLE_FMT_DBL) << 2 << bytes(std::vector<double> {0.25, -0.25})
                                       << QVector<qint16> {8192, -8192};
        // With a single channel, planar and interleaved data have the same layout.
        QTest::newRow("16-bit planar mono passes unchanged")
            << int(AV_SAMPLE_FMT_S16P) << 1 << bytes(std::vector<int16_t> {1234, -4321})
            << QVector<qint16> {1234, -4321};
        QTest::newRow("planar float refused")
            << int(AV_SAMPLE_FMT_FLTP) << 1 << bytes(std::vector<float> {0.5f}) << QVector<qint16> {};
        QTest::newRow("planar of two channels refused")
            << int(AV_SAMPLE_FMT_S32P) << 2 << bytes(std::vector<int32_t> {1, 2}) << QVector<qint16> {};
        QTest::newRow("no channels refused")
            << int(AV_SAMPLE_FMT_FLT) << 0 << bytes(std::vector<float> {0.5f}) << QVector<qint16> {};
    }

    void s16Converter()
    {
        QFETCH(int, format);
        QFETCH(int, channels);
        QFETCH(QByteArray, input);
        QFETCH(QVector<qint16>, expected);
        CAudioS16Converter conv(AVSampleFormat(format), channels, 44100);
        // At least one element, so that rows expecting no output still have a sample to watch. The
        // fill value occurs in no expected result, so a write to it shows.
        QVector<qint16> out(std::max(1, expected.size()), qint16(0x5a5a));
        uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const auto* in = reinterpret_cast<const uint8_t*>(input.constData());
        if (expected.isEmpty()) {
            QVERIFY(!conv.isValid());
            QVERIFY(!conv.convert(in, 1, planes));
            QCOMPARE(out.at(0), qint16(0x5a5a)); // nothing written
            return;
        }
        QVERIFY(conv.isValid());
        // The count is in frames, not samples: 6 stereo values are 3 frames. The row without
        // channels has returned above; here it would divide by zero.
        const int count = expected.size() / channels;
        QVERIFY(conv.convert(in, count, planes));
        QCOMPARE(out, expected);
        // Bad calls are refused without writing.
        out.fill(qint16(0x5a5a));
        QVERIFY(!conv.convert(in, -1, planes));
        QVERIFY(!conv.convert(nullptr, count, planes));
        QVERIFY(!conv.convert(in, count, nullptr));
        QCOMPARE(out.at(0), qint16(0x5a5a));
    }

    void repeaterSteps()
    {
        PressAndHoldHelper helper;
        QSignalSpy clicked(&helper, &PressAndHoldHelper::sigClicked);
        // Repeats at 0.8, 1.0, 1.2, 1.4 s: none before the first delay, four by about 1.5 s
        // (later on a loaded machine). The mark is set before the press, so a repeat due before
        // 700 ms would fire ahead of it.
        {
            int atMark = -1;
            playerfix::TimerMark mark(700, [&] { atMark = clicked.count(); });
            helper.setMajorMinor(1, PressAndHoldHelper::kPressed);
            QVERIFY(mark.reached());
            QCOMPARE(atMark, 0);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(clicked.count() >= 4, qPrintable(QString("%1 repeats").arg(clicked.count())), 30000);
        // Read after the wait, which may have let more than four repeats through.
        const int repeats = clicked.count();
        helper.setMajorMinor(1, PressAndHoldHelper::kClicked);
        QCOMPARE(clicked.count(), repeats + 1); // the release clicks once more
        QCOMPARE(clicked.last().at(1).toInt(), 1);
        QVERIFY(!helper.isRepeating());

        // Released outside the button: no click, but no endless repeat either.
        clicked.clear();
        helper.setMajorMinor(-2, PressAndHoldHelper::kPressed);
        helper.setMajorMinor(-2, PressAndHoldHelper::kReleased);
        QVERIFY(!helper.isRepeating());
        {
            // A repeat still running would be due within 840 ms, ahead of the mark.
            int atMark = -1;
            playerfix::TimerMark mark(900, [&] { atMark = clicked.count(); });
            QVERIFY(mark.reached());
            QCOMPARE(atMark, 0);
        }

        // No press comes first: this call alone must click, and before it returns.
        helper.setMajorMinor(0, 0);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 0);
    }

    void shiftWindowCounts()
    {
        ShiftDialogUI dlg;
        QCOMPARE(dlg.displayText(), QString("0.00 sec"));
        QCOMPARE(dlg.size(), QSize(400, 212));
        QSignalSpy shifts(&dlg, &ShiftDialogUI::sigShiftClicked);
        // Each of these steps takes off 100 ms and the RR step adds 500. The signal carries the
        // new total, not the step.
        for (int i = 0; i < 5; ++i)
            dlg.onLeftClicked(false);
        dlg.onRRightClicked(false);
        QCOMPARE(shifts.count(), 6);
        const QList<int> expected {-100, -200, -300, -400, -500, 0};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(shifts.at(i).at(0).toInt(), expected[i]);
        // An untouched window shows 0.00 sec; a zero reached by clicking is written without
        // decimals.
        QCOMPARE(dlg.displayText(), QString("0 sec"));
        dlg.onRightClicked(false);
        QCOMPARE(dlg.displayText(), QString("0.1 sec"));
        dlg.onLLeftClicked(false);
        dlg.onLLeftClicked(false);
        QCOMPARE(dlg.displayText(), QString("-0.9 sec"));
        dlg.resetValue(1200);
        QCOMPARE(dlg.displayText(), QString("1.2 sec"));
        // Six clicks before and three since: resetValue changes the text without sending the
        // signal.
        QCOMPARE(shifts.count(), 9);
        QSignalSpy accepted(&dlg, &QDialog::accepted);
        dlg.onDlgDone(false);
        QCOMPARE(accepted.count(), 1);
    }
};

TL_QTEST_GUI_MAIN(TestPlayerParts)
#include "tst_playerparts.moc"
