// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/playbackengine.h"

#include "base/cglobals.h"
#include "equalizer/eqsound.h"
#include "player/bassaudiooutput.h"
#include "player/caudiosourcefile.h"
#include "player/cframebuffer.h"
#include "player/cmediasource.h"
#include "player/waveformdata.h"
#include "platform/bass/bass.h"

#include <QDebug>
#include <QFile>
#include <QThread>
#include <QVideoFrame>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>

namespace {

PlaybackEngine::OpenGate& openGate()
{
    static PlaybackEngine::OpenGate gate;
    return gate;
}

std::mutex& openGateMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString indexPathOf(const QString& videoFilePath)
{
    return videoFilePath.left(videoFilePath.size() - 4) + QStringLiteral(".idx");
}

// Deletes a working pair that was never opened.
void removeUnopenedPair(const QString& audioFilePath, const QString& videoFilePath)
{
    if (!audioFilePath.isEmpty())
        QFile::remove(audioFilePath);
    if (!videoFilePath.isEmpty()) {
        QFile::remove(videoFilePath);
        QFile::remove(indexPathOf(videoFilePath));
    }
}

int roundHalfAway(double v)
{
    return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

} // namespace

PlaybackEngine::PlaybackEngine(QObject* parent)
    : QObject(parent)
    , m_pMediaSource(new CMediaSource())
    , m_decodeThread(new QThread())
    , m_audioOutput(new BassAudioOutput(this))
    , m_eqSound(std::make_unique<EqSound>())
{
    m_pMediaSource->moveToThread(m_decodeThread);
    connect(m_decodeThread, &QThread::started, m_pMediaSource, &CMediaSource::doWork);
    // The decode thread's last word, said on that thread once its work loop has returned:
    // stopWorkers takes the same lock after waiting for the thread, so everything the thread did
    // is ordered before the source is freed in a way the thread sanitizer sees too (it cannot see
    // inside QThread::wait).
    connect(
        m_decodeThread, &QThread::finished, m_decodeThread,
        [this] { std::lock_guard<std::mutex> lock(m_decodeEnd); }, Qt::DirectConnection);
    connect(m_pMediaSource, &CMediaSource::sigVideoFrameReady, this, &PlaybackEngine::videoFrameReady,
        Qt::QueuedConnection);
    m_decodeThread->start(QThread::InheritPriority);

    m_audioOutput->init(44100);

    m_ownTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_ownTimer, &QTimer::timeout, this, &PlaybackEngine::onOwnTick);
}

PlaybackEngine::~PlaybackEngine()
{
    shutdown();
}

void PlaybackEngine::setSelfClocked(bool on)
{
    m_selfClocked = on;
    if (!on)
        m_ownTimer.stop();
}

void PlaybackEngine::stopWorkers()
{
    discardOpen();
    m_ownTimer.stop();
    m_playing = false;
    closeMedia();
    if (m_memoryReturn.joinable())
        m_memoryReturn.join();
    if (m_pMediaSource) {
        m_pMediaSource->stopWork();
        m_decodeThread->quit();
        m_decodeThread->wait();
        std::lock_guard<std::mutex> lock(m_decodeEnd);
    }
    delete m_pMediaSource;
    m_pMediaSource = nullptr;
    delete m_decodeThread;
    m_decodeThread = nullptr;
    delete m_waveFormData;
    m_waveFormData = nullptr;
}

void PlaybackEngine::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    stopWorkers();
    closeAudioOutput();
    TL_Shutdown();
}

void PlaybackEngine::closeAudioOutput()
{
    m_audioOutput->close();
}

// Sample frames from 64-bit products and double divisions: exact for any song length.
quint64 PlaybackEngine::sourceFrame(quint32 p) const
{
    if (m_frameRate <= 0 || m_tempoFactor <= 0)
        return 0;
    return quint64(double(quint64(m_sampleRate) * p) / double(m_tempoFactor) / double(m_frameRate));
}

quint64 PlaybackEngine::streamFrame(quint32 p) const
{
    if (m_frameRate <= 0)
        return 0;
    return quint64(double(quint64(m_sampleRate) * p) / double(m_frameRate));
}

quint32 PlaybackEngine::positionOf(quint64 streamSampleFrame) const
{
    if (m_sampleRate <= 0)
        return 0;
    // A hair above the exact quotient, so a frame that lies exactly on a picture's start
    // (after rounding a rescaled frame) counts as that picture.
    const double p = double(streamSampleFrame) * double(m_frameRate) / double(m_sampleRate) + 1e-6;
    return quint32(std::min(p, double(0xFFFFFFFFu)));
}

quint64 PlaybackEngine::exactStreamFrame() const
{
    if (m_playing && m_pMediaSource && m_pMediaSource->mode() != CMediaSource::VideoOnly)
        return m_audioOutput->playedSampleFrame();
    return m_resumeFrame >= 0 ? quint64(m_resumeFrame) : streamFrame(m_playPosition);
}

