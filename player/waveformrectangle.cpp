#include "player/waveformrectangle.h"

WaveFormRectangle::WaveFormRectangle(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

void WaveFormRectangle::paint(QPainter* /*painter*/)
{
    // Nothing to draw until a song's envelopes exist.
}
