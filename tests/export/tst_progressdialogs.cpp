// SPDX-License-Identifier: GPL-3.0-or-later
// The progress dialogs of opening and of exporting a song, in the real main view: each names the
// song and the step under way, is drawn centred inside the main window (no window of its own),
// keeps the mouse and the keys from the view while it shows, and lays its text, its bar and its
// Cancel button out inside its frame without covering each other.
#include "quietbuilder.h"
#include "testenv.h"
#include "waits.h"

#include "program/applicationstartup.h"
#include "app/ui/quickwidget.h"
#include "conversion/ui/nativeformatbuilder.h"
#include "export/exportparamaters.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>
#include <QRegularExpression>
#include <QtEndian>
#include <QtMath>
#include <QtTest>

#include <memory>

namespace {

// A stereo 16-bit WAV file of a 440 Hz tone.
bool writeTone(const QString& path, int seconds)
{
    const int rate = 44100;
    const quint32 frames = quint32(rate * seconds);
    QByteArray data(int(frames * 4), Qt::Uninitialized);
    for (quint32 i = 0; i < frames; ++i) {
        const qint16 v = qint16(8000 * qSin(2 * M_PI * 440 * i / rate));
        qToLittleEndian(v, data.data() + i * 4);
        qToLittleEndian(v, data.data() + i * 4 + 2);
    }
    QByteArray header("RIFF");
    header.append(4, '\0');
    header.append("WAVEfmt ");
    const auto put32 = [&header](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        header.append(b, 4);
    };
    const auto put16 = [&header](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        header.append(b, 2);
    };
    put32(16);
    put16(1);
    put16(2);
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(16);
    header.append("data");
    put32(quint32(data.size()));
    qToLittleEndian(quint32(header.size() - 8 + data.size()), header.data() + 4);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(header) == header.size() && f.write(data) == data.size();
}

QString describe(const QRectF& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The dialog's own button with the given text, under item.
QQuickItem* frameButton(QQuickItem* item, const QString& text)
{
    for (QQuickItem* child : item->childItems()) {
        if (child->isVisible() && child->property("text").toString() == text
            && child->metaObject()->indexOfProperty("pressed") >= 0)
            return child;
        if (QQuickItem* found = frameButton(child, text))
            return found;
    }
    return nullptr;
}

// The dialog's place in the scene it is drawn in; empty for a dialog that is not an item.
QRectF dialogRect(QObject* dialog)
{
    auto* item = qobject_cast<QQuickItem*>(dialog);
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

// The dialog behind a name in the main view: a shell that builds the dialog on its first use
// carries the name and holds the dialog as its item (null until then).
QObject* dialogBehind(QObject* named)
{
    const QVariant item = named->property("item");
    return item.isValid() ? item.value<QObject*>() : named;
}

} // namespace

class TestProgressDialogs : public QObject
{
    Q_OBJECT

    std::unique_ptr<QuickWidget> m_window;
    QString m_song;

    QObject* child(const char* name) const
    {
        return m_window->rootObject()->findChild<QObject*>(QLatin1String(name));
    }
    QString text(QObject* dialog, const char* name) const
    {
        QObject* line = dialog->findChild<QObject*>(QLatin1String(name));
        return line ? line->property("text").toString() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }
    // The dialog is drawn in the main window's own scene, centred in it (a pixel of rounding aside).
    void verifyCentred(QObject* dialog)
    {
        auto* item = qobject_cast<QQuickItem*>(dialog);
        QVERIFY2(item, "the dialog is not drawn in the main window's scene");
        QVERIFY2(item->window() == m_window->quickWindow(), "the dialog is not drawn in the main window's scene");
        const QRectF owner(0, 0, m_window->width(), m_window->height());
        const QRectF placed = dialogRect(dialog);
        QVERIFY2(placed.width() > 0 && placed.height() > 0, qPrintable("the dialog has no size: " + describe(placed)));
        QVERIFY2(qAbs(placed.center().x() - owner.center().x()) <= 1
                && qAbs(placed.center().y() - owner.center().y()) <= 1,
            qPrintable(QString("dialog at %1, main window's scene %2: not centred in it")
                           .arg(describe(placed), describe(owner))));
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(qml); // the view's QML lives in the static core library
        m_song = tltest::freshDir(QStringLiteral("media")) + QStringLiteral("/Tone song.wav");
        QVERIFY2(writeTone(m_song, 2), qPrintable("cannot write " + m_song));
        m_window = ApplicationStartup::start({});
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), tltest::kLongWaitMs));
        // Its centre is not the screen's, where a dialog without an owner goes: the window fits
        // the screen, so it is made smaller and kept at the screen's corner.
        const QRect screen = m_window->window()->windowHandle()->screen()->geometry();
        QWidget* window = m_window->window();
        window->resize(window->width() - 100, window->height() - 100);
        QTRY_VERIFY2_WITH_TIMEOUT(window->geometry().center() != screen.center(),
            "the main window is centred on the screen: centring over it would prove nothing", tltest::kLongWaitMs);
        // The conversion controller does its start-up work half a second after the view exists.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<NativeFormatBuilder*>(child("m_nativeFmtBuildDlg"))->recentFilesMenu(),
            tltest::kLongWaitMs);
    }

    void cleanupTestCase()
    {
        if (m_window)
            ApplicationStartup::shutdown();
        m_window.reset();
    }

    // What openMedia shows at once, before the conversion reports anything.
    void openingNamesTheSongAndSitsOverTheWindow()
    {
        auto* builder = qobject_cast<NativeFormatBuilder*>(child("m_nativeFmtBuildDlg"));
        QObject* named = child("nativeFormatBuilderDlg");
        QVERIFY(builder && named);
        const QString title = m_window->windowTitle();
        builder->openMedia(m_song);
        QObject* dialog = dialogBehind(named);
        QVERIFY2(dialog, "opening a song built no progress dialog");
        QVERIFY(named->property("visible").toBool());
        QVERIFY(dialog->property("visible").toBool());
        QCOMPARE(text(dialog, "m_text_message"), QStringLiteral("Opening Tone song.wav"));
        QCOMPARE(text(dialog, "m_text_step"), QStringLiteral("Decoding the sound..."));
        verifyCentred(dialog);
        // The song opens and the dialog goes.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->windowTitle().startsWith("Tunelance 1.0 Tone song.wav"), tltest::kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), tltest::kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!named->property("visible").toBool(), tltest::kLongWaitMs);
        QVERIFY(m_window->windowTitle() != title);
    }

    // What exportTo shows at once, and the step the progress names as the export goes on.
    void exportNamesSongFileAndStep()
    {
        QVERIFY2(m_window->windowTitle().startsWith("Tunelance 1.0 Tone song.wav"), "the song is not open");
        QObject* named = child("exportFormatBuilderDlg");
        QVERIFY(named);
        QuietBuilder builder;
        builder.root = m_window->rootObject();
        const QString out = tltest::freshDir(QStringLiteral("export")) + QStringLiteral("/take.wav");
        builder.exportTo(out, 6, ExportParamaters());
        QVERIFY2(builder.messages.isEmpty(), qPrintable(builder.messages.join("; ")));
        QObject* dialog = dialogBehind(named);
        QVERIFY2(dialog, "the export built no progress dialog");
        QVERIFY(named->property("visible").toBool());
        QVERIFY(dialog->property("visible").toBool());
        QCOMPARE(text(dialog, "m_text_message"), QStringLiteral("Exporting Tone song.wav to take.wav"));
        QCOMPARE(text(dialog, "m_text_step"), QStringLiteral("Rendering the song with its tempo, key and equalizer..."));
        verifyCentred(dialog);
        // The progress of the render, then of writing the file, goes into the step line.
        builder.onPercentDone(0.4f);
        QCOMPARE(text(dialog, "m_text_step"), QStringLiteral("Rendering the song with its tempo, key and equalizer: 40 %"));
        builder.onPercentDone(0.9f);
        QCOMPARE(text(dialog, "m_text_step"), QStringLiteral("Writing take.wav: 90 %"));
        // Cancel stops the export and closes the dialog.
        QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
        QTRY_VERIFY_WITH_TIMEOUT(!builder.isExporting(), tltest::kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), tltest::kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!named->property("visible").toBool(), tltest::kLongWaitMs);
    }

    // While a progress dialog shows, the view under it is out of reach as under a modal window: a
    // click on one of its buttons beside the dialog and its key shortcuts do nothing. Escape
    // cancels the dialog, and the keys go back to what had them.
    void holdsTheViewWhileShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("open-song progress") << QStringLiteral("nativeFormatBuilderDlg");
        QTest::newRow("export progress") << QStringLiteral("exportFormatBuilderDlg");
    }
    void holdsTheViewWhileShown()
    {
        QFETCH(QString, name);
        QObject* named = child(qPrintable(name));
        auto* stop = qobject_cast<QQuickItem*>(child("buttonStop"));
        QVERIFY(named && stop);
        QQuickItem* root = m_window->rootObject();
        QSignalSpy used(root, SIGNAL(uiElementUsed(QString, QVariant)));
        QVERIFY(used.isValid());
        const QPoint onStop = stop->mapToScene(QPointF(stop->width() / 2, stop->height() / 2)).toPoint();
        const auto clickAndShortcut = [&] {
            QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, onStop);
            QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier);
        };
        const auto usedNames = [&] {
            QStringList names;
            for (const QList<QVariant>& call : used)
                names << call.value(0).toString();
            return names;
        };
        // Without the dialog both reach the view.
        root->forceActiveFocus();
        clickAndShortcut();
        QCOMPARE(usedNames(), QStringList({"Button_Stop", "Menu_Undo"}));
        used.clear();
        QQuickItem* focused = m_window->quickWindow()->activeFocusItem();
        QVERIFY(focused);

        QVERIFY(QMetaObject::invokeMethod(named, "open"));
        QObject* dialog = dialogBehind(named);
        QVERIFY2(dialog, "opening the shell built no dialog");
        QSignalSpy canceled(dialog, SIGNAL(qmlDialogCanceled()));
        QVERIFY(canceled.isValid());
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QQuickItem*>(dialog)->isVisible(), tltest::kLongWaitMs);
        QVERIFY2(!dialogRect(dialog).contains(onStop),
            qPrintable(QString("the dialog at %1 covers the Stop button: the click would prove nothing")
                           .arg(describe(dialogRect(dialog)))));
        clickAndShortcut();
        QVERIFY2(used.isEmpty(), qPrintable("reached the view under the dialog: " + usedNames().join(", ")));
        QCOMPARE(canceled.count(), 0);

        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QCOMPARE(canceled.count(), 1);
        QCOMPARE(dialog->property("visible").toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(named->property("visible").toBool(), false, tltest::kLongWaitMs);
        QCOMPARE(m_window->quickWindow()->activeFocusItem(), focused);
        QVERIFY2(root->hasFocus(), "the view lost the focus its key shortcuts need");
        QVERIFY2(used.isEmpty(), qPrintable("Escape reached the view: " + usedNames().join(", ")));
    }

    // Each dialog, shown with a long song name at the GUI scales of the options, keeps its texts,
    // its bar and its Cancel button inside its window and apart.
    void layoutInsideTheWindow_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("scale");
        for (const char* type : {"NativeFormatBuilderDialog", "ExportFormatBuilderDialog"}) {
            for (double scale : {1.0, 1.25})
                QTest::addRow("%s %.2f", type, scale) << QString::fromLatin1(type) << scale;
        }
    }
    void layoutInsideTheWindow()
    {
        QFETCH(QString, type);
        QFETCH(double, scale);
        // The main view's way of holding the dialog.
        const QString rootQml = tltest::privateHome() + QStringLiteral("/progressroot.qml");
        QFile f(rootQml);
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName() + ": " + f.errorString()));
        f.write("import QtQuick 2.4\nimport \"qrc:/Tl/Dialogs\" as TLDlg2\n"
                "Item { width: 700; height: 500\n  TLDlg2." + type.toUtf8() + " { objectName: \"dlg\" }\n}\n");
        f.close();
        QQuickWidget view;
        view.setSource(QUrl::fromLocalFile(rootQml));
        QVERIFY2(view.errors().isEmpty(), qPrintable(view.errors().value(0).toString()));
        QObject* dialog = view.rootObject()->findChild<QObject*>(QStringLiteral("dlg"));
        QVERIFY(dialog);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, tltest::kLongWaitMs));
        dialog->setProperty("scSF", scale);
        dialog->setProperty("scFontPoints", 10.0 * scale);
        dialog->setProperty("stepName", QStringLiteral("Decoding the sound and the CD+G graphics"));
        dialog->findChild<QObject*>("m_text_message")
            ->setProperty("text", QStringLiteral("Opening A rather long song name by a band with a long name.mp3"));
        dialog->findChild<QObject*>("m_progressBar1")->setProperty("value", 0.5);
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        auto* body = qobject_cast<QQuickItem*>(dialog->findChildren<QObject*>(QRegularExpression(QStringLiteral("ProgressBody$"))).value(0));
        QVERIFY2(body, "no body item");
        QTRY_VERIFY_WITH_TIMEOUT(body->isVisible(), tltest::kLongWaitMs);
        QQuickWindow* window = body->window();
        QVERIFY2(window == view.quickWindow(), "the dialog is a window of its own, not drawn inside the view");

        const auto firstProblem = [&]() -> QString {
            const QRectF inside = dialogRect(dialog);
            if (!QRectF(0, 0, view.width(), view.height()).contains(inside))
                return QString("the dialog at %1 is not inside the view").arg(describe(inside));
            QList<QPair<QString, QRectF>> parts;
            for (const char* name : {"m_text_message", "m_text_step", "m_progressBar1"}) {
                auto* item = qobject_cast<QQuickItem*>(dialog->findChild<QObject*>(QLatin1String(name)));
                if (!item)
                    return QStringLiteral("no %1").arg(QLatin1String(name));
                const qreal h = item->property("contentHeight").isValid() ? item->property("contentHeight").toReal()
                                                                          : item->height();
                parts << qMakePair(QString(name), item->mapRectToScene(QRectF(0, 0, item->width(), h)));
            }
            QQuickItem* cancel = frameButton(window->contentItem(), QStringLiteral("Cancel"));
            if (!cancel)
                return QStringLiteral("no Cancel button");
            parts << qMakePair(QStringLiteral("Cancel"), cancel->mapRectToScene(QRectF(0, 0, cancel->width(), cancel->height())));
            for (const auto& part : parts) {
                if (part.second.isEmpty() || !inside.contains(part.second))
                    return QString("%1 at %2 is not inside the dialog at %3").arg(part.first, describe(part.second), describe(inside));
            }
            for (int i = 0; i < parts.size(); ++i) {
                for (int j = i + 1; j < parts.size(); ++j) {
                    if (parts[i].second.intersects(parts[j].second))
                        return QString("%1 %2 and %3 %4 overlap")
                            .arg(parts[i].first, describe(parts[i].second), parts[j].first, describe(parts[j].second));
                }
            }
            return QString();
        };
        // The window takes its content's height over the first frames.
        QTRY_VERIFY2_WITH_TIMEOUT(firstProblem().isEmpty(), qPrintable(firstProblem()), tltest::kLongWaitMs);
        QCOMPARE(dialog->findChild<QObject*>("m_text_step")->property("text").toString(),
            QStringLiteral("Decoding the sound and the CD+G graphics: 50 %"));
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
    }
};

TL_QTEST_GUI_MAIN(TestProgressDialogs)
#include "tst_progressdialogs.moc"
