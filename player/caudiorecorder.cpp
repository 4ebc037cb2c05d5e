#include "player/caudiorecorder.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>

namespace {

const long kHeaderBytes = 44;

void putLe16(unsigned char* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void putLe32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

bool writeHeader(FILE* f, int channels, uint32_t rate)
{
    unsigned char h[kHeaderBytes] = {};
    std::memcpy(h, "RIFF", 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);
    putLe16(h + 20, 1);
    putLe16(h + 22, uint16_t(channels));
    putLe32(h + 24, rate);
    putLe32(h + 28, uint32_t(channels) * 2u * rate);
    putLe16(h + 32, uint16_t(channels * 2));
    putLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    // Both sizes stay 0 until the recording stops. Flushed at once, so the file is a valid
    // (empty) WAV from the start.
    return std::fwrite(h, 1, sizeof h, f) == sizeof h && std::fflush(f) == 0;
}

// Sets the RIFF size (file length − 8) and the data size (file length − 44); sizes beyond the
// 32-bit fields are held at their largest value.
void finishHeader(FILE* f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return;
    const long length = std::ftell(f);
    if (length < kHeaderBytes)
        return;
    const auto clamp32 = [](long v) { return uint32_t(std::min<long long>(v, 0xFFFFFFFFLL)); };
    unsigned char v[4];
    putLe32(v, clamp32(length - 8));
    if (std::fseek(f, 4, SEEK_SET) == 0)
        std::fwrite(v, 1, 4, f);
    putLe32(v, clamp32(length - kHeaderBytes));
    if (std::fseek(f, 40, SEEK_SET) == 0)
        std::fwrite(v, 1, 4, f);
}

} // namespace

CAudioRecorder::CAudioRecorder(const QString& fileName) : QObject(nullptr), m_fileName(fileName) {}

CAudioRecorder::~CAudioRecorder()
{
    // BASS would otherwise go on calling back into a destroyed recorder.
    StopRecord();
}

float CAudioRecorder::levelToDb(int level)
{
    return float(20.0 * std::log10(double(level) / 30.0));
}

bool CAudioRecorder::StartRecord(int channels, unsigned long sampleRate, double /*unused*/)
{
    if (m_handle != 0)
        return false;
    if (channels < 1 || channels > 8 || sampleRate == 0 || sampleRate > 384000)
        return false;
    if (!BASS_RecordInit(-1))
        return false;
    FILE* f = std::fopen(m_fileName.toUtf8().constData(), "wb");
    if (!f || !writeHeader(f, channels, uint32_t(sampleRate))) {
        if (f)
            std::fclose(f);
        BASS_RecordFree();
        return false;
    }
    {
        QMutexLocker locker(&m_fileLock);
        m_file = f;
    }
    const HRECORD handle = BASS_RecordStart(DWORD(sampleRate), DWORD(channels), 0, &BASSRecordWriterCallback, this);
    if (handle == 0) {
        {
            QMutexLocker locker(&m_fileLock);
            m_file = nullptr;
        }
        std::fclose(f);
        BASS_RecordFree();
        return false;
    }
    m_handle = handle;
    return true;
}

BOOL CAudioRecorder::BASSRecordWriterCallback(HRECORD handle, const void* buffer, DWORD length, void* user)
{
    if (!buffer || !user)
        return FALSE;
    return static_cast<CAudioRecorder*>(user)->writeBlock(handle, buffer, length) ? TRUE : FALSE;
}

bool CAudioRecorder::writeBlock(HRECORD handle, const void* buffer, DWORD length)
{
    {
        QMutexLocker locker(&m_fileLock);
        if (m_file)
            std::fwrite(buffer, 1, length, m_file);
    }
    const DWORD level = BASS_ChannelGetLevel(handle);
    emit currentRecordLevelDbChanged(levelToDb(LOWORD(level)), levelToDb(HIWORD(level)));
    return true;
}

void CAudioRecorder::Update(float a, float b)
{
    emit currentRecordLevelDbChanged(b, a);
}

bool CAudioRecorder::StopRecord()
{
    if (m_handle == 0)
        return false;
    BASS_ChannelStop(m_handle);
    BASS_RecordFree();
    m_handle = 0;
    QMutexLocker locker(&m_fileLock);
    if (m_file) {
        finishHeader(m_file);
        std::fclose(m_file);
        m_file = nullptr;
    }
    return true;
}

bool CAudioRecorder::PauseRecord()
{
    if (m_handle == 0)
        return false;
    const DWORD state = BASS_ChannelIsActive(m_handle);
    if (state == BASS_ACTIVE_STALLED || state == BASS_ACTIVE_PAUSED)
        BASS_ChannelPlay(m_handle, FALSE);
    else if (state == BASS_ACTIVE_PLAYING)
        BASS_ChannelPause(m_handle);
    return true;
}

void CAudioRecorder::Reset()
{
    if (!QFile::remove(m_fileName))
        qDebug() << "[ CAudioRecorder ] Failed to remove tmp file. Maybe its locked or not exists";
}

CAudioRecorder::UserData CAudioRecorder::GetUserData()
{
    QMutexLocker locker(&m_fileLock);
    return {m_file, m_handle};
}
