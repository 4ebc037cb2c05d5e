// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>

// The main view draws its progress panels (opening a song, an export) inside its own window, but
// the program's other windows (the equalizer, the playlist window) stay above the main window and
// would cover the panel and its Cancel. While the view says a panel shows (its root property
// "progressPanelShown"), those windows step back: each one shown is hidden, and shown again,
// where it was and without taking the keyboard, once no panel shows any more. Modal windows
// and pop-up menus are left as they are.
class WindowsBehindPanel : public QObject
{
    Q_OBJECT
public:
    // Watches root's "progressPanelShown" for the windows of owner (its child windows).
    WindowsBehindPanel(QWidget* owner, QObject* root);

    // The windows stepped back now.
    QVector<QWidget*> steppedBack() const;

private slots:
    void onPanelShownChanged();

private:
    void stepBack();
    void comeBack();

    QWidget* m_owner;
    QObject* m_root;
    struct Hidden
    {
        QPointer<QWidget> window;
        QRect geometry; // where it was, without the frame
    };
    QVector<Hidden> m_hidden;
};
