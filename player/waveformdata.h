// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>

class QThread;

// The envelope job of one song: computes both channels' envelopes of the working WAV on a
// thread of its own and reports on the thread that owns the job (where it was created), so
// receivers and spies connected there see the report in order with their other events.
// The computation starts with start(); the owner connects first and then calls it. A job that
// nobody starts starts by itself once its owner's event loop runs (after the code that created
// it has connected). It reports sigWaveFormsReady() when the envelopes are there, and then
// finished() in every case (also when the file could not be read). Destroying it stops the
// computation and waits for the thread; nothing is reported after that.
class WaveFormData : public QObject
{
    Q_OBJECT
public:
    explicit WaveFormData(const QString& wavPath, QObject* parent = nullptr);
    ~WaveFormData() override;

    // Starts the computation once; later calls do nothing.
    void start();
    bool isStarted() const { return m_thread != nullptr; }
    // True once the job has reported (finished() has been emitted).
    bool isFinished() const { return m_finished; }

    // The first value of an envelope, with its number of values in *count. Call only after
    // sigWaveFormsReady() has arrived.
    const short* leftData(short* count) const;
    const short* rightData(short* count) const;
    // Implicitly shared copies, for holders that may outlive the job.
    QVector<short> leftValues() const { return m_left; }
    QVector<short> rightValues() const { return m_right; }
    short maxValue() const { return m_maxLeft > m_maxRight ? m_maxLeft : m_maxRight; }

signals:
    void sigWaveFormsReady();
    void finished();

private:
    struct Result;
    void compute();
    // Takes the result the job's thread left and reports it (on the owner's thread).
    Q_INVOKABLE void deliver();

    QString m_path;
    // Stopped and waited for in the destructor before this object is freed: the thread posts
    // its result to this object.
    std::unique_ptr<QThread> m_thread;
    QVector<short> m_left;
    QVector<short> m_right;
    short m_maxLeft = 0;
    short m_maxRight = 0;
    bool m_finished = false;
    std::atomic<bool> m_abort {false};
    // Handed from the job's thread to the owner's.
    std::mutex m_resultMutex;
    std::unique_ptr<Result> m_result;
};
