#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <utility>

namespace pltest {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An iTunes library: tracks (ID, location; a null location writes no Location key) and
// playlists (name, track IDs).
inline QByteArray iTunesLibrary(const QList<std::pair<QString, QString>>& tracks,
                                const QList<std::pair<QString, QStringList>>& playlists)
{
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                   "<plist version=\"1.0\"><dict>\n<key>Major Version</key><integer>1</integer>\n"
                   "<key>Tracks</key><dict>\n";
    for (const auto& t : tracks) {
        x += "<key>" + t.first.toUtf8() + "</key><dict><key>Track ID</key><integer>" + t.first.toUtf8()
            + "</integer><key>Name</key><string>x</string>";
        if (!t.second.isNull())
            x += "<key>Location</key><string>" + t.second.toUtf8() + "</string>";
        x += "</dict>\n";
    }
    x += "</dict>\n<key>Playlists</key><array>\n";
    for (const auto& p : playlists) {
        x += "<dict><key>Name</key><string>" + p.first.toUtf8()
            + "</string><key>Playlist ID</key><integer>7</integer><key>Playlist Items</key><array>";
        for (const QString& id : p.second)
            x += "<dict><key>Track ID</key><integer>" + id.toUtf8() + "</integer></dict>";
        x += "</array></dict>\n";
    }
    x += "</array>\n</dict></plist>\n";
    return x;
}

// Answers the modal dialogs that the code under test runs, while it lives: file dialogs take
// the next of files (reject when none is left), message boxes the next of buttons (No when
// none is left). Records the texts of the message boxes. Never lets a dialog wait for a human.
class ModalAnswerer : public QObject
{
public:
    QStringList files;
    // When set, drives every file dialog instead of files.
    std::function<void(QFileDialog*)> fileAction;
    QList<QMessageBox::StandardButton> buttons;
    QStringList boxTexts;
    int fileDialogs = 0;

    ModalAnswerer()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this]() { poll(); });
        m_timer.start();
    }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxTexts.append(box->text());
            const auto answer = buttons.isEmpty() ? QMessageBox::No : buttons.takeFirst();
            if (QAbstractButton* b = box->button(answer))
                b->click();
            else
                box->reject();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            ++fileDialogs;
            if (fileAction) {
                fileAction(dialog);
                return;
            }
            if (files.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(files.takeFirst());
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            modal->close();
        }
    }

    QTimer m_timer;
};

} // namespace pltest
