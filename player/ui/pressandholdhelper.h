// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QTimer;

// Repeats a step button while it is held: the first repeat 800 ms after the press, then every
// 200 ms, until the click (minor 1) or a release elsewhere (minor 2) ends it.
class PressAndHoldHelper : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstRepeatMs = 800;
    static constexpr int kRepeatMs = 200;
    // Minor values: 0 pressed, 1 clicked (released over the button), 2 released elsewhere.
    static constexpr int kPressed = 0;
    static constexpr int kClicked = 1;
    static constexpr int kReleased = 2;

    explicit PressAndHoldHelper(QObject* parent = nullptr);
    ~PressAndHoldHelper() override;

    void setMajorMinor(int major, int minor);
    bool isRepeating() const;

signals:
    void sigClicked(int major, int minor);

public slots:
    void onTimerTimeout();

private:
    int m_major = 0;
    int m_minor = 0;
    QTimer* m_timer;
    bool m_firstRepeat = false;
};
