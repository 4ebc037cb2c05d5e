// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/midi2mpg.h"

#include "conversion/base/wavfilewriter.h"
#include "platform/bass/bass.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>
#include <string>
#include <vector>

namespace {

constexpr DWORD kMidiRate = 44100;
// Bytes read per block: 64 seconds' worth of one byte per sample and channel (about 32 s of
// 16-bit stereo).
constexpr DWORD kBlockSeconds = 64;

} // namespace

Midi2Mpg::Midi2Mpg(QObject* parent)
    : QObject(parent)
{ }

QString Midi2Mpg::soundFontPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ChoriumRevA.SF2");
}

void Midi2Mpg::logError(int line) const
{
    qCritical().noquote() << QStringLiteral("!!! ERROR: %1:%2 convert:\"%3\"")
                                 .arg(QString::fromLatin1(__FILE__))
                                 .arg(line)
                                 .arg(m_errorText);
}

bool Midi2Mpg::convert(const QString& midiPath, QString& wavPath)
{
    m_errorText.clear();
    // The file system's own bytes for the name: wide text would reach the layer as UTF-8.
    const QByteArray path = QFile::encodeName(midiPath);
    const HSTREAM stream = BASS_MIDI_StreamCreateFile(FALSE, path.constData(), 0, 0, BASS_STREAM_DECODE, kMidiRate);
    if (!stream) {
        m_errorText = QStringLiteral("Can't open file: \"%1\"").arg(midiPath);
        logError(__LINE__);
        return false;
    }
    BASS_SetConfigPtr(BASS_CONFIG_MIDI_DEFFONT, soundFontPath().toLatin1().constData());

    BASS_CHANNELINFO info {};
    BASS_ChannelGetInfo(stream, &info);
    const int channels = int(info.chans);
    const int rate = int(kMidiRate);
    WavFileWriter* writer = new WavFileWriter(this);
    if (channels <= 0 || !writer->createFile(wavPath, channels, 16, rate, rate * channels * 2)) {
        m_errorText = channels <= 0 ? QStringLiteral("Cannot render %1: the MIDI stream has no channels").arg(midiPath)
                                    : writer->errorText();
        logError(__LINE__);
        BASS_StreamFree(stream);
        delete writer;
        return false;
    }
    const int bits = (info.flags & BASS_SAMPLE_8BITS) ? 8 : 16;
    QString details
        = QString::asprintf(" Audio %.1fKbps %dBits %dHz", double(rate) * channels * bits / 1024.0, bits, rate);
    if (channels == 1)
        details += QStringLiteral(" Mono");
    else if (channels > 1)
        details += QStringLiteral(" Stereo");
    emit sigDetailsReady(details);

    std::vector<char> buffer(size_t(kMidiRate) * size_t(channels) * kBlockSeconds);
    // The stream's length is the song's: its last note plus the release. A stream that ends
    // before it was cut short by a failure, not finished.
    const QWORD total = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
    QWORD done = 0;
    bool result = true;
    // A song that cannot fit on the disk is refused before hours of rendering.
    const QStorageInfo disk(QFileInfo(wavPath).absolutePath());
    if (total != QWORD(-1) && disk.isValid() && disk.bytesAvailable() >= 0 && total > QWORD(disk.bytesAvailable())) {
        m_errorText = QStringLiteral("Not enough free space in %1 to render %2: %3 MB free, %4 MB needed")
                          .arg(QFileInfo(wavPath).absolutePath(), midiPath)
                          .arg(disk.bytesAvailable() >> 20)
                          .arg(total >> 20);
        logError(__LINE__);
        result = false;
    }
    while (result) {
        if (QThread::currentThread()->isInterruptionRequested()) {
            m_errorText = QStringLiteral("Rendering %1 was cancelled").arg(midiPath);
            result = false;
            break;
        }
        const DWORD n = BASS_ChannelGetData(stream, buffer.data(), DWORD(buffer.size()));
        if (n == DWORD(-1)) {
            // Only the end of the stream completes the rendering; any other error cuts it short.
            const int code = BASS_ErrorGetCode();
            if (code != BASS_ERROR_ENDED) {
                m_errorText = QStringLiteral("Rendering %1 failed part way (error %2)").arg(midiPath).arg(code);
                logError(__LINE__);
                result = false;
            }
            break;
        }
        if (n == 0)
            break; // a decoding stream gives nothing more only at its end
        if (!writer->pushData(buffer.data(), int(n))) {
            m_errorText = writer->errorText();
            logError(__LINE__);
            result = false;
            break;
        }
        done += n;
        if (total != QWORD(-1) && total > 0)
            emit sigPercentDone(qMin(1.0f, float(done) / float(total)));
    }
    if (result && (total == QWORD(-1) || done != total)) {
        const double bytesPerSecond = double(rate) * channels * 2;
        m_errorText = total == QWORD(-1)
            ? QStringLiteral("Rendering %1 failed: the length of the MIDI stream is unknown").arg(midiPath)
            : QStringLiteral("Rendering %1 failed part way: %2 of %3 seconds were rendered")
                  .arg(midiPath)
                  .arg(double(done) / bytesPerSecond, 0, 'f', 2)
                  .arg(double(total) / bytesPerSecond, 0, 'f', 2);
        logError(__LINE__);
        result = false;
    }
    if (!writer->closeFile() && result) {
        m_errorText = writer->errorText();
        logError(__LINE__);
        result = false;
    }
    // A rendering that did not complete leaves no working audio behind.
    if (!result)
        QFile::remove(wavPath);
    delete writer;
    BASS_StreamFree(stream);
    return result;
}
