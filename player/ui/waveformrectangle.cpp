// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/waveformrectangle.h"

#include "player/waveformdata.h"

#include <QPainter>

WaveFormRectangle::WaveFormRectangle(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    connect(this, &QQuickItem::widthChanged, this, &WaveFormRectangle::onAppearanceChanged);
    connect(this, &QQuickItem::heightChanged, this, &WaveFormRectangle::onAppearanceChanged);
    // setColor() relies on this connection for its repaint.
    connect(this, &WaveFormRectangle::colorChanged, this, &WaveFormRectangle::onAppearanceChanged);
}

void WaveFormRectangle::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
}

void WaveFormRectangle::onAppearanceChanged()
{
    update();
}

void WaveFormRectangle::drawWaveForms(const WaveFormData* data, int channel, const QColor& color)
{
    if (data && (channel == 0 || channel == 1)) {
        m_values = channel == 0 ? data->leftValues() : data->rightValues();
        // The maximum covers both channels, so two strips fed from the same job share one scale
        // and their heights can be compared.
        m_max = data->maxValue();
        setColor(color);
    } else {
        m_values.clear();
        m_max = 0;
    }
    // Needed besides setColor(), which returns early when the colour is unchanged.
    update();
}

void WaveFormRectangle::paint(QPainter* painter)
{
    const int w = int(width());
    const int h = int(height());
    const QColor background(186, 210, 237);
    painter->setPen(QPen(m_color, 1));
    painter->setBrush(background);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillRect(0, 0, w, h, background);
    const int count = m_values.size();
    // The first 30 columns stay empty, so a strip no wider than that has no room for a line.
    if (count <= 0 || w <= 30)
        return;
    for (int i = 0; i <= w - 31; ++i) {
        const int x = 30 + i;
        // Picks one value per column: with 500 values and a width of 130, i = 10 takes value 50.
        // With fewer values than columns, neighbouring columns repeat a value.
        int index = int(float(i) * float(count) / float(w - 30));
        if (index >= count)
            index = count - 1;
        // Silence (maximum 0) draws zero-length lines in the middle.
        const int a = m_max > 0 ? int(float(m_values[index]) * float(h) / (2.0f * float(m_max))) : 0;
        // A value of 500 with maximum 1000 and height 100 gives a = 25, a line from 25 to 75; the
        // maximum itself spans the full height.
        painter->drawLine(x, (h - 2 * a) / 2, x, (h + 2 * a) / 2);
    }
}
