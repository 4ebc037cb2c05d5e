// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <memory>

class QTimer;

// Moves the progress bar slowly while ffmpeg runs: 0.8, 0.801, ... once a second, starting over
// at 0.8 once the value passes 0.98. Lives on the export thread.
class ExportTimer : public QObject
{
    Q_OBJECT
public:
    ExportTimer();
    ~ExportTimer() override;

    void start();
    void stop();
    bool isActive() const;

signals:
    void sigPercentDone(float f);

public slots:
    void onTimerTimeout();

private:
    float m_value = 0.8f;
    std::unique_ptr<QTimer> m_timer;
};
