#pragma once

#include <QQuickPaintedItem>

// The waveform strip of one channel in the waveform panel (QML type WFRectangle 1.0).
class WaveFormRectangle : public QQuickPaintedItem
{
    Q_OBJECT

public:
    explicit WaveFormRectangle(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;
};
