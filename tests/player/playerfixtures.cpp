// SPDX-License-Identifier: GPL-3.0-or-later
#include "playerfixtures.h"

#include "conversion/cmpeg1writer.h"
#include "player/cframebuffer.h"
#include "player/playbackengine.h"

#include <QFile>
#include <QThread>
#include <QtTest>

extern "C" {
#include <libavutil/log.h>
}
#include <QtEndian>

#include <cmath>

namespace playerfix {

namespace {
// Picture n is stored in binary, one block per bit with bit 0 at the left, so twelve blocks tell 0
// to 4095 apart and picture 4096 would read as 0 again.
constexpr int kBits = 12;
constexpr int kBlock = 32;
} // namespace

bool makeStampedVideo(const QString& mpegPath, int frames, int fps)
{
    av_log_set_level(AV_LOG_ERROR);
    CMpeg1Writer writer;
    if (!writer.openMpeg1Encoder(mpegPath, kBits * kBlock, 2 * kBlock, 1, fps, 4000000))
        return false;
    bool ok = true;
    for (int n = 0; n < frames && ok; ++n) {
        AVFrame* pic = alloc_picture(AV_PIX_FMT_YUV420P, kBits * kBlock, 2 * kBlock);
        if (!pic)
            return false;
        for (int bit = 0; bit < kBits; ++bit) {
            // The two values are the black and white limits of video-range luma, far on either
            // side of the 128 that readStamp() compares with. Picture 5 (binary 101) gets 235 in
            // blocks 0 and 2 and 16 in the other ten.
            const uint8_t y = (n >> bit) & 1 ? 235 : 16;
            // Rows are addressed through linesize, which may be larger than the 384 visible
            // samples because of padding.
            for (int row = 0; row < 2 * kBlock; ++row)
                memset(pic->data[0] + row * pic->linesize[0] + bit * kBlock, y, kBlock);
        }
        pic->pts = n;
        ok = writer.encodeYUVData(pic);
        av_frame_free(&pic);
    }
    writer.closeEncoder();
    return ok;
}

int readStamp(const QVideoFrame& frame)
{
    // map() is not const, so a copy is mapped; copies of a QVideoFrame share the same picture
    // data.
    QVideoFrame f(frame);
    if (!f.isValid() || !f.map(QAbstractVideoBuffer::ReadOnly))
        return -1;
    int code = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        // Only the centre of each block is read, as lossy coding disturbs the edges between black
        // and white most. For bit 3 that is row 16, column 3 * 32 + 16 = 112.
        const uchar* p = f.bits(0) + (kBlock / 2) * f.bytesPerLine(0) + bit * kBlock + kBlock / 2;
        if (*p > 128)
            code |= 1 << bit;
    }
    f.unmap();
    return code;
}

bool makeWav(
    const QString& path, int rate, int channels, qint64 frames, const std::function<qint16(qint64, int)>& sample)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const quint32 dataBytes = quint32(frames * channels * 2);
    uchar h[44];
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte chunk head: 44 - 8 = 36 plus the data. One second of
    // 44100 Hz stereo has 176400 data bytes, so 176436 is stored here.
    qToLittleEndian<quint32>(36 + dataBytes, h + 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(quint16(channels), h + 22);
    qToLittleEndian<quint32>(quint32(rate), h + 24);
    qToLittleEndian<quint32>(quint32(rate * channels * 2), h + 28);
    qToLittleEndian<quint16>(quint16(channels * 2), h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, h + 40);
    f.write(reinterpret_cast<const char*>(h), 44);
    QByteArray chunk;
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            uchar b[2];
            qToLittleEndian<qint16>(sample(i, c), b);
            chunk.append(reinterpret_cast<const char*>(b), 2);
        }
        if (chunk.size() >= 65536) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
    return f.error() == QFile::NoError;
}

bool makeToneWav(const QString& path, int rate, double seconds, double fl, double fr, int amplitude)
{
    // Both channels start at phase 0. The amplitude must not exceed 32767, or the rounded value no
    // longer fits qint16.
    return makeWav(path, rate, 2, qint64(seconds * rate), [&](qint64 i, int c) {
        const double f = c == 0 ? fl : fr;
        return qint16(std::lround(amplitude * std::sin(2 * M_PI * f * double(i) / rate)));
    });
}