bool PlaybackEngine::fp() const
{
    return m_fp;
}

TimeStretchSettings PlaybackEngine::stretchSettings() const
{
    TimeStretchSettings settings;
    settings.ehq = m_ehq;
    settings.formantPreserved = m_fp;
    settings.formantFactor = m_formantFactor;
    return settings;
}

void PlaybackEngine::setFormantFactor(double factor)
{
    m_formantFactor = factor;
    g_dFormantValue = factor;
    if (m_pMediaSource)
        m_pMediaSource->setFormant(m_fp, factor);
}

float PlaybackEngine::clampTempo(float tempo)
{
    if (!(tempo == tempo)) // NaN
        return 100.0f;
    return std::min(kMaxTempo, std::max(kMinTempo, tempo));
}

float PlaybackEngine::clampKey(float key)
{
    if (!(key == key))
        return 0.0f;
    return std::min(kMaxKey, std::max(-kMaxKey, key));
}

// --- opening and closing ----------------------------------------------------------------------

void PlaybackEngine::setOpenGate(OpenGate gate)
{
    std::lock_guard<std::mutex> lock(openGateMutex());
    openGate() = std::move(gate);
}

void PlaybackEngine::prepareOpen()
{
    // Stop what plays before the old song goes: no tick may run against a closed source.
    m_ownTimer.stop();
    m_playing = false;
    m_audioOutput->resetBuffer();
    m_resumeFrame = -1;
    m_shiftMs = 0;
    closeSong(false);
}

void PlaybackEngine::returnFreeMemoryLater()
{
    if (m_memoryReturn.joinable())
        m_memoryReturn.join();
    try {
        m_memoryReturn = std::thread(&CFrameBuffer::returnFreeMemory);
    } catch (const std::system_error&) {
        CFrameBuffer::returnFreeMemory(); // no thread to spare: here, then
    }
}

bool PlaybackEngine::openMediaFiles(const QString& audioFilePath, const QString& videoFilePath)
{
    if (m_exportRunning || !m_pMediaSource)
        return false;
    discardOpen();
    prepareOpen();
    qDebug() << "m_pMediaSource->openMediaFiles(" << audioFilePath << videoFilePath << ")";
    const bool opened = completeOpen(m_pMediaSource->openMediaFiles(audioFilePath, videoFilePath), audioFilePath,
        videoFilePath);
    returnFreeMemoryLater();
    return opened;
}

bool PlaybackEngine::beginOpen(const QString& audioFilePath, const QString& videoFilePath)
{
    if (m_exportRunning || !m_pMediaSource)
        return false;
    if (m_opening) {
        // The worker owns the source until it is done; the latest pair waits for it, and one
        // that waited before and is now superseded will never be opened.
        if (m_hasPendingOpen)
            removeUnopenedPair(m_pendingAudio, m_pendingVideo);
        m_hasPendingOpen = true;
        m_pendingAudio = audioFilePath;
        m_pendingVideo = videoFilePath;
        return true;
    }
    prepareOpen();
    startOpenWorker(audioFilePath, videoFilePath);
    return true;
}

void PlaybackEngine::startOpenWorker(const QString& audioFilePath, const QString& videoFilePath)
{
    m_opening = true;
    m_openingAudio = audioFilePath;
    m_openingVideo = videoFilePath;
    m_openWorkerResult = false;
    const quint64 id = ++m_openId;
    CMediaSource* source = m_pMediaSource;
    // Reading the pair's headers and making the time-stretcher take long enough to be felt in the
    // window: they run here, and the engine's thread hears of the end by a queued call. Nothing
    // else touches the source meanwhile (the decode thread has no command since closeMedia).
    m_openWorker = std::thread([this, source, audioFilePath, videoFilePath, id] {
        OpenGate gate;
        {
            std::lock_guard<std::mutex> lock(openGateMutex());
            gate = openGate();
        }
        if (gate)
            gate(audioFilePath);
        qDebug() << "m_pMediaSource->openMediaFiles(" << audioFilePath << videoFilePath << ")";
        m_openWorkerResult = source->openMediaFiles(audioFilePath, videoFilePath);
        // By name: the call carries only a copy of the number (no functor shared between threads).
        QMetaObject::invokeMethod(this, "onOpenWorkerDone", Qt::QueuedConnection, Q_ARG(quint64, id));
    });
}

bool PlaybackEngine::joinOpenWorker()
{
    if (m_openWorker.joinable())
        m_openWorker.join();
    m_opening = false;
    // Whatever report of this worker is still queued is stale from now on.
    ++m_openId;
    return m_openWorkerResult;
}

void PlaybackEngine::dropOpenedPair()
{
    // The source may hold the superseded pair: it closes, and its files go with it.
    m_audioPath = m_openingAudio;
    m_videoPath = m_openingVideo;
    m_indexPath = m_openingVideo.isEmpty() ? QString() : indexPathOf(m_openingVideo);
    closeMedia();
    m_openingAudio.clear();
    m_openingVideo.clear();
}

