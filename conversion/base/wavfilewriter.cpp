// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/base/wavfilewriter.h"

#include "platform/wav/wavheader.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstring>

WavFileWriter::WavFileWriter(QObject* parent)
    : QObject(parent)
{ }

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
    m_file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!m_file) {
        m_errorText = QStringLiteral("Cannot open file %1 for writing: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        qWarning().noquote() << m_errorText;
        return false;
    }
    const tlwav::Format format {
        quint16(channels), quint32(sampleRate), quint16(bitsPerSample), tlwav::SampleFormat::Pcm};
    const tlwav::Header h = tlwav::makeHeader(format, tlwav::Sizes {});
    if (std::fwrite(h.data(), 1, h.size(), m_file) == h.size()) {
        m_path = path;
        return true;
    }
    m_errorText = QStringLiteral("Cannot write to file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    qWarning().noquote() << m_errorText;
    std::fclose(m_file);
    m_file = nullptr;
    return false;
}

bool WavFileWriter::pushData(const void* data, int count)
{
    if (!m_file || count < 0 || (count > 0 && !data))
        return false;
    if (count == 0)
        return true;
    if (std::fwrite(data, 1, size_t(count), m_file) == size_t(count))
        return true;
    m_failed = true;
    m_errorText
        = QStringLiteral("Cannot write to file %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
    qWarning().noquote() << m_errorText;
    return false;
}

bool WavFileWriter::closeFile()
{
    if (!m_file)
        return true;
    // A stream that lost data keeps its sizes unpatched: it is no WAV file to be trusted.
    if (m_failed) {
        std::fclose(m_file);
        m_file = nullptr;
        m_failed = false;
        return false;
    }
    // The size fields are 32 bits: a file past 4 GiB keeps the largest value they can hold.
    bool ok = std::fflush(m_file) == 0 && std::fseek(m_file, 0, SEEK_END) == 0;
    const long long length = ok ? std::ftell(m_file) : -1;
    ok = length >= 0 && tlwav::writeSizes(m_file, tlwav::sizesForFile(length));
    if (!ok)
        m_errorText = QStringLiteral("Cannot complete the header of %1: %2")
                          .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
    if (std::fclose(m_file) != 0 && ok) {
        m_errorText = QStringLiteral("Cannot close %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    m_file = nullptr;
    m_failed = false;
    if (!ok)
        qWarning().noquote() << m_errorText;
    return ok;
}