bool makeMusicWav(const QString& path, int rate, double seconds)
{
    // A - D - E - A, three notes each, the root loudest.
    static const double kChords[4][2][3] = {
        {{220.00, 329.63, 554.37}, {440.00, 659.26, 1108.73}},
        {{146.83, 293.66, 440.00}, {369.99, 587.33, 880.00}},
        {{164.81, 329.63, 493.88}, {415.30, 659.26, 987.77}},
        {{220.00, 277.18, 440.00}, {554.37, 659.26, 880.00}},
    };
    // The levels add up to 0.205; with the kick's 0.25 the left stays below 0.455, and with the
    // hi-hat's 0.15 the right stays below 0.355, so the conversion to 16 bits cannot overflow.
    static const double kLevels[3] = {0.12, 0.05, 0.035};
    const double fade = 0.02; // the chords overlap by 20 ms
    // The phase comes from the absolute time t, so a chord carries on without a jump when it is
    // still sounding past its bar. The mask repeats the four chords: bar 5 plays chord 1.
    auto chord = [&](int which, int c, double t) {
        double v = 0;
        for (int k = 0; k < 3; ++k)
            v += kLevels[k] * std::sin(2 * M_PI * kChords[which & 3][c][k] * t);
        return v;
    };
    return makeWav(path, rate, 2, qint64(seconds * rate), [&](qint64 i, int c) {
        const double t = double(i) / rate;
        const int bar = int(t);
        const double in = t - bar;
        double v = chord(bar, c, t);
        if (in < fade && bar > 0) {
            // The weight rises from 0 at the bar line through 0.5 at 10 ms to 1 at 20 ms, so the
            // change of chord makes no click. Bar 0 has no chord before it to fade from.
            const double w = 0.5 - 0.5 * std::cos(M_PI * in / fade);
            v = w * v + (1 - w) * chord(bar - 1, c, t);
        }
        if (c == 0) {
            // The kick: a sine falling from 120 to 50 Hz, fading over about 60 ms.
            const double b = std::fmod(t, kMusicHitSeconds);
            // This is the integral of the falling frequency 50 + 70 * exp(-b / 0.03). Multiplying
            // that frequency by b instead would give a wrong pitch while it falls.
            const double phase = 2 * M_PI * (50 * b + 70 * 0.03 * (1 - std::exp(-b / 0.03)));
            v += 0.25 * std::exp(-b / 0.06) * std::sin(phase) * std::min(1.0, b / 0.001);
        } else {
            // The hi-hat: noise fading over about 15 ms.
            const double b = std::fmod(t + kMusicHitSeconds / 2, kMusicHitSeconds);
            // The noise depends on the frame number alone, so the same arguments give the same
            // file on every run.
            const quint32 h = quint32(i) * 2654435761u ^ 0x9e3779b9u;
            // The shift leaves 24 bits, which the division and subtraction map to the range from
            // -1 up to just below 1.
            const double noise = double((h ^ (h >> 15)) * 2246822519u >> 8) / double(1u << 23) - 1.0;
            v += 0.15 * std::exp(-b / 0.015) * noise * std::min(1.0, b / 0.001);
        }
        return qint16(std::lround(32767 * v));
    });
}

TimerMark::TimerMark(int ms, std::function<void()> atMark)
    : m_atMark(std::move(atMark))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    // The lambda uses this mark; the connection ends with m_timer, a member, so it cannot fire
    // after the mark is gone.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        m_fired = true;
        if (m_atMark)
            m_atMark();
    });
    m_timer.start(ms);
}

bool TimerMark::reached()
{
    // The bound only ends a run whose event loop never got to the timer.
    return QTest::qWaitFor([this] { return m_fired; }, m_timer.interval() + 60000);
}

HeldOpen::HeldOpen()
{
    PlaybackEngine::setOpenGate([this](const QString& path) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered << path;
        // Waiting here would block the very thread that is to call release().
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            m_onEngineThread = true;
            m_cond.notify_all();
            return;
        }
        m_cond.notify_all();
        // The wait gives up the mutex, so the test can still call waitEntered(), entered() and
        // release(). Since m_released is never set back, opens that arrive after the release pass
        // straight through.
        m_cond.wait(lock, [this] { return m_released; });
    });
}

HeldOpen::~HeldOpen()
{
    release();
    PlaybackEngine::setOpenGate(nullptr);
}

bool HeldOpen::waitEntered(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Every arrival counts, including a repeated path and an open on the application's thread.
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_entered.size() >= count; });
}

QStringList HeldOpen::entered()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entered;
}

bool HeldOpen::openedOnEngineThread()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_onEngineThread;
}

void HeldOpen::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    // Held opens and waitEntered() share this condition variable, so all waiters are woken and
    // each checks its own condition.
    m_cond.notify_all();
}

} // namespace playerfix