void PlaybackEngine::discardOpen()
{
    if (!m_opening)
        return;
    joinOpenWorker();
    dropOpenedPair();
    if (m_hasPendingOpen)
        removeUnopenedPair(m_pendingAudio, m_pendingVideo);
    m_hasPendingOpen = false;
}

void PlaybackEngine::onOpenWorkerDone(quint64 id)
{
    if (!m_opening || id != m_openId)
        return; // completed (finishOpen) or discarded meanwhile
    const bool ok = joinOpenWorker();
    if (m_hasPendingOpen) {
        // Superseded while it ran: the latest pair is opened instead, and only it reports.
        dropOpenedPair();
        m_hasPendingOpen = false;
        startOpenWorker(m_pendingAudio, m_pendingVideo);
        return;
    }
    const QString audio = m_openingAudio;
    const QString video = m_openingVideo;
    emit opened(completeOpen(ok, audio, video));
    returnFreeMemoryLater();
}

void PlaybackEngine::finishOpen()
{
    if (!m_opening)
        return;
    const bool ok = joinOpenWorker();
    QString audio = m_openingAudio;
    QString video = m_openingVideo;
    bool result = ok;
    if (m_hasPendingOpen) {
        dropOpenedPair();
        m_hasPendingOpen = false;
        audio = m_pendingAudio;
        video = m_pendingVideo;
        result = m_pMediaSource->openMediaFiles(audio, video);
    }
    emit opened(completeOpen(result, audio, video));
    returnFreeMemoryLater();
}

bool PlaybackEngine::completeOpen(bool opened, const QString& audioFilePath, const QString& videoFilePath)
{
    m_openingAudio.clear();
    m_openingVideo.clear();
    if (!opened) {
        m_songLength = m_songEnd = m_playPosition = 0;
        return false;
    }
    m_audioPath = audioFilePath;
    m_videoPath = videoFilePath;
    m_indexPath = m_pMediaSource->indexFilePath();
    const CMediaSource::Mode mode = m_pMediaSource->mode();
    if (mode == CMediaSource::VideoOnly || mode == CMediaSource::VideoAndAudio) {
        m_songLength = m_pMediaSource->nrVideoFrames() - 1;
        m_frameRate = m_pMediaSource->getVideoFps();
    }
    if (mode == CMediaSource::AudioOnly || mode == CMediaSource::VideoAndAudio) {
        int bits = 0;
        m_pMediaSource->getAudioParams(&bits, &m_sampleRate, &m_channels);
        if (mode == CMediaSource::AudioOnly) {
            const quint64 frames = m_pMediaSource->nrAudioSamples() * 25 / quint64(std::max(1, m_sampleRate));
            m_songLength = quint32(std::min<quint64>(frames, 0xFFFFFFFFu));
            m_frameRate = 25.0f;
        }
        m_audioOutput->createStream(m_sampleRate, m_channels, m_frameRate);
    }
    m_songEnd = m_songLength;
    m_tempoFactor = 1.0f;
    m_cut = Cut {};
    m_wrapFrame = 0;
    applyLooping();
    m_key = 0.0f;
    // The formant factor belongs to the key, which is 0 again.
    setFormantFactor(1.0);
    m_pMediaSource->changeFP();
    return true;
}

void PlaybackEngine::closeMedia()
{
    closeSong(true);
}

void PlaybackEngine::closeSong(bool returnMemory)
{
    qDebug() << "PlaybackEngine::closeMedia()";
    discardOpen();
    if (!m_pMediaSource)
        return;
    const QString indexPath = m_pMediaSource->indexFilePath();
    if (returnMemory)
        m_pMediaSource->closeMedia();
    else
        m_pMediaSource->releaseMedia();
    m_channelsSwapped = false;
    for (const QString& path : {m_audioPath, m_videoPath, indexPath.isEmpty() ? m_indexPath : indexPath}) {
        if (!path.isEmpty())
            QFile::remove(path);
    }
    m_audioPath.clear();
    m_videoPath.clear();
    m_indexPath.clear();
}

// --- waveform ---------------------------------------------------------------------------------

void PlaybackEngine::dropWaveForm()
{
    delete m_waveFormData;
    m_waveFormData = nullptr;
}

void PlaybackEngine::startWaveForm(const QString& audioFilePath)
{
    delete m_waveFormData;
    m_waveFormData = new WaveFormData(audioFilePath);
    // The job reports on this thread; connected before it starts, so no report can be missed.
    connect(m_waveFormData, &WaveFormData::sigWaveFormsReady, this, &PlaybackEngine::onWaveFormJobReady);
    m_waveFormData->start();
}

void PlaybackEngine::onWaveFormJobReady()
{
    if (sender() && sender() != m_waveFormData)
        return; // a job that has been replaced meanwhile
    emit waveFormsReady();
}

// --- export hooks -----------------------------------------------------------------------------

