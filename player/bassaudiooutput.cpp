// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/bassaudiooutput.h"

#include "base/cglobals.h"
#include "base/settingskeys.h"
#include "platform/bass/bass.h"

#include <QDebug>
#include <QSettings>

#include <algorithm>
#include <cmath>

// Keeps an audio-layer push stream filled with interleaved float frames and turns its progress
// into a play position. createStream() sets the rate, channels and fps that the later conversions
// need. After that the caller asks samplesToRead() how many frames to produce and queues them with
// streamPutData(). The position is the stream's played bytes plus m_basePosition, also in bytes,
// so the clock can be moved without touching the stream. m_target sets how much stays queued, and
// a zero m_stream means there is no stream.
BassAudioOutput::BassAudioOutput(QObject* parent)
    : QObject(parent)
{ }

BassAudioOutput::~BassAudioOutput()
{
    close();
}

namespace {

// A wrong audio-library version: logged, and init() fails; the caller tells the user.
bool versionError(const char* title, const char* library)
{
    qCritical().noquote()
        << title << ":"
        << QStringLiteral("An incorrect version of %1 was loaded (2.4 is required)").arg(QLatin1String(library));
    return false;
}

} // namespace

bool BassAudioOutput::init(int sampleRate)
{
    if (HIWORD(BASS_GetVersion()) != 0x0204)
        return versionError("BASSD Error", "BASS.DLL");
    if (HIWORD(BASS_FX_GetVersion()) != 0x0204)
        return versionError("BASS_FX Error", "BASS_FX.DLL");
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    const int device = storedDevice();
    const bool ok = BASS_Init(device, DWORD(sampleRate), 0, nullptr, nullptr);
    // Losses counted up to now become the baseline, so samplesToRead() reports only later ones.
    m_seenLosses = TL_GetOutputDeviceLosses();
    if (!ok) {
        // A second initialisation (the layer is already up) is harmless.
        if (BASS_ErrorGetCode() == BASS_ERROR_ALREADY)
            return true;
        qDebug() << "Can't initialize output";
        return false;
    }
    return true;
}

int BassAudioOutput::storedDevice()
{
    QSettings* settings = CGlobals::getInstance().settings;
    if (!settings || !settings->contains(SettingsKey::outputDevice))
        return -1;
    const int number = settings->value(SettingsKey::outputDevice).toInt();
    const QString name = settings->value(SettingsKey::outputDeviceName).toString();
    if (name.isEmpty())
        return number;
    BASS_DEVICEINFO info {};
    // Device 0 is the silent "no sound" device, so the search starts at 1 and ends at the first
    // number the layer rejects. Of several enabled devices with the same name, the first wins.
    for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n)
        if ((info.flags & BASS_DEVICE_ENABLED) && info.name && QString::fromUtf8(info.name) == name)
            return int(n);
    qWarning().noquote() << "The output device" << name << "is not there; using the default device";
    return -1;
}

