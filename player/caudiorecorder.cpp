// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/caudiorecorder.h"

#include "platform/wav/wavheader.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdint>

namespace {

// The system's default input device through the audio layer (the stand-in input when
// TUNELANCE_RECORD_WAV names a sound file).
class BassRecordingDevice : public RecordingDevice
{
public:
    bool init() override { return BASS_RecordInit(-1) != FALSE; }
    void free() override { BASS_RecordFree(); }
    HRECORD start(DWORD rate, DWORD channels, RECORDPROC* proc, void* user) override
    {
        // Flags 0 ask for 16-bit samples, which the 16 bits in writeHeader() must match.
        return BASS_RecordStart(rate, channels, 0, proc, user);
    }
    void stop(HRECORD handle) override { BASS_ChannelStop(handle); }
    DWORD state(HRECORD handle) override { return BASS_ChannelIsActive(handle); }
    void pause(HRECORD handle) override { BASS_ChannelPause(handle); }
    void resume(HRECORD handle) override { BASS_ChannelPlay(handle, FALSE); }
    DWORD level(HRECORD handle) override { return BASS_ChannelGetLevel(handle); }
};

bool writeHeader(FILE* f, int channels, uint32_t rate)
{
    // Both sizes stay 0 until the recording stops. Flushed at once, so the file is a valid
    // (empty) WAV from the start.
    const tlwav::Format format {uint16_t(channels), rate, 16, tlwav::SampleFormat::Pcm};
    const tlwav::Header h = tlwav::makeHeader(format, tlwav::Sizes {});
    return std::fwrite(h.data(), 1, h.size(), f) == h.size() && std::fflush(f) == 0;
}

// Sets the RIFF size (file length − 8) and the data size (file length − 44); sizes beyond the
// 32-bit fields are held at their largest value.
bool finishHeader(FILE* f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return false;
    const long length = std::ftell(f);
    // This also catches ftell's -1. A length of 176444 gives a RIFF size of 176436 and a data size
    // of 176400.
    if (length < long(tlwav::kHeaderBytes))
        return false;
    return tlwav::writeSizes(f, tlwav::sizesForFile(length));
}

} // namespace

CAudioRecorder::CAudioRecorder(const QString& fileName, std::unique_ptr<RecordingDevice> device)
    : QObject(nullptr)
    , m_device(device ? std::move(device) : std::make_unique<BassRecordingDevice>())
    , m_fileName(fileName)
{ }

CAudioRecorder::~CAudioRecorder()
{
    // The device would otherwise go on calling back into a destroyed recorder.
    StopRecord();
}

// Level 30 is 0 dB, the full 32768 is about 60.8 dB, and level 0 gives minus infinity.
float CAudioRecorder::levelToDb(int level)
{
    return float(20.0 * std::log10(double(level) / 30.0));
}

// Refused while a recording runs. Each failure undoes the steps before it, so the device is freed
// and m_handle stays 0.
bool CAudioRecorder::StartRecord(int channels, unsigned long sampleRate, double /*unused*/)
{
    if (m_handle != 0)
        return false;
    if (channels < 1 || channels > 8 || sampleRate == 0 || sampleRate > 384000)
        return false;
    if (!m_device->init())
        return false;
    // A file this start creates is removed again when the start fails, so no empty take is left.
    const bool existed = QFileInfo::exists(m_fileName);
    // A file that was there before is kept, though opening it with "wb" has already emptied it.
    auto discard = [&] {
        if (!existed)
            QFile::remove(m_fileName);
    };
    FILE* f = std::fopen(QFile::encodeName(m_fileName).constData(), "wb");
    if (!f || !writeHeader(f, channels, uint32_t(sampleRate))) {
        if (f) {
            std::fclose(f);
            discard();
        }
        m_device->free();
        return false;
    }
    {
        // m_file is set before the device starts, because the first block may arrive before
        // start() returns.
        QMutexLocker locker(&m_fileLock);
        m_file = f;
    }
    const HRECORD handle = m_device->start(DWORD(sampleRate), DWORD(channels), &BASSRecordWriterCallback, this);
    if (handle == 0) {
        {
            // Cleared under the lock before fclose(), so no callback can write to a closed file.
            QMutexLocker locker(&m_fileLock);
            m_file = nullptr;
        }
        std::fclose(f);
        discard();
        m_device->free();
        return false;
    }
    m_handle = handle;
    return true;
}

// Returning FALSE tells the audio layer to end the recording.
BOOL CAudioRecorder::BASSRecordWriterCallback(HRECORD handle, const void* buffer, DWORD length, void* user)
{
    if (!buffer || !user)
        return FALSE;
    return static_cast<CAudioRecorder*>(user)->writeBlock(handle, buffer, length) ? TRUE : FALSE;
}

// The lock covers only the write. The signal is sent after its release, so a directly connected
// slot may call GetUserData(), which takes the same lock. Without a file the block is dropped, but
// the levels are still sent.
bool CAudioRecorder::writeBlock(HRECORD handle, const void* buffer, DWORD length)
{
    {
        QMutexLocker locker(&m_fileLock);
        // m_handle stays set after a failed write, so StopRecord() is still needed to complete the
        // header and free the device.
        if (m_file && std::fwrite(buffer, 1, length, m_file) != length) {
            qWarning().noquote() << "[ CAudioRecorder ] Cannot write to" << m_fileName << "; the recording ends here";
            return false;
        }
    }
    const DWORD level = m_device->level(handle);
    emit currentRecordLevelDbChanged(levelToDb(LOWORD(level)), levelToDb(HIWORD(level)));
    return true;
}

void CAudioRecorder::Update(float a, float b)
{
    emit currentRecordLevelDbChanged(b, a);
}

// The device is stopped before the lock is taken, so a callback waiting for the lock can still
// finish. Clearing m_handle makes a second call, such as the destructor's, return false and do
// nothing.
bool CAudioRecorder::StopRecord()
{
    if (m_handle == 0)
        return false;
    m_device->stop(m_handle);
    m_device->free();
    m_handle = 0;
    QMutexLocker locker(&m_fileLock);
    if (m_file) {
        const bool finished = finishHeader(m_file);
        // The file is closed even when the header could not be completed. Either failure is only
        // logged, and the result stays true.
        if (std::fclose(m_file) != 0 || !finished)
            qWarning().noquote() << "[ CAudioRecorder ] Cannot complete the WAV header of" << m_fileName;
        m_file = nullptr;
    }
    return true;
}

// Works as a toggle. True means only that a recording exists; in any other state, such as stopped,
// nothing is changed.
bool CAudioRecorder::PauseRecord()
{
    if (m_handle == 0)
        return false;
    const DWORD state = m_device->state(m_handle);
    if (state == BASS_ACTIVE_STALLED || state == BASS_ACTIVE_PAUSED)
        m_device->resume(m_handle);
    else if (state == BASS_ACTIVE_PLAYING)
        m_device->pause(m_handle);
    return true;
}

// Does not close the file, so StopRecord() belongs before it: Windows refuses to remove a file
// that is still open this way.
void CAudioRecorder::Reset()
{
    if (!QFile::remove(m_fileName))
        qDebug() << "[ CAudioRecorder ] Failed to remove tmp file. Maybe its locked or not exists";
}

// The file pointer is a snapshot and must not be used once StopRecord() has closed the file.
CAudioRecorder::UserData CAudioRecorder::GetUserData()
{
    QMutexLocker locker(&m_fileLock);
    return {m_file, m_handle};
}