bool PlaybackEngine::onStartExport()
{
    finishOpen();
    // The export becomes the media source's only user: no tick, no seek, no edit meanwhile.
    m_ownTimer.stop();
    const bool wasPlaying = m_playing;
    if (m_playing) {
        m_audioOutput->pause();
        m_playing = false;
    }
    m_exportRunning = true;
    m_exportPosition = m_playPosition;
    m_cut = Cut {};
    m_wrapFrame = 0;
    applyLooping();
    disconnect(m_pMediaSource, &CMediaSource::sigVideoFrameReady, this, &PlaybackEngine::videoFrameReady);
    m_pMediaSource->deleteOldPlayCommands();
    const CMediaSource::Mode mode = m_pMediaSource->mode();
    if (mode == CMediaSource::VideoOnly || mode == CMediaSource::VideoAndAudio)
        m_pMediaSource->vseek(0);
    if (mode == CMediaSource::AudioOnly || mode == CMediaSource::VideoAndAudio) {
        m_pMediaSource->aseek(0);
        m_pMediaSource->ktsReset();
    }
    return wasPlaying;
}

void PlaybackEngine::onEndExport()
{
    if (!m_exportRunning)
        return;
    m_exportRunning = false;
    applyLooping();
    connect(m_pMediaSource, &CMediaSource::sigVideoFrameReady, this, &PlaybackEngine::videoFrameReady,
        Qt::QueuedConnection);
}

void PlaybackEngine::getPlayContext(unsigned& end, float& tempoFactor, float& frameRate) const
{
    end = m_songEnd;
    tempoFactor = m_tempoFactor;
    frameRate = m_frameRate;
}

// --- the playback tick ------------------------------------------------------------------------

PlaybackEngine::TickResult PlaybackEngine::tick(const PictureSink& show)
{
    TickResult result;
    // The tick belongs to playback: nothing runs between a stop or pause and the next play,
    // and nothing while an export uses the media source.
    if (!m_playing || m_exportRunning || !m_pMediaSource)
        return result;
    result.ran = true;
    const CMediaSource::Mode mode = m_pMediaSource->mode();
    settleWrap();
    if (m_playPosition >= m_songEnd) {
        result.atEnd = true;
        return result;
    }
    const quint32 before = m_playPosition;
    quint32 wanted = 0;
    if (mode == CMediaSource::AudioOnly || mode == CMediaSource::VideoAndAudio) {
        // The clock first, so the picture shown is the one of the sound being heard now
        // rather than of the previous tick.
        wanted = m_audioOutput->samplesToRead(&m_playPosition);
    } else if (mode == CMediaSource::VideoOnly) {
        // No audio clock: the position follows the time elapsed since play.
        m_playPosition = m_playClockStart + quint32(double(m_playClock.elapsed()) * m_frameRate / 1000.0);
        m_playPosition = std::min(m_playPosition, m_songEnd);
    }
    if (mode == CMediaSource::VideoOnly || mode == CMediaSource::VideoAndAudio) {
        // The picture of the sound heard now: from the exact sample position where there is
        // one (the play position is rounded down to a whole frame of the timeline).
        quint32 picture = quint32(float(m_playPosition) / m_tempoFactor);
        if (mode == CMediaSource::VideoAndAudio && m_sampleRate > 0) {
            // The picture stays up until the next tick, one frame period later, while the sound goes
            // on: the one that fits the middle of that time (half a period ahead of what is heard,
            // to the nearest picture) keeps the picture as often ahead of the sound as behind it,
            // and never more than a period away.
            const double exact = double(m_audioOutput->playedSampleFrame()) * m_frameRate / m_sampleRate;
            const double centred = (exact + 0.5) / double(m_tempoFactor) + 0.5;
            picture = quint32(std::min(std::floor(centred), double(m_songLength)));
        }
        QVideoFrame frame = m_pMediaSource->getVideoFrameForPlay(picture);
        result.gotPicture = frame.isValid();
        if (show)
            show(frame);
    }
    if ((mode == CMediaSource::AudioOnly || mode == CMediaSource::VideoAndAudio) && wanted > 0 && !feedAudio())
        m_playPosition = m_songEnd;
    if (m_playPosition != before)
        emit positionChanged(m_playPosition);
    return result;
}

void PlaybackEngine::onOwnTick()
{
    const TickResult result = tick();
    if (!result.atEnd)
        return;
    if (m_loop) {
        stop();
        play();
    } else {
        stop();
        emit finished();
    }
}

