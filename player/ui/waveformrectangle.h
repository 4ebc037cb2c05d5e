// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QVector>

class WaveFormData;

// The waveform strip of one channel (QML type WFRectangle 1.0). It keeps its own (implicitly
// shared) copy of the values it was given, so it never paints from a job that is gone.
class WaveFormRectangle : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit WaveFormRectangle(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    // Channel 0 shows the left envelope, 1 the right; anything else clears the strip.
    void drawWaveForms(const WaveFormData* data, int channel, const QColor& color);
    void paint(QPainter* painter) override;

    int valueCount() const { return m_values.size(); }
    short maxValue() const { return m_max; }

signals:
    void colorChanged();

public slots:
    void onAppearanceChanged();

private:
    QColor m_color = QColor(255, 255, 255, 255);
    QVector<short> m_values;
    short m_max = 0;
};