// close() comes first, so a failed call leaves no old stream playing. m_basePosition restarts at
// 0, so setSamplePosition() has to follow this call. m_target carries over from the previous
// stream.
bool BassAudioOutput::createStream(int sampleRate, int channels, float fps)
{
    close();
    m_rate = sampleRate;
    m_channels = channels;
    m_fps = fps;
    m_basePosition = 0;
    if (sampleRate <= 0 || channels <= 0)
        return false;
    m_stream = BASS_StreamCreate(DWORD(sampleRate), DWORD(channels), BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    if (!m_stream)
        return false;
    return BASS_ChannelPlay(m_stream, FALSE);
}

void BassAudioOutput::streamPutData(const void* data, int bytes)
{
    if (m_stream && data && bytes > 0)
        BASS_StreamPutData(m_stream, data, DWORD(bytes));
}

void BassAudioOutput::setMainVolume(double volume)
{
    if (!m_stream)
        return;
    m_volume = volume;
    BASS_ChannelSetAttribute(m_stream, BASS_ATTRIB_VOL, float(volume));
}

// Silence needs both flags; any other combination restores m_volume, which muting leaves
// unchanged.
void BassAudioOutput::setMainVolumeMute(bool mute, bool confirm)
{
    if (!m_stream)
        return;
    BASS_ChannelSetAttribute(m_stream, BASS_ATTRIB_VOL, (mute && confirm) ? 0.0f : float(m_volume));
}

bool BassAudioOutput::play()
{
    return m_stream && BASS_ChannelPlay(m_stream, FALSE);
}

bool BassAudioOutput::pause()
{
    return m_stream && BASS_ChannelPause(m_stream);
}

// m_basePosition and m_channels survive, so playedSampleFrame() still answers with the base
// position after closing.
void BassAudioOutput::close()
{
    if (m_stream)
        BASS_StreamFree(m_stream);
    m_stream = 0;
    m_counter = 0;
}

quint32 BassAudioOutput::samplesToRead(quint32* position)
{
    if (!m_stream || m_channels <= 0 || m_rate <= 0 || m_fps <= 0)
        return 0;
    const quint32 losses = TL_GetOutputDeviceLosses();
    // Several losses between two calls give one signal, because only a changed count is noticed.
    if (losses != m_seenLosses) {
        m_seenLosses = losses;
        emit outputDeviceLost();
    }
    ++m_counter;
    // The target grows by 10 on every 16th call and stops at 200. From 20 that takes 18 steps, or
    // 288 calls, which spreads the refilling out after reduceFrameBuffer().
    if (m_counter % 16 == 0 && m_target <= 199)
        m_target += 10;
    // With 44100 Hz stereo, 25 fps, target 200 and no latency, the target is 352800 bytes. If
    // 96000 are queued, 256800 are missing, which is 32100 frames of 8 bytes. A queue above the
    // target gives a negative value and so 0 frames.
    const qint64 missing = qint64(targetBytes() - float(dataAvailable()));
    quint32 frames = missing > 0 ? quint32(quint64(missing) / quint64(m_channels * 4)) : 0;
    const QWORD played = BASS_ChannelGetPosition(m_stream, BASS_POS_BYTE);
    if (played != QWORD(-1) && position) {
        // The sum is taken unsigned before the conversion to float, so a wrapped base cancels out.
        // At 25 fps, 705600 bytes of 44100 Hz stereo are two seconds, frame 50.
        const float pos = m_fps * float(played + m_basePosition) / float(m_channels * m_rate * 4);
        *position = quint32(pos);
    }
    if (frames > quint32(kMaxFrames))
        frames = kMaxFrames;
    return frames;
}

// Divides by m_fps, so both callers first check that it is positive.
float BassAudioOutput::targetBytes() const
{
    // The target is what is queued ahead of the device: audio already handed to the device
    // (its latency) still counts as available but can no longer bridge a late tick.
    const float latencyBytes = float(TL_GetOutputLatency() * m_rate) * float(m_channels * 4);
    return float(qint64(m_target) * m_rate) / m_fps + latencyBytes;
}

// Unlike samplesToRead(), this advances neither m_counter nor m_target, so asking has no side
// effect.
quint32 BassAudioOutput::framesToFill() const
{
    if (!m_stream || m_channels <= 0 || m_rate <= 0 || m_fps <= 0)
        return 0;
    return quint32(std::min<qint64>(qint64(targetBytes()) / (m_channels * 4), kMaxFrames));
}

quint32 BassAudioOutput::framesToStart() const
{
    if (!m_stream || m_channels <= 0 || m_rate <= 0)
        return 0;
    // A negative latency counts as zero, so at least kStartSeconds is queued: about 26460 frames
    // at 44100 Hz.
    const double seconds = std::max(0.0, double(TL_GetOutputLatency())) + kStartSeconds;
    return quint32(std::min<qint64>(qint64(seconds * m_rate), kMaxFrames));
}

void BassAudioOutput::resetBuffer()
{
    if (m_stream)
        BASS_ChannelSetPosition(m_stream, 0, BASS_POS_RESET);
}

// Replaces the base instead of adding to it. Bytes the stream has already played still count on
// top.
void BassAudioOutput::setSamplePosition(quint64 sampleFrame)
{
    m_basePosition = sampleFrame * quint64(m_channels) * 4;
}

// With base 0, moving stereo by -1000 frames wraps to 2^64 - 8000; once 16000 bytes have played,
// the sum is 8000, frame 1000.
void BassAudioOutput::moveSamplePosition(qint64 frames)
{
    // Unsigned: the base may fall below zero while the played bytes keep the sum at or above it.
    m_basePosition += quint64(frames) * quint64(m_channels) * 4;
}

void BassAudioOutput::reduceFrameBuffer()
{
    m_target = kReducedTarget;
    m_counter = 0;
}

quint32 BassAudioOutput::dataAvailable() const
{
    if (!m_stream)
        return 0;
    const DWORD n = BASS_ChannelGetData(m_stream, nullptr, BASS_DATA_AVAILABLE);
    // The error value read as a byte count would look like a full queue and stop the feeding.
    return n == DWORD(-1) ? 0 : n;
}

void BassAudioOutput::checkIfPlay()
{
    // A paused stream is not "playing" either, so this call also ends a pause.
    if (m_stream && BASS_ChannelIsActive(m_stream) != BASS_ACTIVE_PLAYING)
        BASS_ChannelPlay(m_stream, FALSE);
}

bool BassAudioOutput::isPlaying() const
{
    if (!m_stream)
        return false;
    const DWORD state = BASS_ChannelIsActive(m_stream);
    // A stalled stream has only run out of data and resumes when more arrives, so it counts as
    // playing.
    return state == BASS_ACTIVE_PLAYING || state == BASS_ACTIVE_STALLED;
}

quint64 BassAudioOutput::playedSampleFrame() const
{
    if (!m_stream || m_channels <= 0)
        return m_channels > 0 ? m_basePosition / quint64(m_channels * 4) : 0;
    QWORD played = BASS_ChannelGetPosition(m_stream, BASS_POS_BYTE);
    if (played == QWORD(-1))
        played = 0;
    return (played + m_basePosition) / quint64(m_channels * 4);
}

quint64 BassAudioOutput::handedSampleFrame() const
{
    if (!m_stream || m_channels <= 0)
        return playedSampleFrame();
    const QWORD handed = BASS_ChannelGetPosition(m_stream, BASS_POS_BYTE | BASS_POS_DECODE);
    if (handed == QWORD(-1))
        return playedSampleFrame();
    return (handed + m_basePosition) / quint64(m_channels * 4);
}

QString BassAudioOutput::getDeviceNo(int device, int* defaultDevice)
{
    BASS_DEVICEINFO info {};
    if (device < 0 || !BASS_GetDeviceInfo(DWORD(device), &info) || !(info.flags & BASS_DEVICE_ENABLED) || !info.name)
        return QString();
    // Written only for the default device, so a loop over all numbers can share one variable.
    if ((info.flags & BASS_DEVICE_DEFAULT) && defaultDevice)
        *defaultDevice = device;
    return QString::fromUtf8(info.name);
}

void StallSyncProc(quint32 /*handle*/, quint32 /*channel*/, quint32 /*data*/, void* user)
{
    if (auto* out = static_cast<BassAudioOutput*>(user))
        emit out->stalled();
}

QString BassAudioDeviceList::deviceName(int device, int* defaultDevice) const
{
    return BassAudioOutput::getDeviceNo(device, defaultDevice);
}

bool BassAudioDeviceList::useDevice(int device) const
{
    // Before the output is up there is nothing to move: it opens the stored choice.
    if (TL_GetActiveDevice() < 0)
        return false;
    if (TL_SetOutputDevice(device))
        return true;
    qWarning().noquote() << "Cannot play on the output device" << BassAudioOutput::getDeviceNo(device, nullptr);
    return false;
}
