// Playback cost and picture/sound alignment: a 20 s song with pictures plays for 8 s on the
// no-sound device in real time with tempo 80 %, key +3 and EHQ on, driven by the view's own timer.
// Prints the CPU time used per second of playback (fraction of one core) and the offset between
// the audio heard and the picture shown (positive: the picture lags the sound).
#include "playerfixtures.h"
#include "testenv.h"

#include "app/base/cglobals.h"
#include "app/ui/quickwidget.h"
#include "player/bassaudiooutput.h"
#include "player/ui/playcontroller.h"
#include "player/ui/videoframeprovider.h"
#include "player/ui/waveformrectangle.h"

#include <QAbstractVideoSurface>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class StampSurface : public QAbstractVideoSurface
{
public:
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType) const override
    {
        return {QVideoFrame::Format_YUV420P};
    }
    bool present(const QVideoFrame& frame) override
    {
        lastStamp = playerfix::readStamp(frame);
        return true;
    }
    int lastStamp = -1;
};

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    tltest::isolateEnvironment();
    qputenv("TUNELANCE_AUDIO", "null");
    QApplication app(argc, argv);
    const QString dir = tltest::freshDir("bench");
    const QString wav = dir + "/bench_a.wav", mpg = dir + "/bench_v.mpg";
    const int fps = 25, seconds = 20;
    if (!playerfix::makeToneWav(wav, 44100, seconds, 440, 660)
        || !playerfix::makeStampedVideo(mpg, seconds * fps, fps)) {
        std::fprintf(stderr, "cannot make the song\n");
        return 1;
    }
    qmlRegisterType<VideoFrameProvider>("VideoGL", 1, 0, "VideoFrameProvider");
    qmlRegisterType<WaveFormRectangle>("WFRectangle", 1, 0, "WaveFormRectangle");
    QuickWidget window;
    window.setSource(QUrl::fromLocalFile(QStringLiteral(TL_PLAYER_ROOT_QML)));
    if (!window.rootObject()) {
        std::fprintf(stderr, "cannot load the player view\n");
        return 1;
    }
    setMainWindow(&window);
    PlayController* ctl = PlayController::getInstance();
    StampSurface surface;
    window.rootObject()->findChild<VideoFrameProvider*>(QStringLiteral("provider"))->setVideoSurface(&surface);
    if (!ctl->openMediaFiles(wav, mpg)) {
        std::fprintf(stderr, "cannot open the song\n");
        return 1;
    }
    ctl->setTempoUndoRedo(80.0f);
    ctl->setPitchUndoRedo(3.0f);
    ctl->setEhqHqRedo(true);
    ctl->executeShortcut(QStringLiteral("space_play"), 0);

    const double t = ctl->tempoFactor();
    std::vector<double> offsets;
    QElapsedTimer wall;
    double cpu0 = 0;
    bool measuring = false;
    QTimer sampler;
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double elapsed = wall.elapsed() / 1000.0;
        if (!measuring && elapsed >= 1.0) {
            measuring = true;
            cpu0 = cpuSeconds();
            wall.restart();
            return;
        }
        if (!measuring || surface.lastStamp < 0)
            return;
        const double audio = double(ctl->audioOutput()->playedSampleFrame()) / 44100.0;
        const double picture = double(surface.lastStamp) * t / fps;
        offsets.push_back((audio - picture) * 1000.0);
        if (elapsed >= 8.0)
            app.quit();
    });
    wall.start();
    sampler.start();
    app.exec();
    const double cpu = (cpuSeconds() - cpu0) / (wall.elapsed() / 1000.0);
    std::sort(offsets.begin(), offsets.end());
    double mean = 0;
    for (double o : offsets)
        mean += o;
    mean /= std::max<size_t>(1, offsets.size());
    std::printf("playback: tempo 80 %%, key +3, EHQ on, 25 fps pictures, 44.1 kHz stereo, no-sound device\n");
    std::printf("%-44s %8.3f\n", "CPU time per second of playback (cores)", cpu);
    std::printf("%-44s %8.1f\n", "audio-to-picture offset, mean (ms)", mean);
    std::printf("%-44s %8.1f\n", "audio-to-picture offset, 5th percentile (ms)",
        offsets.empty() ? 0 : offsets[offsets.size() / 20]);
    std::printf("%-44s %8.1f\n", "audio-to-picture offset, 95th percentile (ms)",
        offsets.empty() ? 0 : offsets[offsets.size() * 19 / 20]);
    std::printf("%-44s %8zu\n", "samples", offsets.size());
    ctl->shutdown();
    return 0;
}
