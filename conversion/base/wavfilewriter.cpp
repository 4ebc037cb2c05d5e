#include "conversion/base/wavfilewriter.h"

#include <QDebug>
#include <QtEndian>

#include <cerrno>
#include <cstring>

namespace {

void putU16(unsigned char* p, quint16 v) { qToLittleEndian(v, p); }
void putU32(unsigned char* p, quint32 v) { qToLittleEndian(v, p); }

bool writeU32At(FILE* f, long offset, quint32 v)
{
    unsigned char b[4];
    putU32(b, v);
    return std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4 && std::fflush(f) == 0;
}

} // namespace

WavFileWriter::WavFileWriter(QObject* parent)
    : QObject(parent)
{
}

WavFileWriter::~WavFileWriter()
{
    // The owner is expected to call closeFile(); a stream still open here is only released,
    // so no descriptor leaks, but its sizes stay unpatched.
    if (m_file)
        std::fclose(m_file);
}

bool WavFileWriter::createFile(const QString& path, int channels, int bitsPerSample, int sampleRate, int byteRate)
{
    Q_UNUSED(byteRate)
    closeFile();
    m_file = std::fopen(path.toUtf8().constData(), "wb");
    if (!m_file) {
        m_errorText = QStringLiteral("Cannot open file %1 for writing: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        qWarning().noquote() << m_errorText;
        return false;
    }
    const int blockAlign = channels * (bitsPerSample / 8);
    unsigned char h[44];
    std::memcpy(h, "RIFF", 4);
    putU32(h + 4, 0);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    putU32(h + 16, 16);
    putU16(h + 20, 1);
    putU16(h + 22, quint16(channels));
    putU32(h + 24, quint32(sampleRate));
    putU32(h + 28, quint32(sampleRate) * quint32(blockAlign));
    putU16(h + 32, quint16(blockAlign));
    putU16(h + 34, quint16(bitsPerSample));
    std::memcpy(h + 36, "data", 4);
    putU32(h + 40, 0);
    return std::fwrite(h, 1, sizeof h, m_file) == sizeof h;
}

bool WavFileWriter::pushData(const void* data, int count)
{
    if (!m_file || count < 0 || (count > 0 && !data))
        return false;
    if (count == 0)
        return true;
    return std::fwrite(data, 1, size_t(count), m_file) == size_t(count);
}

void WavFileWriter::closeFile()
{
    if (!m_file)
        return;
    std::fflush(m_file);
    std::fseek(m_file, 0, SEEK_END);
    const long long length = std::ftell(m_file);
    // The size fields are 32 bits: a file past 4 GiB keeps the largest value they can hold.
    auto clamp = [](long long v) { return quint32(qBound(0LL, v, 0xFFFFFFFFLL)); };
    writeU32At(m_file, 4, clamp(length - 8));
    writeU32At(m_file, 40, clamp(length - 44));
    std::fclose(m_file);
    m_file = nullptr;
}
