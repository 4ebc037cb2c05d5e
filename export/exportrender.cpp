// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/exportrender.h"

#include "conversion/cmpeg1writer.h"
#include "conversion/base/wavfilewriter.h"
#include "export/exportformatbuilderworker.h"
#include "export/floattosignedint.h"
#include "player/cmediasource.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QVideoFrame>

#include <algorithm>
#include <memory>
#include <vector>

// Works through the song one play position at a time: at most one picture is encoded, then the
// audio is brought up to the same moment. The stream, the working files and the converter are set
// up in that order, and each early return releases what was made before it.
bool ExportRender::run(const Input& input, const Output& output, const std::atomic<bool>& cancel,
    const std::function<void(float)>& progress, Result* result, QString* why)
{
    why->clear();
    // Reset before the first return, so that a caller who reuses the object never finds the paths
    // of an earlier run in it.
    Result& r = *result;
    r = Result();
    int bits = 16;
    int rate = 44100;
    int channels = 2;
    CMediaSource* source = input.source;
    // The limits on channels and rate also bound the buffers below, which are sized from these two
    // values. A refusal here puts only the output path in *why.
    if (!source || !source->getAudioParams(&bits, &rate, &channels) || channels < 1 || channels > 8 || rate < 1
        || rate > 384000) {
        *why = output.path;
        return false;
    }
    // A push stream that only decodes: samples put in come out again through BASS_ChannelGetData
    // with the stream's effects applied, and nothing is heard.
    const HSTREAM stream = BASS_StreamCreate(
        DWORD(rate), DWORD(channels), BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    if (!stream) {
        *why = QStringLiteral("Cannot create BASS stream for export");
        return false;
    }
    // Set before the first samples are pushed, so that the effects cover the song from its start.
    if (input.equalizer)
        input.equalizer(stream);
    BASS_ChannelPlay(stream, FALSE);
    const unsigned end = input.end;
    const float timeFactor = input.timeFactor > 0.0f ? input.timeFactor : 1.0f;
    const float fps = input.fps > 0.0f ? input.fps : 25.0f;

    // Both names are claimed as empty files at once; a picture file that is still empty at the end
    // is removed again.
    r.videoPath = reserveTempFile(input.tempFolder, QStringLiteral("_tv.mpg"));
    r.audioPath = reserveTempFile(input.tempFolder, QStringLiteral("_ta.wav"));

    WavFileWriter wav;
    // The last argument is the bytes per second: 44100 Hz in stereo gives 44100 * 2 * 2 = 176400.
    if (r.videoPath.isEmpty() || r.audioPath.isEmpty()
        || !wav.createFile(r.audioPath, channels, 16, rate, rate * channels * 2)) {
        qDebug() << "Cannot open" << r.audioPath << "for writing";
        BASS_StreamFree(stream);
        // Also right when only one of the two files was made, since empty paths are skipped.
        removePair(r);
        *why = r.audioPath.isEmpty() || r.videoPath.isEmpty()
            ? QStringLiteral("Cannot create the working files of the export in %1").arg(input.tempFolder)
            : wav.errorText();
        return false;
    }
    FloatToSignedInt converter(channels, rate);
    if (!converter.isValid()) {
        // Without the converter the render would be noise; better no export at all.
        wav.closeFile();
        BASS_StreamFree(stream);
        removePair(r);
        *why = QStringLiteral("Cannot convert the audio for export");
        return false;
    }
    int fpsNum = 0;
    int fpsDen = 0;
    if (!source->getVideoFps(fpsNum, fpsDen))
        qDebug() << "Could not get video FPS";

    // Modes 1 and 2 can give pictures, modes 0 and 2 give audio.
    const int mode = source->mode();
    // Pictures are rendered only for a video file: an audio export of a video song needs no encoder.
    const bool videoOn = output.pictures && (mode == 1 || mode == 2) && !output.graphics && fpsNum > 0 && fpsDen > 0;
    const bool audioOn = mode == 0 || mode == 2;
    // Without rendered pictures each play position moves the audio on by one step. With them only
    // a picture that arrived does, so a skipped picture does not let the sound run ahead of the
    // video.
    const bool audioAdvances = mode == 0 || output.graphics || !videoOn;

    // One second of read-back; every request is bounded by it.
    const int bufferFrames = rate;
    std::vector<float> readBack(size_t(bufferFrames) * size_t(channels));
    // Twice the room 16-bit samples need, which is what FloatToSignedInt::convert fills when it
    // has to copy the 4-byte floats unchanged.
    std::vector<qint16> pcm(size_t(bufferFrames) * size_t(channels) * 2);
    std::unique_ptr<CMpeg1Writer> video;
    qint64 audioFramesWritten = 0;
    qint64 picturesWritten = 0;
    qint64 written = 0;
    qint64 pushed = 0;
    DWORD readSize = 0;
    int lastPercent = -1;
    QString failure; // a write or the video encoder failed: the run ends with it
    // Cancelling and failures are looked at once per play position, so a cancelled run still
    // completes the position it is in.
    for (unsigned m = 0; m < end && !cancel.load() && failure.isEmpty(); ++m) {
        if (videoOn) {
            // Maps the output position to a source picture: at 200 percent tempo timeFactor is
            // 0.5, so position 100 shows picture 200.
            const quint32 index = quint32(float(m) / timeFactor);
            QVideoFrame frame;
            // A picture that is not there yet gets ten tries with 30 ms between them. After that
            // the position is skipped and counts for neither stream.
            for (int attempt = 0; attempt < 10; ++attempt) {
                frame = source->getVideoFrameForPlay(index);
                if (frame.isValid())
                    break;
                QThread::msleep(30);
            }
            if (frame.isValid()) {
                // The encoder needs the picture size, which is known only once the first valid
                // frame has arrived.
                if (!video) {
                    video.reset(new CMpeg1Writer());
                    if (!video->openMpeg1Encoder(
                            r.videoPath, frame.width(), frame.height(), fpsDen, fpsNum, source->videoBitRate())) {
                        failure = video->errorText().isEmpty()
                            ? QStringLiteral("%1: the video encoder cannot be opened for %2x%3 pictures at %4/%5 per "
                                             "second")
                                  .arg(output.path)
                                  .arg(frame.width())
                                  .arg(frame.height())
                                  .arg(fpsNum)
                                  .arg(fpsDen)
                            : video->errorText();
                        break;
                    }
                }
                // Only a write failure ends the run; a picture that fails in another way still
                // counts as a step, and the audio moves on with it.
                if (!video->encodeVideoFrame(&frame) && video->writeFailed()) {
                    failure = video->errorText();
                    break;
                }
                ++written;
                ++picturesWritten;
            }
        }
        if (audioOn) {
            if (audioAdvances)
                ++written;
            // Taken from the running total rather than per step, so rounding never adds up. At
            // 44100 Hz and 24 positions per second the first step wants 1837 frames and the second
            // 3675 - 1837 = 1838.
            qint64 wanted = qint64(double(written) / double(fps) * double(rate)) - pushed;
            // What is cut off here is not lost: pushed stays behind, so the next position asks for
            // it again.
            wanted = std::min<qint64>(wanted, bufferFrames);
            if (wanted > 0) {
                float* data = nullptr;
                const int got = std::min(source->getAudioData(int(wanted), &data), int(wanted));
                if (got > 0 && data) {
                    // Bytes, at four per float sample.
                    readSize = DWORD(got) * DWORD(channels) * 4;
                    BASS_StreamPutData(stream, data, readSize);
                    pushed += got;
                }
            }
            // This r is a byte count and hides the Result above. readSize keeps the value of the
            // last push, so a position without new samples still reads what the stream has left;
            // before the first push nothing is read. BASS returns DWORD(-1) on an error.
            const DWORD r = readSize ? BASS_ChannelGetData(stream, readBack.data(), readSize) : 0;
            if (r != DWORD(-1) && r > 0) {
                const int frames = int(r / DWORD(channels * 4));
                void* out = pcm.data();
                converter.convert(readBack.data(), frames, &out);
                if (!wav.pushData(pcm.data(), frames * 2 * channels)) {
                    failure = wav.errorText();
                    break;
                }
                audioFramesWritten += frames;
            }
        }
        // Widened to 64 bits because m * 100 would overflow 32 bits in a very long song. The loop
        // does not run when end is 0, so the division is always defined.
        const int percent = int((quint64(m) * 100) / end);
        // Reported only when the whole percentage changes; 50 percent of the render becomes 0.4 of
        // the export.
        if (percent != lastPercent) {
            lastPercent = percent;
            progress(float(percent) * 0.8f / 100.0f);
        }
    }
    // Closing can fail as well, but an earlier failure is kept because it is the first cause.
    if (!wav.closeFile() && failure.isEmpty())
        failure = wav.errorText();
    // Must be closed before the size test and the removal of the index below, which work on the
    // finished files.
    if (video) {
        if (!video->closeEncoder() && failure.isEmpty())
            failure = video->errorText();
        video.reset();
    }
    BASS_StreamFree(stream);
    // What ffmpeg's file must hold, to within a picture.
    r.frameSeconds = 1.0 / double(fps);
    // Counted from the frames written, not from the planned end, so a song that ran short gives
    // its real length.
    r.audioSeconds = audioOn ? double(audioFramesWritten) / double(rate) : -1.0;
    if (videoOn) {
        // The length follows from the rate the writer may use in MPEG-1, not from the source's
        // own: 250 pictures at 25 per second are 10 seconds.
        const AVRational pictureRate = CMpeg1Writer::legalFrameRate(AVRational {fpsNum, fpsDen});
        r.videoRate = {pictureRate.num, pictureRate.den};
        r.videoSeconds = double(picturesWritten) * pictureRate.den / pictureRate.num;
    }
    // A failure in a cancelled run falls through to the cancel branch below, so no message is
    // given for it.
    if (!failure.isEmpty() && !cancel.load()) {
        removePair(r);
        *why = failure;
        return false;
    }
    // Only a video actually written stays; the mux step tests for it.
    if (QFileInfo(r.videoPath).size() == 0)
        QFile::remove(r.videoPath);
    // Dropping the four characters of ".mpg" gives the name of the index beside the pictures.
    QFile::remove(r.videoPath.left(r.videoPath.size() - 4) + QStringLiteral(".idx"));

    // *why stays empty here, which is how the caller tells a cancelled run from a failed one.
    if (cancel.load()) {
        removePair(r);
        return false;
    }
    return true;
}

// Can be called more than once for the same pair, as removing a file that is gone does nothing.
void ExportRender::removePair(const Result& result)
{
    if (!result.videoPath.isEmpty())
        QFile::remove(result.videoPath);
    if (result.videoPath.size() > 4)
        QFile::remove(result.videoPath.left(result.videoPath.size() - 4) + QStringLiteral(".idx"));
    if (!result.audioPath.isEmpty())
        QFile::remove(result.audioPath);
}

QString ExportRender::reserveTempFile(const QString& folder, const QString& suffix)
{
    if (folder.isEmpty())
        return QString();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = folder + QLatin1Char('/') + ExportFormatBuilderWorker::getHash(folder) + suffix;
        QFile f(name);
        // NewOnly fails when the file exists, so testing the name and claiming it are one step.
        // Other failures, such as a missing folder, use up the attempts and end in an empty
        // string.
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
    }
    return QString();
}