void PlaybackEngine::applyLive(bool clearEngine, double ratio)
{
    // Where the old sound stops: after what the device took of it (what the device holds plays
    // out). The edit itself may have taken a while (a new stretcher), during which the old sound
    // played on, so this is read now, and once more when the output is emptied.
    const auto onNewTimeline = [ratio](quint64 frame) {
        return ratio == 1.0 ? frame : quint64(std::llround(double(frame) * ratio));
    };
    const quint64 firstHeard = m_audioOutput->handedSampleFrame();
    const quint64 firstFrame = onNewTimeline(firstHeard);
    // The stretcher overlap-adds frames about 0.1 s long and fades after a reset: started at the
    // frame heard, the old settings' frames would sound on for that long. It starts over a
    // settle length earlier instead and what it makes of the lead-in is discarded. That is done
    // while the old sound still plays, so the output never waits for it.
    const quint64 settle
        = std::min<quint64>(firstFrame, KtsProcessing::settleFrames(m_ehq, m_sampleRate, m_key));
    m_wrapFrame = 0;
    m_cut = Cut {};
    m_pMediaSource->aseek(quint64(std::llround(double(firstFrame - settle) / double(m_tempoFactor))));
    m_pMediaSource->ktsReset(clearEngine);
    const auto discard = [this](quint64 frames) {
        for (quint64 left = frames; left > 0;) {
            const int got = m_pMediaSource->getAudioData(int(std::min<quint64>(left, 1u << 14)), &m_audioData);
            if (got <= 0)
                return; // the song ends here: nothing is left to play
            left -= std::min<quint64>(left, quint64(got));
        }
    };
    discard(settle);
    // The first frames of the new sound are made before the output is emptied too: the device
    // never finds it empty.
    m_audioOutput->reduceFrameBuffer();
    const quint64 chunk = m_audioOutput->framesToFill();
    m_firstFrames.clear();
    for (quint64 left = chunk; left > 0;) {
        const int got = m_pMediaSource->getAudioData(int(std::min<quint64>(left, 1u << 14)), &m_audioData);
        if (got <= 0)
            break;
        m_firstFrames.insert(m_firstFrames.end(), m_audioData, m_audioData + size_t(got) * size_t(m_channels));
        left -= std::min<quint64>(left, quint64(got));
    }
    const quint64 made = m_channels > 0 ? m_firstFrames.size() / size_t(m_channels) : 0;
    // What is queued in the output was made with the old settings and lies ahead of what is
    // heard: it is dropped, and the sound goes on with the new settings from where the device
    // stopped taking the old one (what it took meanwhile is skipped in the new sound).
    // The first frames fade over from the old sound queued for the same musical point: no click
    // at the seam. They are worked out before the output is emptied: worked out between emptying
    // and filling it, a device rendering meanwhile found it empty (a hole of a whole render, 50 ms
    // through a sound server on a busy machine). A render while they are worked out takes more
    // of the old sound: they are worked out again from there, ten times at most (else that much
    // would sound twice).
    m_resumeFrame = -1;
    m_spliceBefore = m_splice;
    quint64 heardFrame = std::max(firstHeard, m_audioOutput->handedSampleFrame());
    quint64 streamSampleFrame = 0;
    quint64 skip = 0;
    const float* data = nullptr;
    for (int attempt = 1;; ++attempt) {
        streamSampleFrame = std::max(firstFrame, onNewTimeline(heardFrame));
        skip = streamSampleFrame - firstFrame;
        m_splice.restartFrom(heardFrame, streamSampleFrame);
        if (skip < made)
            data = m_splice.prepare(m_firstFrames.data() + skip * quint64(m_channels), int(made - skip));
        const quint64 now = std::max(firstHeard, m_audioOutput->handedSampleFrame());
        if (now == heardFrame || attempt == 10)
            break;
        m_splice = m_spliceBefore;
        heardFrame = now;
    }
    m_audioOutput->resetBuffer();
    m_audioOutput->setSamplePosition(streamSampleFrame);
    if (skip < made) {
        const int n = int(made - skip);
        m_audioOutput->streamPutData(data, n * m_channels * 4);
        m_splice.handedOut(data, n);
    } else {
        discard(skip - made);
    }
    m_playPosition = std::min(positionOf(streamSampleFrame), m_songEnd);
    feedAudio();
    m_audioOutput->checkIfPlay();
}

bool PlaybackEngine::feedAudio(quint32* wantedOut)
{
    quint32 position = m_playPosition;
    const quint32 wanted = m_audioOutput->samplesToRead(&position);
    if (wantedOut)
        *wantedOut = wanted;
    return pushAudio(wanted);
}

void PlaybackEngine::primeAudio()
{
    const quint32 frameBytes = quint32(m_channels > 0 ? m_channels : 1) * 4u;
    const quint32 queued = m_audioOutput->dataAvailable() / frameBytes;
    const quint32 start = m_audioOutput->framesToStart();
    if (start > queued)
        pushAudio(start - queued);
}

bool PlaybackEngine::pushAudio(quint32 wanted)
{
    if (wanted == 0)
        return true;
    const int got = m_pMediaSource->getAudioData(int(wanted), &m_audioData);
    if (got > 0) {
        const quint64 from = m_splice.nextFrame();
        const float* data = m_splice.prepare(m_audioData, got);
        m_audioOutput->streamPutData(data, got * m_channels * 4);
        m_splice.handedOut(data, got);
        // With the loop on, the song's start follows its end in what the source reads: the
        // frames from the song's end on are its next pass.
        if (m_loop && m_wrapFrame == 0 && m_pMediaSource->mode() == CMediaSource::AudioOnly) {
            const quint64 end = songEndFrame();
            if (end > 0 && from + quint64(got) > end)
                m_wrapFrame = end;
        }
        return true;
    }
    return m_audioOutput->dataAvailable() > 0;
}

