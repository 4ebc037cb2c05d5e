// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/cimagebutton.h"

CImageButton::CImageButton(QWidget* parent)
    : QPushButton(parent)
{ }

// Call this before the first mouse event; the new name shows when the next state is drawn.
void CImageButton::setBaseImage(const QString& base)
{
    m_baseImage = base;
}

void CImageButton::showImage(const char* state)
{
    // The state letter completes a resource path: base "/img/play" with "D" loads
    // ":/img/playD.svg".
    setStyleSheet(QStringLiteral("border-image: url(:%1%2.svg);").arg(m_baseImage, QLatin1String(state)));
}

void CImageButton::mousePressEvent(QMouseEvent* event)
{
    showImage("D");
    // The base handler must still run, or the button would not emit its clicks.
    QPushButton::mousePressEvent(event);
}

void CImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    showImage("X");
    QPushButton::mouseReleaseEvent(event);
}

void CImageButton::enterEvent(QEvent* event)
{
    showImage("X");
    QPushButton::enterEvent(event);
}

void CImageButton::leaveEvent(QEvent* event)
{
    showImage("U");
    QPushButton::leaveEvent(event);
}
