// SPDX-License-Identifier: GPL-3.0-or-later
// The equalizer dialog inside the main window: its panel runs in the window's QML engine (one
// engine to start and to take down), works there as it does alone, and the window destroyed with
// the dialog inside takes the dialog first and loses no preset the user saved.
#include "testenv.h"
#include "waits.h"

#include "app/ui/quickwidget.h"
#include "eqtestdlg.h"
#include "equalizer/ui/interactionwithqml.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJSValue>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSet>
#include <QSettings>

#include <memory>

namespace {

enum class Host { None, PlainWindow, QmlWindow };

QObject* findIn(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QObject* found = findIn(child, name))
            return found;
    }
    return nullptr;
}

int modelCount(QObject* root, const char* model)
{
    QObject* layer = findIn(qobject_cast<QQuickItem*>(root), QStringLiteral("rootEQ"));
    QObject* m = layer ? layer->property(model).value<QObject*>() : nullptr;
    return m ? m->property("count").toInt() : -1;
}

// The stored presets as a new run reads them: the configuration file opened anew.
QVector<TL_PRESET_DATA> storedPresets()
{
    delete g_eq_settings;
    g_eq_settings = nullptr;
    if (!initConfig() || !g_eq_settings)
        return {};
    EQDlg reader;
    QVector<TL_PRESET_DATA> out;
    reader.loadPresets(&out, false);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Host)

class TestEqInWindow : public QObject
{
    Q_OBJECT

    QString m_mainQml;

private slots:
    void initTestCase()
    {
        // A small main view: what matters is a window that shows QML.
        m_mainQml = tltest::freshDir(QStringLiteral("view")) + QStringLiteral("/main.qml");
        QFile f(m_mainQml);
        const QByteArray text = "import QtQuick 2.4\nItem { width: 320; height: 200; objectName: \"mainRoot\" }\n";
        QVERIFY2(f.open(QIODevice::WriteOnly) && f.write(text) == text.size(), qPrintable(f.errorString()));
    }

    void init() { QVERIFY(freshConfiguration()); }

    void panelEngineAndTeardown_data()
    {
        QTest::addColumn<Host>("host");
        QTest::addColumn<bool>("shared");
        QTest::newRow("alone: own engine") << Host::None << false;
        QTest::newRow("in a widget window: own engine") << Host::PlainWindow << false;
        QTest::newRow("in the QML main window: its engine") << Host::QmlWindow << true;
    }

    void panelEngineAndTeardown()
    {
        QFETCH(Host, host);
        QFETCH(bool, shared);

        std::unique_ptr<QWidget> window;
        QuickWidget* view = nullptr;
        if (host == Host::QmlWindow) {
            view = new QuickWidget;
            window.reset(view);
            view->setSource(QUrl::fromLocalFile(m_mainQml));
            QVERIFY2(view->rootObject(), qPrintable(view->errors().value(0).toString()));
        } else if (host == Host::PlainWindow) {
            window = std::make_unique<QWidget>();
        }
        auto* dlg = new EQDlg(window.get());
        QPointer<EQDlg> alive(dlg);
        QPointer<QQuickWidget> panel(dlg->qmlHost() ? dlg->qmlHost()->quickWidget : nullptr);
        QVERIFY(panel);
        QVERIFY(dlg->qmlRoot());
        QCOMPARE(dlg->qmlRoot()->objectName(), QStringLiteral("eqRoot"));

        // The engine: the main window's when the dialog is inside it, its own otherwise.
        QPointer<QQmlEngine> engine(panel->engine());
        QCOMPARE(view && engine == view->engine(), shared);
        QCOMPARE(qmlEngine(dlg->qmlRoot()), engine.data());

        // The panel works in that engine: the sliders and the stored presets reach it.
        dlg->loadPresets(nullptr, true);
        QCOMPARE(modelCount(dlg->qmlRoot(), "slidersModel"), 32);
        QCOMPARE(modelCount(dlg->qmlRoot(), "presetsModel"), dlg->presets().size());
        QVERIFY(dlg->presets().size() > 0);

        // And it draws there: the shown panel is a picture, not one flat colour.
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg, tltest::kLongWaitMs));
        const QImage shot = panel->grabFramebuffer();
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 2) {
            for (int x = 0; x < shot.width(); x += 2)
                colours.insert(shot.pixel(x, y));
        }
        QVERIFY2(colours.size() > 20, qPrintable(QStringLiteral("%1 colour(s) in a %2x%3 panel")
                                                     .arg(colours.size()).arg(shot.width()).arg(shot.height())));
        dlg->hide();

        // A preset the user saves is in the file at once, not when the program ends.
        QVector<TL_PRESET_DATA> edited = dlg->presets();
        TL_PRESET_DATA mine = edited.first();
        mine.name = QStringLiteral("Saved before quitting");
        mine.isDefault = false;
        mine.visible = true;
        mine.values[TL_PRESET_DATA::kLeftBand0 + 4] = 7.5;
        edited.append(mine);
        QVERIFY(dlg->savePresets(&edited, false));

        // Quitting: the window goes with the dialog inside, and the panel and the engine with
        // it. Alone, the dialog itself is destroyed.
        if (window)
            window.reset();
        else
            delete dlg;
        QVERIFY2(!alive, "the dialog outlived its window");
        QVERIFY2(!panel, "the panel outlived its dialog");
        if (shared)
            QVERIFY2(!engine, "the main window's engine outlived the window");

        const QVector<TL_PRESET_DATA> stored = storedPresets();
        const int at = EQDlg::getPresetIndexFromName(stored, mine.name);
        QVERIFY2(at >= 0, "the saved preset is not in the configuration file");
        QCOMPARE(stored.at(at).values[TL_PRESET_DATA::kLeftBand0 + 4], 7.5);
        QCOMPARE(stored.size(), edited.size());
    }
};

TL_QTEST_GUI_MAIN(TestEqInWindow)
#include "tst_eqinwindow.moc"