quint64 PlaybackEngine::songEndFrame() const
{
    if (!m_pMediaSource || m_pMediaSource->mode() != CMediaSource::AudioOnly)
        return 0;
    return quint64(std::llround(double(m_pMediaSource->nrAudioSamples()) * double(m_tempoFactor)));
}

void PlaybackEngine::applyLooping()
{
    // Songs with pictures start their next pass through stop and play, which seeks the pictures.
    if (m_pMediaSource)
        m_pMediaSource->setLooping(m_loop && !m_exportRunning && m_pMediaSource->mode() == CMediaSource::AudioOnly);
}

void PlaybackEngine::settleWrap()
{
    if (m_wrapFrame == 0)
        return;
    const quint64 heard = m_audioOutput->playedSampleFrame();
    if (heard < m_wrapFrame)
        return;
    m_audioOutput->moveSamplePosition(-qint64(m_wrapFrame));
    m_splice.rebase(m_wrapFrame);
    m_playPosition = std::min(positionOf(heard - m_wrapFrame), m_songEnd);
    m_wrapFrame = 0;
}

void PlaybackEngine::setLoop(bool loop)
{
    m_loop = loop;
    applyLooping();
    settleWrap();
    // A next pass fed already and not heard yet is not played.
    if (!loop && m_wrapFrame != 0 && isLive())
        applyLive(false);
}

void PlaybackEngine::fadeOutHere()
{
    settleWrap();
    // The fade starts after what the device took already: that plays out first.
    const quint64 heard = m_audioOutput->handedSampleFrame();
    m_audioOutput->reduceFrameBuffer();
    m_audioOutput->resetBuffer();
    m_audioOutput->setSamplePosition(heard);
    const int n = m_splice.fadeOut(heard, m_fadeOut);
    if (n > 0)
        m_audioOutput->streamPutData(m_fadeOut.data(), n * m_channels * 4);
    m_cut = Cut {};
    m_cut.active = true;
    m_cut.frame = heard;
    m_cut.frames = quint64(n);
    m_wrapFrame = 0;
}

void PlaybackEngine::noteCutHeard()
{
    if (!m_cut.active || m_cut.measured)
        return;
    const quint64 played = m_audioOutput->playedSampleFrame();
    m_cut.heard = std::min(m_cut.frames, played > m_cut.frame ? played - m_cut.frame : 0);
    m_cut.measured = true;
}

void PlaybackEngine::restartSplice(quint64 streamSampleFrame)
{
    m_splice.setFormat(m_channels, m_sampleRate);
    // Sound still playing out of a fade is faded over from; otherwise the output was silent
    // (a fade heard to its end, a stop, a seek, the end of the song, a new song) and the sound
    // fades in, wherever in its wave it starts.
    if (m_cut.active && m_cut.sameTimeline && m_cut.heard < m_cut.frames)
        m_splice.restartFrom(m_cut.frame + m_cut.heard, streamSampleFrame);
    else
        m_splice.restartFromSilence(streamSampleFrame);
    m_cut = Cut {};
}

void PlaybackEngine::repositionAudio(quint32 p, bool clearEngine)
{
    m_audioOutput->reduceFrameBuffer();
    m_audioOutput->resetBuffer();
    m_pMediaSource->aseek(sourceFrame(p));
    m_pMediaSource->ktsReset(clearEngine);
    m_audioOutput->setSamplePosition(streamFrame(p));
    m_resumeFrame = -1;
    m_wrapFrame = 0;
    restartSplice(streamFrame(p));
}

void PlaybackEngine::repositionAudioAt(quint64 streamSampleFrame, bool clearEngine)
{
    m_audioOutput->reduceFrameBuffer();
    m_audioOutput->resetBuffer();
    m_pMediaSource->aseek(quint64(std::llround(double(streamSampleFrame) / double(m_tempoFactor))));
    m_pMediaSource->ktsReset(clearEngine);
    m_audioOutput->setSamplePosition(streamSampleFrame);
    m_resumeFrame = -1;
    m_wrapFrame = 0;
    restartSplice(streamSampleFrame);
}

// --- transport --------------------------------------------------------------------------------

