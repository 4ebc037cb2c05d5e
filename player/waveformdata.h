// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

class QThread;

// The envelope job of one song: computes both channels' envelopes of the working WAV on a
// thread of its own, at once, and reports with sigWaveFormsReady(). Destroying it stops the
// computation and waits for the thread.
class WaveFormData : public QObject
{
    Q_OBJECT
public:
    explicit WaveFormData(const QString& wavPath, QObject* parent = nullptr);
    ~WaveFormData() override;

    // The first value of an envelope, with its number of values in *count. Call only after
    // sigWaveFormsReady() has arrived.
    const short* leftData(short* count) const;
    const short* rightData(short* count) const;
    // Implicitly shared copies, for holders that may outlive the job.
    QVector<short> leftValues() const { return m_left; }
    QVector<short> rightValues() const { return m_right; }
    short maxValue() const { return m_maxLeft > m_maxRight ? m_maxLeft : m_maxRight; }

public slots:
    void onStartJob();

signals:
    void sigWaveFormsReady();

private:
    QString m_path;
    // Stopped and waited for in the destructor before it is freed: this object lives on it.
    std::unique_ptr<QThread> m_thread;
    QVector<short> m_left;
    QVector<short> m_right;
    short m_maxLeft = 0;
    short m_maxRight = 0;
    std::atomic<bool> m_abort {false};
};
