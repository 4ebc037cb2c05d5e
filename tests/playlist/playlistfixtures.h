// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <utility>

namespace pltest {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable("cannot open " + path));
    QVERIFY2(f.write(bytes) == bytes.size() && f.flush(), qPrintable("cannot write " + path));
}

// The text each row of a list model shows, in order.
inline QStringList shownNames(const QAbstractItemModel* model)
{
    QStringList names;
    for (int row = 0; model && row < model->rowCount(); ++row)
        names << model->data(model->index(row, 0)).toString();
    return names;
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An iTunes library: tracks (ID, location; a null location writes no Location key) and
// playlists (name, track IDs).
inline QByteArray iTunesLibrary(
    const QList<std::pair<QString, QString>>& tracks, const QList<std::pair<QString, QStringList>>& playlists)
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

// Runs the event loop until every timer that was started before this call with an interval of
// at most `ms` has fired. Qt fires timers in the order they run out, so a marker started now with
// `ms` fires after all of them, however slow or busy the machine is. False when the marker did
// not fire within a generous upper bound.
inline bool runTimersStartedBefore(int ms)
{
    QTimer marker;
    marker.setSingleShot(true);
    marker.setTimerType(Qt::PreciseTimer);
    QSignalSpy fired(&marker, &QTimer::timeout);
    marker.start(ms);
    return fired.wait(ms + 60000);
}

// The modal dialogs a test expects, in order, and how each is answered. While it lives (and no
// later one does), every modal dialog is taken when it is shown: its Show event queues the
// answer, which runs inside the dialog's own event loop, so no answer depends on timing. A
// dialog is identified by its type and title; one that is not the next expected one is
// rejected and reported, so no dialog ever waits for a human. Check the outcome with
// PL_VERIFY_DIALOGS, which prints the expected and the shown dialogs on failure.
class ModalDialogs : public QObject
{
public:
    ModalDialogs()
    {
        stack().append(this);
        qApp->installEventFilter(this);
    }
    ~ModalDialogs() override
    {
        qApp->removeEventFilter(this);
        stack().removeAll(this);
    }
    ModalDialogs(const ModalDialogs&) = delete;
    ModalDialogs& operator=(const ModalDialogs&) = delete;

    // A message box titled `title` showing `text`, answered with `button`.
    ModalDialogs& box(const QString& title, const QString& text, QMessageBox::StandardButton button)
    {
        const QString name = buttonName(button);
        m_steps.append({"QMessageBox", title, QStringLiteral("QMessageBox \"%1\" \"%2\" -> %3").arg(title, text, name),
            [text, button, name](QDialog* dialog) {
                auto* messageBox = static_cast<QMessageBox*>(dialog);
                QStringList problems;
                if (messageBox->text() != text)
                    problems << QStringLiteral("text: expected \"%1\", actual \"%2\"").arg(text, messageBox->text());
                if (QAbstractButton* b = messageBox->button(button))
                    b->click();
                else
                    problems << QStringLiteral("the box has no %1 button").arg(name);
                return problems.join(QStringLiteral("; "));
            }});
        return *this;
    }

    // A file dialog titled `title`, in which the user types the names of `files` (absolute
    // paths in one folder) and accepts. The file-name field is written directly: selectFile()
    // leaves the field alone while it has keyboard focus, which depends on window activation.
    ModalDialogs& chooseFiles(const QString& title, const QStringList& files)
    {
        m_steps.append({"QFileDialog", title,
            QStringLiteral("QFileDialog \"%1\" -> %2").arg(title, files.join(QStringLiteral(", "))),
            [files](QDialog* dialog) { return typeAndAccept(static_cast<QFileDialog*>(dialog), files); }});
        return *this;
    }
    ModalDialogs& chooseFile(const QString& title, const QString& file) { return chooseFiles(title, {file}); }

    // A file dialog titled `title` that the user cancels.
    ModalDialogs& cancelFile(const QString& title)
    {
        m_steps.append(
            {"QFileDialog", title, QStringLiteral("QFileDialog \"%1\" -> cancel").arg(title), [](QDialog* dialog) {
                 dialog->reject();
                 return QString();
             }});
        return *this;
    }

    // Every expected dialog was shown, in order, answered as planned, and no other one was.
    bool finished() const { return m_next == m_steps.size() && m_problems.isEmpty(); }

    QString report() const
    {
        QStringList lines {QStringLiteral("modal dialogs not as expected")};
        lines << QStringLiteral("expected:");
        for (const Step& step : m_steps)
            lines << QStringLiteral("  ") + step.description;
        if (m_steps.isEmpty())
            lines << QStringLiteral("  (none)");
        lines << QStringLiteral("shown:");
        for (const QString& shown : m_shown)
            lines << QStringLiteral("  ") + shown;
        if (m_shown.isEmpty())
            lines << QStringLiteral("  (none)");
        for (const QString& problem : m_problems)
            lines << QStringLiteral("problem: ") + problem;
        if (m_next < m_steps.size())
            lines << QStringLiteral("problem: never shown: ") + m_steps.at(m_next).description;
        return lines.join(QLatin1Char('\n'));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()
            && stack().last() == this) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow() && dialog->isModal()) {
                // Answered from the dialog's own event loop, which exec() enters next.
                QPointer<QDialog> shown(dialog);
                QMetaObject::invokeMethod(
                    this, [this, shown]() { answer(shown); }, Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Step
    {
        const char* type;
        QString title;
        QString description;
        // Answers the dialog; returns what went wrong, empty when nothing did.
        std::function<QString(QDialog*)> answer;
    };

    static QList<ModalDialogs*>& stack()
    {
        static QList<ModalDialogs*> all;
        return all;
    }

    static QString buttonName(QMessageBox::StandardButton button)
    {
        switch (button) {
        case QMessageBox::Yes:
            return QStringLiteral("Yes");
        case QMessageBox::No:
            return QStringLiteral("No");
        case QMessageBox::Ok:
            return QStringLiteral("Ok");
        case QMessageBox::Cancel:
            return QStringLiteral("Cancel");
        default:
            return QStringLiteral("button 0x%1").arg(int(button), 0, 16);
        }
    }

    static QString describe(QDialog* dialog)
    {
        QString text = QStringLiteral("%1 \"%2\"").arg(dialog->metaObject()->className(), dialog->windowTitle());
        if (auto* messageBox = qobject_cast<QMessageBox*>(dialog))
            text += QStringLiteral(" \"%1\"").arg(messageBox->text());
        return text;
    }

    static QString typeAndAccept(QFileDialog* dialog, const QStringList& files)
    {
        if (files.isEmpty())
            return QStringLiteral("no file to choose");
        const QString folder = QFileInfo(files.first()).absolutePath();
        QStringList names;
        for (const QString& file : files) {
            if (QFileInfo(file).absolutePath() != folder)
                return QStringLiteral("the files to choose are not in one folder: ") + files.join(QStringLiteral(", "));
            names << QFileInfo(file).fileName();
        }
        dialog->setDirectory(folder);
        // A selected row wins over the typed names; typing selects the rows of the names.
        for (auto* view : dialog->findChildren<QAbstractItemView*>()) {
            if (view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView"))
                view->clearSelection();
        }
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field)
            return QStringLiteral("the file dialog has no file-name field");
        field->setText(names.size() == 1 ? names.first()
                                         : QLatin1Char('"') + names.join(QStringLiteral("\" \"")) + QLatin1Char('"'));
        QStringList selected;
        for (const QString& file : dialog->selectedFiles())
            selected << QDir::cleanPath(file);
        if (selected != files) {
            dialog->reject();
            return QStringLiteral("selected files: expected %1, actual %2")
                .arg(files.join(QStringLiteral(", ")), selected.join(QStringLiteral(", ")));
        }
        static_cast<QDialog*>(dialog)->accept(); // what the Open or Save button does
        return QString();
    }

    void answer(const QPointer<QDialog>& dialog)
    {
        if (!dialog || !dialog->isVisible())
            return;
        const QString shown = describe(dialog);
        m_shown << shown;
        if (m_next >= m_steps.size() || !dialog->inherits(m_steps.at(m_next).type)
            || dialog->windowTitle() != m_steps.at(m_next).title) {
            m_problems << QStringLiteral("unexpected: ") + shown
                    + (m_next < m_steps.size() ? QStringLiteral(" while waiting for ") + m_steps.at(m_next).description
                                               : QStringLiteral(" after every expected dialog"));
            dialog->reject();
        } else {
            // Taken before answering: the answer may run a nested dialog of its own.
            const Step step = m_steps.at(m_next++);
            const QString problem = step.answer(dialog);
            if (!problem.isEmpty())
                m_problems << step.description + QStringLiteral(": ") + problem;
        }
        if (dialog && dialog->isVisible()) {
            m_problems << shown + QStringLiteral(": still open after its answer, closed");
            dialog->hide(); // leaves its event loop
        }
    }

    QList<Step> m_steps;
    int m_next = 0;
    QStringList m_shown;
    QStringList m_problems;
};

} // namespace pltest

// Fails the test, listing the expected and the shown dialogs, unless every expected dialog
// was shown and answered as planned and no other one was.
#define PL_VERIFY_DIALOGS(dialogs) QVERIFY2((dialogs).finished(), qPrintable((dialogs).report()))
