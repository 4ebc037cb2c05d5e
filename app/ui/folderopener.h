// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QMessageBox;

// Shows a folder in the desktop's file browser, and says so, naming the folder, when it cannot:
// no program to open it, a launcher that does not start, or one that ends in failure. On a
// freedesktop system the folder goes to xdg-open, whose exit status tells whether a file browser
// took it (Qt would start it detached and never learn); without xdg-open, to Qt's own way of
// opening a URL (a URL handler, the desktop's launcher). Nothing waits: the launcher's end is
// reported back to the GUI thread, and the message box does not block.
class FolderOpener : public QObject
{
    Q_OBJECT
public:
    // what names the folder in the message ("The log folder"). The opener returned deletes
    // itself once the launcher has ended (and the user has been told of a failure).
    static FolderOpener* open(QWidget* parent, const QString& folder, const QString& what);

    // The message shown when the folder cannot be shown, for reason ("xdg-open ended with exit
    // code 3").
    static QString failureText(const QString& what, const QString& folder, const QString& reason);

signals:
    // The folder could not be shown; the message box (parented to the window given) is up.
    void failed(const QString& text);

private:
    FolderOpener(QWidget* parent, const QString& folder, const QString& what);
    void start();
    void fail(const QString& reason);

    QPointer<QWidget> m_parent;
    QString m_folder;
    QString m_what;
};
