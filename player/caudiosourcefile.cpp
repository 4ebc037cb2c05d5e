// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/caudiosourcefile.h"

#include "kts/kts.h"
#include "player/caudiofltpconverter.h"

#include <QDebug>
#include <QFile>
#include <QtEndian>

#include <algorithm>

// Works as a pull chain: Process() asks the stretch engine for output, the engine calls back into
// ReadDataForPlayback() for input, and the bytes read there are converted to float planes.
// openAudioFile() has to succeed before createKtsStream(), which passes on the channel count and
// rate found in the header. Both ends share m_readPos, a byte position within the song that is
// negative while leading silence is still due.
void CAudioSourceFile::KtsDeleter::operator()(void* handle) const
{
    KtsDestroy(handle);
}

// The two buffers are left uninitialised: each call writes what it hands out first, and a page
// nothing has written to yet takes no memory (a tick asks for a small part of kMaxFrames).
CAudioSourceFile::CAudioSourceFile()
    : m_planeBuffer(new float[size_t(kMaxFrames) * 2])
    , m_outBuffer(new float[size_t(kMaxFrames) * 2])
{
    m_planes[0] = m_planeBuffer.get();
    m_planes[1] = m_planeBuffer.get() + kMaxFrames;
}

CAudioSourceFile::CAudioSourceFile(const TimeStretchSettings& settings)
    : CAudioSourceFile()
{
    m_stretch = settings;
}

CAudioSourceFile::~CAudioSourceFile() = default;

bool CAudioSourceFile::openAudioFile(const QString& path)
{
    m_channelsInverted = false;
    // An empty path returns before closeAudio(), so a file that is already open stays open.
    if (path.isEmpty())
        return false;
    closeAudio();
    m_file = std::make_unique<QFile>(path);
    uchar header[16];
    // Reads bytes 20 to 35 of a canonical WAV header: channels at 22, rate at 24 and bits per
    // sample at 34, all little-endian.
    bool ok = m_file->open(QIODevice::ReadOnly) && m_file->seek(20)
        && m_file->read(reinterpret_cast<char*>(header), 16) == 16;
    if (ok) {
        m_channels = qFromLittleEndian<quint16>(header + 2);
        m_rate = int(qFromLittleEndian<quint32>(header + 4));
        m_bits = qFromLittleEndian<quint16>(header + 14);
        m_dataOffset = kDataOffset;
        // The working file is 16-bit PCM with one or two channels; anything else cannot be fed.
        ok = m_channels >= 1 && m_channels <= 2 && m_bits == 16 && m_rate > 0;
    }
    if (!ok) {
        closeAudio();
        return false;
    }
    m_converter = std::make_unique<CAudioFLTPConverter>(AV_SAMPLE_FMT_S16, m_channels, m_rate);
    m_file->seek(m_dataOffset);
    m_readPos = 0;
    return true;
}

void CAudioSourceFile::closeAudio()
{
    // The engine goes before the file, because its callback reads through m_file.
    m_hKts.reset();
    m_file.reset();
    m_readPos = 0;
    m_shift = 0;
}

bool CAudioSourceFile::createKtsStream()
{
    m_hKts.reset();
    const int lambda = m_stretch.ehq ? kKtsLambda3 : kKtsLambdaPreview;
    m_hKts.reset(
        KtsCreate(lambda, kKtsQualityBest, m_channels, float(m_rate), &CAudioSourceFile::ReadDataForPlayback, this));
    if (!m_hKts) {
        qDebug() << "!! ERROR !!\n\n\tCould not create KTS instance\n\tCheck number of channels and sample rate!\n";
        return false;
    }
    return true;
}

long CAudioSourceFile::ReadDataForPlayback(float** planes, long frames, void* user)
{
    return user ? static_cast<CAudioSourceFile*>(user)->readDataForPlayback(planes, frames) : 0;
}

long CAudioSourceFile::readDataForPlayback(float** planes, long frames)
{
    if (!m_file || frames <= 0 || !planes)
        return 0;
    // Bytes for the request: 1024 stereo frames of 16 bits need 4096.
    const qint64 wanted = qint64(frames) * m_bits * m_channels / 8;
    if (wanted > 256 * 1024 * 1024)
        return 0;
    m_readBuffer.resize(0);
    bool wrapped = false;
    while (m_readBuffer.size() < wanted) {
        const qint64 missing = wanted - m_readBuffer.size();
        if (m_readPos < 0) {
            // Before the start of the song (negative shift): silence first.
            const qint64 zeros = std::min(missing, -m_readPos);
            m_readBuffer.append(QByteArray(int(zeros), '\0'));
            m_readPos += zeros;
            continue;
        }
        const QByteArray part = m_file->read(missing);
        m_readPos += part.size();
        m_readBuffer.append(part);
        if (part.size() < missing) {
            // The end of the song: looping, its start follows once per read.
            if (!m_looping || wrapped || nrAudioSamples() == 0)
                break;
            // One wrap per call keeps a song shorter than the request from looping here endlessly.
            // Since aseek() adds the shift, a negative shift brings its silence back on each pass.
            wrapped = true;
            aseek(0);
        }
    }
    // A short read is handed on as whole frames: 1000 bytes of 16-bit stereo make 250.
    const long got
        = m_readBuffer.size() == wanted ? frames : long(qint64(m_readBuffer.size()) * 8 / (m_channels * m_bits));
    if (got > 0 && m_converter && m_converter->convert(m_readBuffer, int(got), planes))
        return got;
    return 0;
}

