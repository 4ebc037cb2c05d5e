// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

// A push button drawn by an SVG border image that follows the pointer: base + "U.svg" normal,
// "X.svg" hovered and after release, "D.svg" pressed.
class CImageButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CImageButton(QWidget* parent = nullptr);
    // A resource path without the state letter and extension, e.g. "/Tl/Icons/sshift_done-".
    void setBaseImage(const QString& base);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showImage(const char* state);
    QString m_baseImage;
};
