// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/waveformdata.h"

#include "player/caudios16file.h"

#include <QDebug>
#include <QThread>

struct WaveFormData::Result
{
    bool ok = false;
    QVector<short> left;
    QVector<short> right;
    short maxLeft = 0;
    short maxRight = 0;
};

WaveFormData::WaveFormData(const QString& wavPath, QObject* parent)
    : QObject(parent)
    , m_path(wavPath)
{
    // Runs only when the owner's thread gets back to its event loop: whoever created the job has
    // made its connections by then. An explicit start() before that makes this a no-op.
    QMetaObject::invokeMethod(this, &WaveFormData::start, Qt::QueuedConnection);
}

WaveFormData::~WaveFormData()
{
    m_abort.store(true);
    if (m_thread)
        m_thread->wait();
    // A result the thread posted and nobody delivered goes with this object's posted events.
}

void WaveFormData::start()
{
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] { compute(); }));
    m_thread->start(QThread::InheritPriority);
}

void WaveFormData::compute()
{
    Result result;
    CAudioS16File file;
    if (file.openAudioFile(m_path)) {
        result.ok = file.getChannelsData(result.left, result.right, result.maxLeft, result.maxRight, &m_abort);
        if (!result.ok && !m_abort.load())
            qDebug() << "Cannot get audio wave forms data";
        file.closeAudio();
    }
    if (m_abort.load())
        return;
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        m_result = std::make_unique<Result>(std::move(result));
    }
    // Delivered on the owner's thread; dropped with this object if it is destroyed first. The
    // call is posted by name: the event carries nothing that this thread allocates for it and
    // frees after posting, so nothing it hands over is freed here while the owner runs it.
    QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void WaveFormData::deliver()
{
    std::unique_ptr<Result> result;
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        result = std::move(m_result);
    }
    if (!result)
        return;
    if (result->ok) {
        m_left = std::move(result->left);
        m_right = std::move(result->right);
        m_maxLeft = result->maxLeft;
        m_maxRight = result->maxRight;
    }
    m_finished = true;
    if (result->ok)
        emit sigWaveFormsReady();
    emit finished();
}

const short* WaveFormData::leftData(short* count) const
{
    if (count)
        *count = short(m_left.size());
    return m_left.constData();
}

const short* WaveFormData::rightData(short* count) const
{
    if (count)
        *count = short(m_right.size());
    return m_right.constData();
}
