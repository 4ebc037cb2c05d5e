// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Encodes a picture sequence as MPEG-1 on several threads at once: the pictures are cut into
// runs of whole GOPs, each run is encoded on a free thread by an encoder of its own, and the
// packets come out in the sequence's order: the same pictures give the same bytes, whichever
// thread took which run. Every run starts with a sequence header and a
// closed GOP, which the MPEG-1 encoder writes at each key picture anyway, and ends with a picture
// leaning on none after it, so the joined runs make one valid stream with one packet per picture.
// With a key interval, the key pictures are placed here, every so many pictures of a run, so the
// encoders' own GOP length must be set longer than a run (they would place one of their own).
// One thread hands pictures in and takes packets out.
class Mpeg1ChunkEncoder
{
public:
    // Opens an encoder with the stream's settings; null on failure.
    using Opener = std::function<AVCodecContext*()>;
    // Takes the packets in order; false stops the encoding (the write failed).
    using PacketSink = std::function<bool(AVPacket*)>;

    // keyInterval 0: only each run's first picture is a key picture. At most maxWaiting pictures
    // (at least one a thread) wait for an encoder at once, whatever the runs they belong to: each
    // holds a whole decoded picture.
    Mpeg1ChunkEncoder(Opener opener, int threads, int runPictures, int keyInterval = 0, int maxWaiting = 0);
    // Stops the threads, dropping what was not written.
    ~Mpeg1ChunkEncoder();

    // False, with errorText() saying why, when a thread could not be started.
    bool start();
    // Hands over a reference to picture (the caller may reuse its frame, not its buffers); writes
    // the runs finished meanwhile. Blocks while too many runs or pictures wait, so memory stays
    // bounded.
    bool push(const AVFrame* picture, const PacketSink& sink);
    // Encodes everything handed over and writes it; the threads end.
    bool finish(const PacketSink& sink);
    QString errorText() const { return m_errorText; }

private:
    struct Run;
    struct Slot;

    void work();
    // Encodes one run's pictures as they come on the thread's encoder; false when it failed.
    bool encodeRun(const std::shared_ptr<Run>& run, Slot& slot);
    // Takes the packets the encoder has ready for the run it encodes.
    bool receive(Slot& slot);
    void complete(Run& run, bool failed);
    // Writes the finished runs at the front; with wait, first waits until the front one finished.
    bool writeFinished(const PacketSink& sink, bool wait);
    void closeCurrent();
    void stop();

    const Opener m_opener;
    const int m_threads;
    const int m_runPictures;
    const int m_keyInterval; // 0: only each run's first picture is made a key picture here
    const int m_maxWaiting;
    std::mutex m_mutex;
    std::condition_variable m_work; // a run to take, or stop
    std::condition_variable m_taken; // an encoder took a waiting picture, or stop
    int m_waitingPictures = 0; // handed over, not yet taken by an encoder
    std::condition_variable m_finished; // the front run finished
    // Runs not yet written, in the sequence's order; and those no thread has taken yet.
    std::deque<std::shared_ptr<Run>> m_runs;
    std::deque<std::shared_ptr<Run>> m_waiting;
    std::shared_ptr<Run> m_current; // the run being filled
    int m_currentCount = 0;
    int64_t m_pictures = 0;
    bool m_stop = false;
    bool m_failed = false;
    std::vector<std::thread> m_workers;
    QString m_errorText;
};
