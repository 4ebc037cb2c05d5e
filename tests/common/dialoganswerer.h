// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Answers the windows the code under test opens, each once, when it is shown; never by a timer.
// Needs Qt Widgets; include it only in tests that link them.

#include "waits.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

namespace tltest {

// Types name into a file dialog's file-name field, as a user would, after moving the dialog to
// the folder of name when it is an absolute path. QFileDialog::selectFile leaves a field that
// has the keyboard focus alone, so a shown dialog would keep its old name. Returns whether the
// dialog now reports exactly that file as its choice.
inline bool typeFileName(QFileDialog* dialog, const QString& name)
{
    QString typed = name;
    const QFileInfo info(name);
    if (info.isAbsolute()) {
        dialog->setDirectory(info.absolutePath());
        typed = info.fileName();
    }
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!field)
        return false;
    field->setText(typed);
    const QStringList chosen = dialog->selectedFiles();
    const QString wanted
        = info.isAbsolute() ? info.absoluteFilePath() : QFileInfo(dialog->directory(), typed).absoluteFilePath();
    return chosen.size() == 1 && chosen.first() == wanted;
}

// While it lives, watches every window the application shows. A window of an expected class
// (or a subclass) with the expected title is answered by its action once the window's own event
// loop runs (from exec()'s loop for a modal dialog), never from within show(). Each expectation
// is met once. A modal window nobody expected, or one that an action left open, is noted and
// closed, so a test never waits for a person; problems() then says what came up.
//
//     tltest::DialogAnswerer answerer;
//     answerer.expect("QFileDialog", "Create Play List", tltest::DialogAnswerer::reject());
//     codeThatRunsTheDialog();
//     QVERIFY2(answerer.problems().isEmpty(), qPrintable(answerer.problems()));
class DialogAnswerer : public QObject
{
public:
    using Action = std::function<void(QWidget*)>;

    DialogAnswerer() { qApp->installEventFilter(this); }
    ~DialogAnswerer() override { qApp->removeEventFilter(this); }
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    DialogAnswerer& expect(const char* className, const QString& title, Action action = reject())
    {
        m_expected.push_back({QByteArray(className), title, std::move(action)});
        return *this;
    }

    // Empty when every expected window was shown and closed by its action and no other modal
    // window came up; otherwise one line per problem.
    QString problems() const
    {
        QStringList lines = m_problems;
        for (const Expected& e : m_expected)
            lines << QStringLiteral("expected %1 was never shown").arg(describe(e.className, e.title));
        return lines.join(QLatin1Char('\n'));
    }

    static Action reject()
    {
        return [](QWidget* w) { dismiss(w); };
    }
    // A file dialog: types path into the file-name field and accepts. A dialog that would choose
    // anything else is left open (and so reported and cancelled).
    static Action chooseFile(const QString& path)
    {
        return [path](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d)
                return;
            if (typeFileName(d, path))
                static_cast<QDialog*>(d)->accept();
            else
                qWarning("the file dialog chose \"%s\" instead of \"%s\"",
                    qPrintable(d->selectedFiles().join(QStringLiteral("\", \""))), qPrintable(path));
        };
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // show() sends one Show event of its own; the window system's later ones are spontaneous.
        if (event->type() != QEvent::Show || event->spontaneous() || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow())
            return false;
        QPointer<QWidget> window(w);
        for (size_t i = 0; i < m_expected.size(); ++i) {
            const Expected& e = m_expected[i];
            if (w->inherits(e.className.constData()) && w->windowTitle() == e.title) {
                Action action = std::move(m_expected[i].action);
                m_expected.erase(m_expected.begin() + static_cast<std::ptrdiff_t>(i));
                const QString name = describe(w->metaObject()->className(), w->windowTitle());
                QMetaObject::invokeMethod(
                    this, [this, window, action, name] { answer(window, action, name); }, Qt::QueuedConnection);
                return false;
            }
        }
        if (w->isModal()) {
            m_problems << QStringLiteral("unexpected modal %1 was shown")
                              .arg(describe(w->metaObject()->className(), w->windowTitle()));
            QMetaObject::invokeMethod(
                this, [window] { dismiss(window); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    struct Expected
    {
        QByteArray className;
        QString title;
        Action action;
    };

    static QString describe(const QByteArray& className, const QString& title)
    {
        return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(className), title);
    }

    void answer(const QPointer<QWidget>& window, const Action& action, const QString& name)
    {
        if (!window || !window->isVisible()) {
            m_problems << QStringLiteral("%1 closed before it could be answered").arg(name);
            return;
        }
        action(window);
        if (window && window->isVisible()) {
            m_problems << QStringLiteral("%1 was still open after its answer").arg(name);
            dismiss(window);
        }
    }

    static void dismiss(QWidget* w)
    {
        if (!w || !w->isVisible())
            return;
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
    }

    std::vector<Expected> m_expected;
    QStringList m_problems;
};

} // namespace tltest
