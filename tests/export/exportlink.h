// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What an export test needs around the export controller: the player as the export sees it,
// the QML progress dialog's stand-in, and one whole export run through the controller.
#include "quietbuilder.h"
#include "waits.h"

#include "export/exportplayerlink.h"
#include "export/ui/exportformatbuilder.h"
#include "player/cmediasource.h"
#include "platform/bass/bass.h"

#include <QObject>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

// The player as the export sees it, over a media source on its own decode thread.
class TestLink : public ExportPlayerLink
{
public:
    CMediaSource* source = new CMediaSource();
    QThread thread;
    float timeFactor = 1.0f;
    unsigned positions = 0; // song length in play positions at 100 %
    int starts = 0;
    int ends = 0;
    std::shared_ptr<std::atomic<int>> eqCalls = std::make_shared<std::atomic<int>>(0);
    float gain = 1.0f; // set on the export stream as a volume effect, as the equalizer's preamp is

    TestLink()
    {
        source->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, source, &CMediaSource::doWork);
        thread.start();
    }
    ~TestLink() override
    {
        source->closeMedia();
        source->stopWork();
        thread.quit();
        thread.wait();
        delete source;
    }
    bool open(const QString& wav, const QString& mpg, double seconds, int tempoPercent)
    {
        if (!source->openMediaFiles(wav, mpg))
            return false;
        timeFactor = 100.0f / float(tempoPercent);
        source->changeTempo(timeFactor);
        positions = mpg.isEmpty() ? unsigned(seconds * 25.0) : source->nrVideoFrames();
        return true;
    }
    void onStartExport() override
    {
        ++starts;
        source->deleteOldPlayCommands();
        if (source->mode() >= 1)
            source->vseek(0);
        source->aseek(0);
        source->ktsReset();
    }
    void onEndExport() override { ++ends; }
    CMediaSource* mediaSource() override { return source; }
    void getPlayContext(unsigned& end, float& tf, float& fps) override
    {
        end = unsigned(float(positions) * timeFactor);
        tf = timeFactor;
        fps = source->mode() >= 1 ? source->getVideoFps() : 25.0f;
    }
    std::function<void(HSTREAM)> exportEqualizer() override
    {
        auto calls = eqCalls;
        const float g = gain;
        return [calls, g](HSTREAM stream) {
            if (stream)
                ++*calls;
            if (g != 1.0f) {
                const BASS_BFX_VOLUME volume {BASS_BFX_CHANNONE, g};
                BASS_FXSetParameters(BASS_ChannelSetFX(stream, BASS_FX_BFX_VOLUME, 0), &volume);
            }
        };
    }
};

// Stands in for the QML progress dialog: the methods and the signal the controller uses.
class ProgressDialog : public QObject
{
    Q_OBJECT
public:
    int opened = 0;
    int closed = 0;
    Q_INVOKABLE void open() { ++opened; }
    Q_INVOKABLE void close() { ++closed; }
signals:
    void qmlDialogCanceled();
};

// One export through the controller; returns the builder's messages.
inline QStringList exportThroughController(
    QObject* root, TestLink& link, const QString& out, int type, int abr = 0, int vbr = 0)
{
    QuietBuilder builder;
    builder.root = root;
    ExportFormatBuilder::setPlayerLink(&link);
    const int ends = link.ends;
    ExportParamaters rates;
    rates.audioBitRate = abr;
    rates.videoBitRate = vbr;
    builder.exportTo(out, type, rates);
    // A kind nothing here can write is refused before anything starts, so no run ends.
    const bool refusedAtOnce = !builder.isExporting() && !builder.messages.isEmpty() && link.ends == ends;
    const bool ended
        = refusedAtOnce || QTest::qWaitFor([&] { return link.ends > ends; }, tltest::kLongWaitMs);
    ExportFormatBuilder::setPlayerLink(nullptr);
    if (!ended)
        return {"timed out"};
    return builder.messages;
}