void CAudioSourceFile::setTimeFactor(float factor)
{
    // Without a stream the factor is dropped, not remembered, so it has to be set after
    // createKtsStream().
    if (m_hKts)
        KtsSetProperty(kKtsPropertyTimeFactor, m_hKts.get(), factor);
}

void CAudioSourceFile::setPitchFactor(float factor)
{
    if (m_hKts)
        KtsSetProperty(kKtsPropertyPitchFactor, m_hKts.get(), factor);
}

int CAudioSourceFile::changeFP()
{
    return int(KtsSetProperty(kKtsPropertyFormantFactor, m_hKts.get(), m_stretch.appliedFormant()));
}

void CAudioSourceFile::setFormant(bool preserved, double factor)
{
    m_stretch.formantPreserved = preserved;
    m_stretch.formantFactor = factor;
}

void CAudioSourceFile::reset(bool clear)
{
    if (m_hKts)
        KtsReset(clear, m_hKts.get());
}

void CAudioSourceFile::setEHQMode(bool ehq)
{
    m_stretch.ehq = ehq;
    if (!m_hKts)
        return;
    // Time and pitch live only in the engine, so they are fetched before createKtsStream()
    // destroys it; the formant setting survives in m_stretch.
    const long double timeFactor = KtsGetProperty(kKtsPropertyTimeFactor, m_hKts.get());
    const long double pitchFactor = KtsGetProperty(kKtsPropertyPitchFactor, m_hKts.get());
    if (!createKtsStream())
        return;
    setTimeFactor(float(timeFactor));
    setPitchFactor(float(pitchFactor));
    changeFP();
}

int CAudioSourceFile::Process(float** out, int n)
{
    if (!m_hKts || n <= 0)
        return 0;
    // The plane and output buffers hold kMaxFrames per channel, so a larger request is cut down.
    n = std::min(n, kMaxFrames);
    const long got = KtsProcess(m_planes, n, m_hKts.get());
    if (got <= 0)
        return 0;
    const long frames = std::min<long>(got, n);
    if (m_channels == 2) {
        // The swap happens on finished output, so it takes effect at the next call without a seek
        // or engine reset. Mono ignores it.
        const float* l = m_planes[m_channelsInverted ? 1 : 0];
        const float* r = m_planes[m_channelsInverted ? 0 : 1];
        for (long i = 0; i < frames; ++i) {
            m_outBuffer[2 * i] = l[i];
            m_outBuffer[2 * i + 1] = r[i];
        }
    } else {
        std::copy(m_planes[0], m_planes[0] + frames, m_outBuffer.get());
    }
    *out = m_outBuffer.get();
    return int(frames);
}

void CAudioSourceFile::aseek(quint64 sampleFrame)
{
    if (!m_file)
        return;
    const qint64 bytesPerFrame = qint64(m_bits) * m_channels / 8;
    // The shift is added in frames before scaling: frame 0 with a shift of 4410 in 16-bit stereo
    // gives byte 17640.
    const qint64 pos = (qint64(sampleFrame) + m_shift) * bytesPerFrame;
    m_readPos = pos;
    const qint64 dataSize = std::max<qint64>(0, m_file->size() - m_dataOffset);
    // Only the file position is clamped to the data; m_readPos keeps the unclamped value, whose
    // negative part tells the reader how much silence to insert.
    m_file->seek(pos < 0 ? m_dataOffset : m_dataOffset + std::min(pos, dataSize));
}

void CAudioSourceFile::shiftAudio(qint64 shiftFrames, quint64 sampleFrame)
{
    // Stored first, because aseek() uses it to work out the new position.
    m_shift = shiftFrames;
    aseek(sampleFrame);
}

bool CAudioSourceFile::getAudioParams(int* bits, int* rate, int* channels) const
{
    if (!m_file)
        return false;
    if (bits)
        *bits = m_bits;
    if (rate)
        *rate = m_rate;
    if (channels)
        *channels = m_channels;
    return true;
}

quint64 CAudioSourceFile::nrAudioSamples() const
{
    if (!m_file || m_channels < 1)
        return 0;
    const qint64 dataSize = m_file->size() - m_dataOffset;
    // Two bytes per sample holds because openAudioFile() accepts only 16-bit files. A file with
    // nothing after the header counts as 0, which also stops the reader from looping.
    return dataSize > 0 ? quint64(dataSize) / quint64(m_channels * 2) : 0;
}
