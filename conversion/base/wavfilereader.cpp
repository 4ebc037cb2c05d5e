#include "conversion/base/wavfilereader.h"

#include <QtEndian>

WavFileReader::WavFileReader(QObject* parent)
    : QObject(parent)
{
}

WavFileReader::~WavFileReader()
{
    closeAudio();
}

bool WavFileReader::openAudioFile(const QString& path)
{
    closeAudio();
    if (path.isEmpty())
        return false;
    m_file = new QFile(path);
    if (!m_file->open(QIODevice::ReadOnly)) {
        closeAudio();
        return false;
    }
    QByteArray fmt;
    if (m_file->seek(20))
        fmt = m_file->read(16);
    if (fmt.size() != 16 || !m_file->seek(44)) {
        closeAudio();
        return false;
    }
    const auto* p = reinterpret_cast<const uchar*>(fmt.constData());
    m_channels = qFromLittleEndian<quint16>(p + 2);
    m_sampleRate = int(qFromLittleEndian<quint32>(p + 4));
    m_bitsPerSample = qFromLittleEndian<quint16>(p + 14);
    m_dataOffset = 44;
    return true;
}

void WavFileReader::closeAudio()
{
    delete m_file;
    m_file = nullptr;
}

QByteArray WavFileReader::read(int count)
{
    return m_file && count > 0 ? m_file->read(count) : QByteArray();
}

QByteArray WavFileReader::readAll()
{
    return m_file ? m_file->readAll() : QByteArray();
}
