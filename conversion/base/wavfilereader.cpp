// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/base/wavfilereader.h"

#include "platform/wav/wavheader.h"

// Opens a working audio file, checks its WAV header and then hands out the bytes that follow it.
// openAudioFile fills the public format fields and leaves the file positioned just after the
// header; read and readAll continue from that shared position and return nothing while no file is
// open. Closing drops the file but leaves the format fields as they were.
WavFileReader::WavFileReader(QObject* parent)
    : QObject(parent)
{ }

WavFileReader::~WavFileReader() = default;

bool WavFileReader::openAudioFile(const QString& path)
{
    closeAudio();
    if (path.isEmpty()) {
        m_errorText = QStringLiteral("No audio file given");
        return false;
    }
    // Held locally until the header passes, so a failed open leaves the reader closed.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        m_errorText = QStringLiteral("Cannot open %1: %2").arg(path, file->errorString());
        return false;
    }
    // A shorter file gives fewer bytes, and the parser is told the real count.
    const QByteArray head = file->read(qint64(tlwav::kHeaderBytes));
    tlwav::HeaderInfo info;
    const tlwav::ParseResult result
        = tlwav::parseHeader(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()), info);
    if (result != tlwav::ParseResult::Ok) {
        m_errorText = QStringLiteral("%1 is not a WAV file: %2").arg(path, QLatin1String(tlwav::describe(result)));
        return false;
    }
    m_channels = info.format.channels;
    m_sampleRate = int(info.format.sampleRate);
    m_bitsPerSample = info.format.bitsPerSample;
    m_dataOffset = int(tlwav::kHeaderBytes);
    m_file = std::move(file);
    m_errorText.clear();
    return true;
}

void WavFileReader::closeAudio()
{
    m_file.reset();
}

QByteArray WavFileReader::read(int count)
{
    return m_file && count > 0 ? m_file->read(count) : QByteArray();
}

QByteArray WavFileReader::readAll()
{
    return m_file ? m_file->readAll() : QByteArray();
}