void PlaybackEngine::play()
{
    finishOpen();
    if (m_exportRunning || !m_pMediaSource)
        return;
    // Everything queued or cached was made for the position before the pause (and possibly
    // other settings): start the sound afresh at the position, so it never drifts from the
    // pictures however often playback is paused.
    const CMediaSource::Mode mode = m_pMediaSource->mode();
    // After a pause the sound goes on from the last frame of its fade-out that was heard.
    noteCutHeard();
    if (m_cut.active && m_cut.resumeAtCut && m_cut.sameTimeline)
        m_resumeFrame = qint64(m_cut.frame + m_cut.heard);
    if ((mode == CMediaSource::AudioOnly || mode == CMediaSource::VideoAndAudio) && m_resumeFrame >= 0)
        repositionAudioAt(quint64(m_resumeFrame), true);
    else if (mode == CMediaSource::AudioOnly || mode == CMediaSource::VideoAndAudio)
        repositionAudio(m_playPosition, true);
    if (m_selfClocked) {
        m_ownTimer.setInterval(roundHalfAway(1000.0 / double(m_frameRate > 0 ? m_frameRate : 25.0f)));
        m_ownTimer.start();
    }
    m_playing = true;
    m_playClock.start();
    m_playClockStart = m_playPosition;
    // The sound starts at once, not one tick later, and with enough queued to bridge a late
    // first tick (the view redraws for the new state first): the output never begins starved.
    if (mode == CMediaSource::AudioOnly || mode == CMediaSource::VideoAndAudio)
        primeAudio();
    m_audioOutput->play();
}

void PlaybackEngine::pause()
{
    m_ownTimer.stop();
    if (isLive()) {
        // The sound fades out where it is heard instead of stopping mid-wave; the output runs
        // dry after the fade, and playing goes on after it.
        fadeOutHere();
        m_cut.resumeAtCut = true;
        m_resumeFrame = qint64(m_cut.frame + m_cut.frames);
    } else {
        m_audioOutput->pause();
        if (m_playing)
            m_resumeFrame = qint64(m_audioOutput->playedSampleFrame());
    }
    m_playing = false;
}

void PlaybackEngine::halt()
{
    m_ownTimer.stop();
    if (isLive()) {
        // As a pause does: the sound fades out where it is heard instead of stopping mid-wave, and
        // the output runs dry after the fade. What comes next starts elsewhere (a stop seeks).
        fadeOutHere();
    } else if (m_cut.active && !m_cut.measured) {
        // A pause's fade-out may still be playing: it plays to its end.
        m_cut.resumeAtCut = false;
    } else {
        m_audioOutput->resetBuffer();
        m_cut = Cut {};
    }
    m_playing = false;
    m_wrapFrame = 0;
}

void PlaybackEngine::stop()
{
    halt();
    seekTo(0);
}

bool PlaybackEngine::seekTo(quint32 v, const PictureSink& show)
{
    finishOpen();
    bool moved = false;
    if (!m_playing && !m_exportRunning && m_pMediaSource) {
        moved = true;
        const CMediaSource::Mode mode = m_pMediaSource->mode();
        if (mode == CMediaSource::VideoOnly || mode == CMediaSource::VideoAndAudio) {
            QVideoFrame frame = m_pMediaSource->vseek(quint32(float(v) / m_tempoFactor));
            if (show)
                show(frame);
        }
        if (mode == CMediaSource::AudioOnly || mode == CMediaSource::VideoAndAudio) {
            // Nothing queued for the old position may play or count on the clock, but for the
            // fade-out of the sound that was playing: it plays on, and the clock keeps counting
            // its frames until playing starts again.
            if (!m_cut.active || m_cut.measured) {
                m_audioOutput->resetBuffer();
                m_audioOutput->reduceFrameBuffer();
                m_audioOutput->setSamplePosition(streamFrame(v));
            }
            m_cut.resumeAtCut = false;
            m_wrapFrame = 0;
            m_pMediaSource->aseek(sourceFrame(v));
        }
    }
    m_playPosition = v;
    if (!m_playing)
        m_resumeFrame
            = m_pMediaSource && m_pMediaSource->mode() != CMediaSource::VideoOnly ? qint64(streamFrame(v)) : -1;
    return moved;
}

void PlaybackEngine::beginSeek()
{
    finishOpen();
    m_ownTimer.stop();
    if (isLive())
        fadeOutHere(); // the sound fades out where the seek takes it away
    else if (!m_cut.active)
        m_audioOutput->resetBuffer();
    m_playing = false;
    if (m_pMediaSource)
        m_pMediaSource->deleteOldPlayCommands();
}

void PlaybackEngine::skipTo(quint32 target, bool resume, const PictureSink& show)
{
    finishOpen();
    if (m_exportRunning)
        return;
    m_playPosition = target;
    beginSeek();
    seekTo(m_playPosition, show);
    if (resume) {
        seekTo(m_playPosition, show);
        play();
    }
}

// --- edits ------------------------------------------------------------------------------------

