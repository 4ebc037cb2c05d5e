// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/waveformdata.h"

#include "player/caudios16file.h"

#include <QDebug>
#include <QThread>

WaveFormData::WaveFormData(const QString& wavPath, QObject* parent)
    : QObject(parent)
    , m_path(wavPath)
{
    m_thread = std::make_unique<QThread>();
    moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::started, this, &WaveFormData::onStartJob);
    m_thread->start(QThread::InheritPriority);
}

WaveFormData::~WaveFormData()
{
    m_abort.store(true);
    m_thread->quit();
    m_thread->wait();
}

void WaveFormData::onStartJob()
{
    CAudioS16File file;
    if (!file.openAudioFile(m_path))
        return;
    QVector<short> left;
    QVector<short> right;
    short maxLeft = 0;
    short maxRight = 0;
    const bool ok = file.getChannelsData(left, right, maxLeft, maxRight, &m_abort);
    if (!ok && !m_abort.load())
        qDebug() << "Cannot get audio wave forms data";
    file.closeAudio();
    if (!ok)
        return;
    m_left = left;
    m_right = right;
    m_maxLeft = maxLeft;
    m_maxRight = maxRight;
    emit sigWaveFormsReady();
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
