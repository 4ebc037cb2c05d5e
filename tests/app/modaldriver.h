// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

namespace tltest {

// Answers the one modal dialog a test expects the code under test to run with exec().
//
// While it lives it watches every window the application shows. The first modal window of the
// expected type and title is answered once, by the action, as soon as the dialog's own event
// loop runs; nothing depends on timing. Every other modal window (a different type or title,
// or the expected dialog a second time) is noted and closed, and so is the expected dialog
// when the action left it open, so a test never waits for a human. failure() says afterwards
// what went wrong, empty when exactly the expected dialog came up and the action closed it.
//
//     auto answer = tltest::answerOnce<QMessageBox>("Title", [](QMessageBox* box) { ... });
//     codeThatRunsTheDialog();
//     TL_VERIFY_ANSWERED(answer);
class ModalAnswer : public QObject
{
public:
    ModalAnswer(const QMetaObject& type, QString title, std::function<void(QWidget*)> action)
        : m_type(type)
        , m_title(std::move(title))
        , m_action(std::move(action))
    {
        qApp->installEventFilter(this);
    }

    ~ModalAnswer() override { qApp->removeEventFilter(this); }

    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    // Empty when the expected dialog was shown once, answered and closed by the answer and no
    // other modal window came up; otherwise one line per problem.
    QString failure() const
    {
        QStringList problems = m_problems;
        if (!m_shown)
            problems.prepend(
                QStringLiteral("no %1 titled \"%2\" was shown").arg(QString::fromLatin1(m_type.className()), m_title));
        return problems.join(QLatin1Char('\n'));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || !w->isModal())
            return false;
        // The Show event comes from within exec() before its event loop runs: act from that
        // loop, never from here, or exec() would wait on a dialog that is already hidden.
        QPointer<QWidget> dialog(w);
        if (!m_shown && m_type.cast(w) && w->windowTitle() == m_title) {
            m_shown = true;
            QMetaObject::invokeMethod(
                this, [this, dialog] { answer(dialog); }, Qt::QueuedConnection);
        } else {
            m_problems << QStringLiteral("unexpected modal %1 titled \"%2\" was shown")
                              .arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle());
            QMetaObject::invokeMethod(
                this, [dialog] { dismiss(dialog); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void answer(const QPointer<QWidget>& dialog)
    {
        if (!dialog || !dialog->isVisible()) {
            m_problems << QStringLiteral("the dialog closed before it could be answered");
            return;
        }
        m_action(dialog);
        if (dialog && dialog->isVisible()) {
            m_problems << QStringLiteral("the dialog was still open after the answer");
            dismiss(dialog);
        }
    }

    static void dismiss(const QPointer<QWidget>& w)
    {
        if (!w || !w->isVisible())
            return;
        if (auto* d = qobject_cast<QDialog*>(w.data()))
            d->reject();
        else
            w->close();
    }

    const QMetaObject& m_type;
    const QString m_title;
    const std::function<void(QWidget*)> m_action;
    bool m_shown = false;
    QStringList m_problems;
};

// A ModalAnswer for a dialog of class Dialog titled title; action gets the dialog as a Dialog*.
template<typename Dialog, typename Action> ModalAnswer answerOnce(const QString& title, Action action)
{
    return ModalAnswer(
        Dialog::staticMetaObject, title, [action](QWidget* w) mutable { action(static_cast<Dialog*>(w)); });
}

// Types text into a file dialog's name field, as a user would, and returns the file the
// dialog then takes as chosen. selectFile() would not do: it leaves the field alone while the
// field has keyboard focus, and whether it has depends on the window system.
inline QString typeFileName(QFileDialog* dialog, const QString& text)
{
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name)
        return QStringLiteral("<the dialog has no file-name field>");
    name->setText(text);
    return dialog->selectedFiles().value(0);
}

// Accepts the dialog as its OK button would. QFileDialog makes accept() protected; through
// QDialog the same override runs, with its checks of the chosen file.
inline void accept(QDialog* dialog)
{
    dialog->accept();
}

} // namespace tltest

// Fails the test, saying what happened, unless the ModalAnswer's dialog was shown and answered
// as expected.
#define TL_VERIFY_ANSWERED(answer) QVERIFY2((answer).failure().isEmpty(), qPrintable((answer).failure()))