void PlaybackEngine::setTempo(float tempo)
{
    finishOpen();
    settleWrap();
    if (!m_pMediaSource)
        return;
    // The engine cannot stretch beyond 0.1..10; keep the timeline in step with what it plays.
    const float applied = clampTempo(tempo);
    const float oldFactor = m_tempoFactor;
    const float newFactor = 100.0f / applied;
    const CMediaSource::Mode mode = m_pMediaSource->mode();
    const bool live
        = m_playing && !m_exportRunning && (mode == CMediaSource::AudioOnly || mode == CMediaSource::VideoAndAudio);
    // The musical point now, as an output-stream frame on the old timeline.
    const quint64 heard = exactStreamFrame();
    const double ratio = double(newFactor) / double(oldFactor);
    m_tempoFactor = newFactor;
    m_pMediaSource->changeTempo(m_tempoFactor);
    m_songEnd = quint32(float(m_songLength) * m_tempoFactor);
    if (live) {
        applyLive(false, ratio);
    } else if (mode == CMediaSource::AudioOnly || mode == CMediaSource::VideoAndAudio) {
        // A fade-out still playing counts on the old timeline only.
        noteCutHeard();
        if (ratio != 1.0)
            m_cut.sameTimeline = false;
        // The same musical point on the new timeline, from the exact frame (never from the
        // rounded position, so that any number of changes and undos comes back to it).
        m_resumeFrame = qint64(std::llround(double(heard) * ratio));
        m_playPosition = std::min(positionOf(quint64(m_resumeFrame)), m_songEnd);
    } else if (mode == CMediaSource::VideoOnly) {
        const quint32 oldPosition = m_playing
            ? m_playClockStart + quint32(double(m_playClock.elapsed()) * m_frameRate / 1000.0)
            : m_playPosition;
        m_playPosition = std::min(quint32(std::llround(double(oldPosition) * ratio)), m_songEnd);
        m_playClock.start();
        m_playClockStart = m_playPosition;
    }
}

double PlaybackEngine::CalculateFormantValue(double key)
{
    const double r = CMediaSource::ConvertUserPitchToKts(key);
    if (r <= 0.0)
        return 2.0;
    return std::min(2.0, std::max(0.5, 1.0 / r));
}

void PlaybackEngine::setKey(float key)
{
    finishOpen();
    settleWrap();
    if (!m_pMediaSource)
        return;
    key = clampKey(key);
    const bool live = isLive();
    m_key = key;
    setFormantFactor(CalculateFormantValue(key));
    m_pMediaSource->changePitch(key);
    if (m_fp)
        m_pMediaSource->changeFP();
    // The engine keeps its history; its cached input came from ahead of what is heard and goes.
    if (live)
        applyLive(false);
}

bool PlaybackEngine::isLive() const
{
    if (!m_playing || m_exportRunning || !m_pMediaSource)
        return false;
    const CMediaSource::Mode mode = m_pMediaSource->mode();
    return mode == CMediaSource::AudioOnly || mode == CMediaSource::VideoAndAudio;
}

void PlaybackEngine::setEhq(bool ehq)
{
    finishOpen();
    settleWrap();
    const bool live = isLive();
    m_ehq = ehq;
    CGlobals::getInstance().ehqEnabled = ehq;
    if (m_pMediaSource)
        m_pMediaSource->setEHQMode(ehq);
    // A new stretcher instance: it starts from the frame heard.
    if (live)
        applyLive(true);
}

void PlaybackEngine::setFP(bool fp)
{
    finishOpen();
    settleWrap();
    const bool live = isLive();
    m_fp = fp;
    CGlobals::getInstance().fpEnabled = fp;
    if (!m_pMediaSource)
        return;
    m_pMediaSource->setFormant(fp, m_formantFactor);
    m_pMediaSource->changeFP();
    if (live)
        applyLive(false);
}

void PlaybackEngine::shiftAudio(int ms)
{
    finishOpen();
    settleWrap();
    if (m_exportRunning || !m_pMediaSource)
        return;
    const bool live = isLive();
    const quint64 heard = exactStreamFrame();
    m_shiftMs = ms;
    const qint64 shift = qint64(double(ms) * double(m_sampleRate) / (1000.0 * double(m_tempoFactor)));
    m_pMediaSource->shiftAudio(shift, quint64(std::llround(double(heard) / double(m_tempoFactor))));
    // The pictures stay where they are; the sound heard now moves by the change of the shift.
    if (live)
        applyLive(true);
}

// --- volume and channels ----------------------------------------------------------------------

void PlaybackEngine::setMainVolume(double value)
{
    qDebug() << "Main volume = " << value;
    m_audioOutput->setMainVolume(value / 100.0);
    m_volume = value;
}

void PlaybackEngine::setMainVolumeMute(bool mute)
{
    qDebug() << "Mute main volume=" << mute;
    m_audioOutput->setMainVolumeMute(mute, mute);
    m_mute = mute;
}

void PlaybackEngine::setChannelsSwapped(bool swapped)
{
    finishOpen();
    m_channelsSwapped = swapped;
    if (m_pMediaSource)
        m_pMediaSource->setChannelsInverted(swapped);
}

double PlaybackEngine::levelToDb(int level)
{
    return double(level) / 100.0 * 60.0 - 60.0;
}
