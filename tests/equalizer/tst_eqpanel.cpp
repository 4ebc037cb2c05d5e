// SPDX-License-Identifier: GPL-3.0-or-later
// The equalizer panel (QML) with its host and dialog: messages fill its models, user moves are
// reported once and reach the sound, buttons and switches report exactly what they should.
#include "testenv.h"
#include "waits.h"

#include "base/cglobals.h"
#include "base/configfile.h"
#include "eqtestdlg.h"
#include "equalizer/ui/interactionwithqml.h"
#include "equalizer/preparejsonstring.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QFile>
#include <QJSValue>
#include <QMouseEvent>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>

#include <cmath>
#include <memory>

// Drives the equalizer panel from both ends. JSON messages go in through the dialog, user moves go
// in through the QML items or as real mouse and key events, and results are read back from the QML
// models, the dialog and the global preset. init() builds a fresh dialog for each test and each
// data row, and cleanup() destroys it, so no switch or slider position carries over. Tests that
// measure the drawing call showAt() first, because positions exist only once the scene is laid
// out. Helpers stay outside the private slots, since Qt Test runs those as tests.
class TestEqPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<EqTestDlg> m_dlg;
    // Borrowed from the dialog's QML tree, like the two models below: init() looks them up again
    // for each new dialog, and they must not be used once that dialog is gone.
    QObject* m_layer = nullptr;
    // Row 0 is the preamp, "All", and rows 1 to 31 are the bands, so a band's row is its band
    // number plus one: band 17, "1K", is row 18.
    QObject* m_sliders = nullptr;
    // One row per preset; the row's "key" equals its position, which listMessages() checks after a
    // deletion.
    QObject* m_presets = nullptr;

    // Goes through the model's own get() method by name, as the model is known here only as a
    // QObject. The row is fetched anew on each call, so a check sees the state after the latest
    // message. If the call fails the value stays undefined and its numbers read as NaN, which no
    // comparison accepts.
    QJSValue entry(QObject* model, int i)
    {
        QJSValue v;
        QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, v), Q_ARG(int, i));
        return v;
    }
    int count(QObject* model) { return model->property("count").toInt(); }
    // Takes the model row, not the band number, and "L" or "R" for the channel. This is what the
    // panel believes; the dialog's own view is read separately through appliedValues().
    double sliderValue(int i, const char* channel) { return entry(m_sliders, i).property(channel).toNumber(); }
    // Hands the panel a JSON text with an "action" and its "data", by the same call for every
    // action the tests use.
    void send(const QString& text)
    {
        m_dlg->sendBackendSignalToQML(QStringLiteral("equalizer"), QStringLiteral("params"), text, false);
    }
    // Searches the whole panel. A root that is not a visual item, or a name that does not occur,
    // gives null, so callers check the result before using it.
    QObject* find(const QString& name) { return findIn(qobject_cast<QQuickItem*>(m_dlg->qmlRoot()), name); }
    // Repeater delegates are reached through the visual item tree only.
    static QObject* findIn(QQuickItem* item, const QString& name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        // Depth first, with the item itself tested before its children, and the first match wins.
        // Names such as "slider", "eqHandle" and "tip" repeat from one slider to the next, so for
        // those the search has to start at the wanted slider's own item.
        for (QQuickItem* child : item->childItems()) {
            if (QObject* found = findIn(child, name))
                return found;
        }
        return nullptr;
    }
    // Emits the button's clicked signal directly, so it works on a dialog that was never shown,
    // and says nothing about whether a mouse could reach the button. With an unknown name there is
    // no object to invoke, the call returns false and the check fails.
    void press(const QString& button) { QVERIFY(QMetaObject::invokeMethod(find(button), "clicked")); }
    // Moves the slider item itself, as a drag would.
    void move(const QString& channel, const QString& slider, int value)
    {
        // Two searches: first the delegate by channel and name, such as "slider_L_1K", then the
        // "slider" inside it. Setting the value needs no window and no mouse event, yet the panel
        // reports the change as a user move, unlike a change made by a "set" message.
        QObject* item = find(QStringLiteral("slider_%1_%2").arg(channel, slider));
        QVERIFY(item);
        findIn(qobject_cast<QQuickItem*>(item), QStringLiteral("slider"))->setProperty("value", value);
    }

private slots:
    void init()
    {
        // Comes before the dialog is created, so that the dialog starts from the fresh
        // configuration and not from what an earlier test left.
        QVERIFY(freshConfiguration());
        m_dlg = std::make_unique<EqTestDlg>();
        QVERIFY(m_dlg->qmlRoot());
        m_layer = find(QStringLiteral("rootEQ"));
        QVERIFY(m_layer);
        // The models are properties of the root layer and not visual items, so find() cannot reach
        // them. A missing property converts to a null pointer, caught just below.
        m_sliders = m_layer->property("slidersModel").value<QObject*>();
        m_presets = m_layer->property("presetsModel").value<QObject*>();
        QVERIFY(m_sliders && m_presets);
        // Fills the preset list, which the tests then count on: slidersAndPresetsArrive() sends no
        // presets of its own before it counts 71. The messages gathered so far are taken away, so
        // that a test begins with none pending.
        m_dlg->loadPresets(nullptr, true);
        m_dlg->takeMessages();
    }
    // Qt Test calls this after a failed test as well, so a dialog left in an odd state, shown or
    // bypassed, does not reach the next one.
    void cleanup() { m_dlg.reset(); }

    void hostRoutesValues()
    {
        InteractionWithQML* host = m_dlg->qmlHost();
        QObject* param = host->paramObject;
        // The two ways to address one parameter: by its full name under "params", or as target
        // "equalizer" with the short name "bypass". Both end at the property equalizer_bypass,
        // which is switched on by the first form and off by the second.
        QVERIFY(!param->property("equalizer_band9").toBool());
        host->sendBackendSignal(QStringLiteral("params"), QStringLiteral("equalizer_bypass"), true, false);
        QVERIFY(param->property("equalizer_bypass").toBool());
        host->sendBackendSignal(QStringLiteral("equalizer"), QStringLiteral("bypass"), false, false);
        QVERIFY(!param->property("equalizer_bypass").toBool());
        // A value sent with the last argument true comes out of the host once as a signal for QML.
        // The spy is created after the two calls above, so they cannot add to its count.
        QSignalSpy forwarded(host, &InteractionWithQML::signalToQML);
        host->sendBackendSignal(QStringLiteral("equalizer"), QStringLiteral("value"), 3, true);
        QCOMPARE(forwarded.count(), 1);
        QCOMPARE(m_dlg->qmlRoot()->property("state").toString(), QStringLiteral("EQ"));
        QVERIFY(!m_dlg->qmlRoot()->property("isOSX").toBool());

        // The results fit 960 divided by the first argument, times the second, cut to a whole
        // number: 960 / 96 x 1.25 = 12.5 gives 12, 960 / 72 = 13.3 gives 13, 960 / 144 = 6.7 gives
        // 6. Zero has no such quotient and gives 10.
        QCOMPARE(InteractionWithQML::fontSizeFor(96, 1.25), 12);
        QCOMPARE(InteractionWithQML::fontSizeFor(72, 1.0), 13);
        QCOMPARE(InteractionWithQML::fontSizeFor(144, 1.0), 6);
        QCOMPARE(InteractionWithQML::fontSizeFor(0, 1.0), 10);
    }

    void hostWindowScaling()
    {
        // The host's window scaling, which the equalizer itself does not start.
        QSettings store(tltest::freshDir(QStringLiteral("scale")) + QStringLiteral("/scale.ini"), QSettings::IniFormat);
        store.setValue(QStringLiteral("Tunelance/scaleFactor"), 1.25);
        QDialog owner;
        InteractionWithQML host;
        InteractionWithQML::initializationStruct init;
        // One plain dialog serves as both parent and the window whose size is managed, so its
        // minimum size shows what the scaling did. It is declared before the host and therefore
        // outlives it.
        init.parentWidget = &owner;
        init.geometryWidget = &owner;
        init.source = QUrl(QStringLiteral("qrc:/eq.qml"));
        host.initQML(init);
        QVERIFY(host.rootObject);
        QCOMPARE(host.rootObject->property("state").toString(), QString()); // no state asked for
        // The size passed in is the unscaled one: with the stored factor 1.25, 400 x 200 becomes a
        // minimum of 500 x 250, and QML is told both the factor and the height.
        host.scaleFactorInit(QSize(400, 200), &store);
        QCOMPARE(owner.minimumSize(), QSize(500, 250));
        QCOMPARE(host.rootObject->property("defScale").toDouble(), 1.25);
        QCOMPARE(host.paramObject->property("defaultMinumumHeight").toInt(), 250);
        // Sizes are computed from the unscaled 400 x 200 again, not from the current 500 x 250:
        // 400 x 0.75 = 300 and 200 x 0.75 = 150. What is stored is the held factor, not the 0.5
        // asked for.
        host.scaleFactorResizeWindow(0.5); // below the minimum: held at 0.75
        QCOMPARE(owner.minimumSize(), QSize(300, 150));
        QCOMPARE(store.value(QStringLiteral("Tunelance/scaleFactor")).toDouble(), 0.75);
        host.getWindowState(Qt::WindowMaximized);
        QVERIFY(host.paramObject->property("isMainWindowMaximized").toBool());
    }

    void slidersAndPresetsArrive()
    {
        // 32 sliders are the preamp and 31 bands, the last one "20K" in row 31.
        QCOMPARE(count(m_sliders), 32);
        QCOMPARE(entry(m_sliders, 0).property("name").toString(), QStringLiteral("All"));
        QVERIFY(!entry(m_sliders, 0).property("isDef").toBool());
        QCOMPARE(entry(m_sliders, 31).property("name").toString(), QStringLiteral("20K"));
        QCOMPARE(count(m_presets), 71);
        // An empty list is no order to clear: both models keep their rows.
        send(QStringLiteral("{\"action\":\"sliders\",\"data\":[]}"));
        send(QStringLiteral("{\"action\":\"presets\",\"data\":[]}"));
        QCOMPARE(count(m_sliders), 32);
        QCOMPARE(count(m_presets), 71);
    }

    void listMessages()
    {
        // Presets are addressed by name, and a message touches just the ones it lists. Rows 0 and
        // 10 are the two named here, and row 1 stands for those left alone.
        send(QStringLiteral("{\"action\":\"hide\",\"data\":[{\"name\":\"Flat\"},{\"name\":\"Bass -10db\"}]}"));
        QVERIFY(entry(m_presets, 0).property("hidden").toBool());
        QVERIFY(entry(m_presets, 10).property("hidden").toBool());
        QVERIFY(!entry(m_presets, 1).property("hidden").toBool());
        send(QStringLiteral("{\"action\":\"show\",\"data\":[{\"name\":\"Flat\"}]}"));
        QVERIFY(!entry(m_presets, 0).property("hidden").toBool());
        QVERIFY(entry(m_presets, 10).property("hidden").toBool());

        // In this form a slider's value is a pair, left then right, so "1K" becomes 6 on the left
        // and -6 on the right. The effect shows only when the preset is used further down.
        send(
            PrepareJSONString::stringForUpdatePreset(QStringLiteral("{\"name\":\"Flat\",\"values\":{\"1K\":[6,-6]}}")));
        // Deleting closes the gap: "All -5db" is now in row 1 with key 1, and the last of the 70
        // rows, row 69, has key 69. Keys that kept their old numbers would no longer match the
        // rows.
        send(PrepareJSONString::stringForDeletePreset(QStringLiteral("{\"name\":\"All +5db\"}")));
        QCOMPARE(count(m_presets), 70);
        QCOMPARE(entry(m_presets, 1).property("name").toString(), QStringLiteral("All -5db"));
        QCOMPARE(entry(m_presets, 1).property("key").toInt(), 1);
        QCOMPARE(entry(m_presets, 69).property("key").toInt(), 69);

        // Uses the updated preset, so this checks the update as well. Row 17, the band next to
        // "1K", is not in the update and stays at 0.
        send(PrepareJSONString::stringForUsePreset(QStringLiteral("Flat")));
        QCOMPARE(sliderValue(18, "L"), 6.0);
        QCOMPARE(sliderValue(18, "R"), -6.0);
        QCOMPARE(sliderValue(17, "L"), 0.0);
        // An empty name selects nothing: the row selected a moment ago loses its mark.
        send(PrepareJSONString::stringForUsePreset(QString()));
        QVERIFY(!entry(m_presets, 0).property("selected").toBool());
    }

    void usePresetAppliesBothRowsAndReportsOnce()
    {
        // QML signals are not known at compile time, so the spy needs the old string form with
        // exactly these parameter types.
        QSignalSpy values(m_dlg->qmlRoot(), SIGNAL(newValue(QString, QString, QVariant)));
        const QString use = PrepareJSONString::stringForUsePreset(QStringLiteral("Bass/Treble -10db"));
        send(use);
        send(use); // the same text again changes nothing
        // The preset moves many sliders, but is reported as one "eq_preset" and not slider by
        // slider.
        QCOMPARE(values.count(), 1);
        QCOMPARE(values.at(0).at(0).toString(), QStringLiteral("eq_preset"));
        // The left and right values differ here, so a panel that copied one row to the other would
        // be caught. The same -5 is then looked for in the global preset, where the index is the
        // band number, 10, and not the model row, 11.
        QCOMPARE(sliderValue(11, "L"), -10.0); // band 10 ("200")
        QCOMPARE(sliderValue(11, "R"), -5.0);
        QCOMPARE(m_dlg->presets().at(m_dlg->selectedPreset()).name, QStringLiteral("Bass/Treble -10db"));
        QCOMPARE(g_tlEQPreset.values[TL_PRESET_DATA::kRightBand0 + 10], -5.0);
        QVERIFY(entry(m_presets, 7).property("selected").toBool());

        // A preset object without a slider's key gives it "def".
        send(QStringLiteral("{\"action\":\"add\",\"data\":{\"name\":\"Sparse\",\"show\":true,"
                            "\"valuesL\":{\"1K\":4,\"def\":-2},\"valuesR\":{\"def\":1}}}"));
        // "1K" has its own left value, 4. Row 5 is not named in either list, so it takes each
        // channel's own default: -2 on the left and 1 on the right.
        send(PrepareJSONString::stringForUsePreset(QStringLiteral("Sparse")));
        QCOMPARE(sliderValue(18, "L"), 4.0);
        QCOMPARE(sliderValue(5, "L"), -2.0);
        QCOMPARE(sliderValue(5, "R"), 1.0);
    }

    void linkedMoveReportsBothRows()
    {
        QSignalSpy values(m_dlg->qmlRoot(), SIGNAL(newValue(QString, QString, QVariant)));
        // The rows are linked in a new dialog, so one move of the left band gives two reports, the
        // moved channel first, both with 12. Band 17 of the right channel follows in the applied
        // values, and the preset in force is no longer a named one but "Custom".
        move(QStringLiteral("L"), QStringLiteral("1K"), 12);
        QCOMPARE(values.count(), 2);
        QCOMPARE(values.at(0).at(1).toString(), QStringLiteral("L"));
        QCOMPARE(values.at(1).at(1).toString(), QStringLiteral("R"));
        QCOMPARE(values.at(1).at(2).toInt(), 12);
        QCOMPARE(m_dlg->appliedValues()[TL_PRESET_DATA::kRightBand0 + 17], 12.0);
        QCOMPARE(g_tlEQPreset.name, QStringLiteral("Custom"));

        values.clear();
        // The preamps are not tied together by the link: moving the left one gives a single
        // report, and the right one stays at 0 in the model and in the sound.
        move(QStringLiteral("L"), QStringLiteral("All"), -20);
        QCOMPARE(values.count(), 1);
        QCOMPARE(sliderValue(0, "R"), 0.0);
        QCOMPARE(m_dlg->appliedValues()[TL_PRESET_DATA::kLeftPreamp], -20.0);
        QCOMPARE(m_dlg->appliedValues()[TL_PRESET_DATA::kRightPreamp], 0.0);

        // A "set" from the dialog moves the sliders without any report.
        values.clear();
        // Without this silence the dialog would get its own change back as if the user had made
        // it. The band stood at 12 before, so reaching 0 proves that the message arrived.
        m_dlg->setZeroSliders();
        QCOMPARE(sliderValue(18, "L"), 0.0);
        QCOMPARE(values.count(), 0);
    }

    void separateRowsAndSwitches()
    {
        QSignalSpy clicks(m_dlg->qmlRoot(), SIGNAL(elementClicked(QString)));
        press(QStringLiteral("eqLinkSwitch"));
        // The first press separates the rows, and that is the press reported as "on": the switch
        // is on when the rows are not linked. showAt() relies on this name too.
        QCOMPARE(clicks.last().at(0).toString(), QStringLiteral("eq_switcher_preamp_on"));
        QVERIFY(!m_dlg->isLinked());
        QSignalSpy values(m_dlg->qmlRoot(), SIGNAL(newValue(QString, QString, QVariant)));
        // Now one move gives one report, and the right band keeps its 0.
        move(QStringLiteral("L"), QStringLiteral("1K"), 6);
        QCOMPARE(values.count(), 1);
        QCOMPARE(sliderValue(18, "R"), 0.0);

        press(QStringLiteral("eqBypassSwitch"));
        QCOMPARE(clicks.last().at(0).toString(), QStringLiteral("eq_switcher_bypass_on"));
        QVERIFY(m_dlg->isBypassed());
        // Bypass also locks the sliders themselves; the inner "slider" is looked at, not the
        // delegate around it.
        QObject* slider
            = findIn(qobject_cast<QQuickItem*>(find(QStringLiteral("slider_L_1K"))), QStringLiteral("slider"));
        QVERIFY(!slider->property("enabled").toBool());
        press(QStringLiteral("eqBypassSwitch"));
        QVERIFY(!m_dlg->isBypassed());
    }

    void buttonsReportOnlyWithASelection()
    {
        QSignalSpy values(m_dlg->qmlRoot(), SIGNAL(newValue(QString, QString, QVariant)));
        // Nothing is selected in a new dialog, so there is no preset these two buttons could act
        // on and they stay silent.
        press(QStringLiteral("eqButtonDelete"));
        press(QStringLiteral("eqButtonUpdate"));
        QCOMPARE(values.count(), 0);

        // The test dialog takes the new preset's name from here, where a user would type it. It
        // has to be set before the press, because the press handles the creation to its end.
        m_dlg->nextName = QStringLiteral("Mine");
        press(QStringLiteral("eqButtonCreate"));
        // Create, and (reported first, as it happens inside the dialog's handling) the panel
        // applying the new preset the dialog told it to select.
        QCOMPARE(values.count(), 2);
        QCOMPARE(values.at(0).at(0).toString(), QStringLiteral("eq_preset"));
        QCOMPARE(values.at(1).at(1).toString(), QStringLiteral("Create"));
        // The report carries all slider values as JSON text, keyed by slider name: 32 entries, the
        // preamp and the 31 bands.
        const QJsonObject all = QJsonDocument::fromJson(values.at(1).at(2).toString().toUtf8()).object();
        QCOMPARE(all.size(), 32);
        QCOMPARE(count(m_presets), 72); // the dialog stored it and told the panel
        QVERIFY(entry(m_presets, 71).property("selected").toBool());

        // Cleared because the create step left two reports. With "Mine" now selected, Update
        // reports once and names the preset inside its JSON.
        values.clear();
        press(QStringLiteral("eqButtonUpdate"));
        QCOMPARE(values.count(), 1);
        QCOMPARE(QJsonDocument::fromJson(values.at(0).at(2).toString().toUtf8()).object().value("name").toString(),
            QStringLiteral("Mine"));
        QCOMPARE(m_dlg->boxes.last().text, QStringLiteral("The presets have been saved."));

        press(QStringLiteral("eqButtonDelete"));
        // Back to the 71 presets there were before the creation, checked in the panel's list and,
        // by name, in the dialog's.
        QCOMPARE(count(m_presets), 71);
        QVERIFY(!m_dlg->getPresetNames().contains(QStringLiteral("Mine")));
    }

    void gatheredSlidersStepTogether()
    {
        QSignalSpy values(m_dlg->qmlRoot(), SIGNAL(newValue(QString, QString, QVariant)));
        // Gathers by channel and model row: the left preamp and the left row 5. The count is kept
        // in the host's parameters, where other parts of the panel can read it.
        QMetaObject::invokeMethod(m_layer, "toggleGathered", Q_ARG(QVariant, "L"), Q_ARG(QVariant, 0));
        QMetaObject::invokeMethod(m_layer, "toggleGathered", Q_ARG(QVariant, "L"), Q_ARG(QVariant, 5));
        QCOMPARE(m_dlg->qmlHost()->paramObject->property("equalizer_getheredItems").toInt(), 2);
        // One key step is 1 dB for both gathered sliders, each from its own value, here 0. The
        // preamp is also checked in the applied values, so the step reached the sound and not just
        // the picture.
        QMetaObject::invokeMethod(m_layer, "arrowKey", Q_ARG(QVariant, int(Qt::Key_Down)));
        QCOMPARE(sliderValue(0, "L"), -1.0);
        QCOMPARE(sliderValue(5, "L"), -1.0);
        QCOMPARE(m_dlg->appliedValues()[TL_PRESET_DATA::kLeftPreamp], -1.0);
        // Opening a file drops the gathered sliders. The flag that goes with it is back to false
        // by the time the call returns, so a second opening can raise it again.
        m_dlg->userOpenNewFile();
        QCOMPARE(m_dlg->qmlHost()->paramObject->property("equalizer_getheredItems").toInt(), 0);
        QVERIFY(!m_dlg->qmlHost()->paramObject->property("equalizer_userOpenFile").toBool());
    }

    // Sliders gathered by Ctrl-clicks on their handles step together with every Up and Down
    // the user presses, and stay gathered until dropped: not only the first press moves them.
    void gatheredSlidersFollowEveryArrowKey()
    {
        showAt(1.0, false);
        // Key events go to the active window, and being shown does not make a window active, so
        // this is asked for and waited for separately.
        m_dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dlg.get(), tltest::kLongWaitMs));
        QWidget* view = m_dlg->qmlHost()->quickWidget;
        QObject* params = m_dlg->qmlHost()->paramObject;
        QVERIFY(view && params);
        const QStringList names {QStringLiteral("All"), QStringLiteral("1K"), QStringLiteral("16K")};
        QList<int> indexes;
        // The keys go where the application sends them: to the panel, after a click on it.
        QWidget* const focus = nullptr;
        // Near the upper edge and away from the handles, so the click brings the focus without
        // moving a band; the expected values further down count from 0.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() / 2, 4));
        QTRY_VERIFY_WITH_TIMEOUT(view->hasFocus(), tltest::kLongWaitMs);
        // Held down through all the clicks. The panel's own flag is checked, because a press that
        // went elsewhere would show up only later as a wrong count.
        QTest::keyPress(focus, Qt::Key_Control, Qt::ControlModifier);
        QVERIFY(params->property("isCtrlPressed").toBool());
        for (const QString& name : names) {
            auto* item = qobject_cast<QQuickItem*>(find(QStringLiteral("slider_L_") + name));
            auto* handle = qobject_cast<QQuickItem*>(findIn(item, QStringLiteral("eqHandle")));
            QVERIFY2(handle, qPrintable(name));
            // The handle's centre is mapped to the scene, as the click is given in the view's
            // coordinates.
            QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier,
                handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint());
            // The order matches names, so that indexes[k] and names[k] mean the same slider in the
            // messages below.
            indexes << (item->property("sliderIndex").toInt());
        }
        // Released before the arrows, which are thus sent without a modifier. The sliders must
        // stay gathered after the release.
        QTest::keyRelease(focus, Qt::Key_Control, Qt::NoModifier);
        QCOMPARE(params->property("equalizer_getheredItems").toInt(), names.size());
        // Created after the clicks, so the total at the end holds nothing but the reports of the
        // arrow keys.
        QSignalSpy values(m_dlg->qmlRoot(), SIGNAL(newValue(QString, QString, QVariant)));
        // Each pair is a key and the value all three sliders should have after it, counted from 0:
        // three steps down to -3, then one up to -2. Checking after each press shows which one was
        // lost.
        const QList<std::pair<Qt::Key, int>> presses {{Qt::Key_Down, -1}, {Qt::Key_Down, -2}, {Qt::Key_Down, -3},
            {Qt::Key_Up, -2}};
        for (const auto& [key, expected] : presses) {
            QTest::keyClick(focus, key);
            for (int k = 0; k < indexes.size(); ++k)
                QVERIFY2(sliderValue(indexes[k], "L") == expected,
                    qPrintable(QStringLiteral("%1 at %2 dB after the press, expected %3")
                                   .arg(names[k])
                                   .arg(sliderValue(indexes[k], "L"))
                                   .arg(expected)));
            QCOMPARE(params->property("equalizer_getheredItems").toInt(), names.size());
        }
        // Each move reported, a band also for the linked right row: 3 sliders, 2 of them bands.
        QCOMPARE(values.count(), presses.size() * (names.size() + 2));
        QCOMPARE(m_dlg->appliedValues()[TL_PRESET_DATA::kLeftPreamp], -2.0);
    }

    // A click lands on the value drawn under it: a plain click on a handle's drawn centre leaves
    // the band as it is, and a click n pixels lower (or higher) moves it by n over the drawn
    // pixels per dB, within half a step (and a pixel). A Ctrl-click gathers the band, and leaves
    // its value, even when the window never saw the Control key (it did not have the keyboard).
    void clickLandsOnTheDrawnValue_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("1.00") << 1.0;
        QTest::newRow("1.25") << 1.25;
    }
    void clickLandsOnTheDrawnValue()
    {
        QFETCH(double, scale);
        showAt(scale, false);
        QWidget* view = m_dlg->qmlHost()->quickWidget;
        QVERIFY(view);
        const QString band = QStringLiteral("1K");
        // Measured before the loop, because it moves the band to both ends and leaves it at -60;
        // the loop sets its own start value each time.
        const DrawnSlider drawn = drawnSlider(band);
        QVERIFY(drawn.handle);
        QQuickItem* handle = drawn.handle;
        const int index = drawn.index;
        const qreal pxPerDb = drawn.pxPerDb;

        // The offsets are in pixels, positive downwards. The last one goes above the handle, so
        // both directions are covered from each start value.
        for (int start : {0, -20, 12}) {
            for (int offset : {0, 15, 40, -30}) {
                move(QStringLiteral("L"), band, start);
                QCOMPARE(sliderValue(index, "L"), double(start));
                const QPointF centre = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2));
                // A click lands on a whole pixel, so the rounded point, not the asked offset, is
                // used for the expected value.
                const QPoint at(qRound(centre.x()), qRound(centre.y() + offset));
                QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
                // Lower on the screen is quieter, hence the minus. At 3 px per dB, for example, a
                // click 15 px below a handle at 0 expects 0 - 15 / 3 = -5 dB. The result is held
                // to the slider's range of -60 to 30.
                const double expected = qBound(-60.0, start - (at.y() - centre.y()) / pxPerDb, 30.0);
                const double value = sliderValue(index, "L");
                // Half a step, and the pixel the drawing rounds the handle's place to.
                QVERIFY2(qAbs(value - expected) <= 0.5 + 1 / pxPerDb && (offset != 0 || value == start),
                    qPrintable(QString("a click %1 px below the handle drawn at %2 dB (%3 px per dB) set %4 dB, "
                                       "expected %5")
                                   .arg(at.y() - centre.y())
                                   .arg(start)
                                   .arg(pxPerDb)
                                   .arg(value)
                                   .arg(expected)));
            }
        }

        // Ctrl-clicks on other bands' handles: gathered, not moved.
        QVERIFY(!m_dlg->qmlHost()->paramObject->property("isCtrlPressed").toBool());
        int gathered = 0;
        for (const char* name : {"100", "16K"}) {
            auto* other = qobject_cast<QQuickItem*>(find(QStringLiteral("slider_L_") + QLatin1String(name)));
            auto* otherHandle = qobject_cast<QQuickItem*>(findIn(other, QStringLiteral("eqHandle")));
            QVERIFY2(otherHandle, name);
            const int otherIndex = other->property("sliderIndex").toInt();
            const double before = sliderValue(otherIndex, "L");
            QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier,
                otherHandle->mapToScene(QPointF(otherHandle->width() / 2, otherHandle->height() / 2 + 20)).toPoint());
            // Grows by one with each click: a second gathered band joins the first and does not
            // replace it.
            QCOMPARE(m_dlg->qmlHost()->paramObject->property("equalizer_getheredItems").toInt(), ++gathered);
            QCOMPARE(sliderValue(otherIndex, "L"), before);
        }
    }

    // A press anywhere on the drawn handle takes hold of it where it is: the band keeps its value
    // (at small scales a pixel is a dB or more, so a press a little off the handle's centre used
    // to move it). A drag then moves the band by the distance dragged over the drawn pixels per
    // dB, whatever the press's offset on the handle; letting go leaves it there.
    void pressOnTheHandleHoldsIt_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("start");
        QTest::newRow("0.81, 0 dB") << 0.81 << 0;
        QTest::newRow("0.81, -20 dB") << 0.81 << -20;
        QTest::newRow("0.81, +30 dB (top end)") << 0.81 << 30;
        QTest::newRow("1.00, +7 dB") << 1.0 << 7;
        QTest::newRow("1.25, -60 dB (bottom end)") << 1.25 << -60;
    }
    void pressOnTheHandleHoldsIt()
    {
        QFETCH(double, scale);
        QFETCH(int, start);
        showAt(scale, false);
        QWidget* view = m_dlg->qmlHost()->quickWidget;
        QVERIFY(view);
        const QString band = QStringLiteral("250");
        const DrawnSlider drawn = drawnSlider(band);
        QVERIFY(drawn.handle);
        QQuickItem* handle = drawn.handle;
        const int index = drawn.index;
        const qreal pxPerDb = drawn.pxPerDb;
        // The handle's drawn length along the track (the picture is turned a quarter).
        const qreal length = handle->width();
        QVERIFY2(length >= 10, qPrintable(QString("the handle is drawn %1 px long").arg(length)));
        // The furthest whole pixel from the centre that is still well on the handle: for a length
        // of 17 px it is 8 - 1 = 7. The check above makes it at least 4, so the small offsets are
        // always tried.
        const int reach = int(std::floor(length / 2)) - 1;

        // Hides the class's send() within this test. The buttons argument is the state after the
        // event, so it is left for the press and the moves and none for the release; a move is
        // caused by no button at all.
        const auto send = [view](QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                buttons, Qt::NoModifier);
            QApplication::sendEvent(view, &e);
        };
        for (int offset : {0, 2, -2, 6, -6, reach, -reach}) {
            // On a short handle the fixed offsets of 6 would fall beside it, and a press there is
            // a click on the track, which does move the band.
            if (std::abs(offset) > reach)
                continue;
            for (int drag : {0, 1, -1, 3, -4, 25}) {
                // Each combination begins at the start value again, since the drag before it has
                // moved the band.
                move(QStringLiteral("L"), band, start);
                QCOMPARE(sliderValue(index, "L"), double(start));
                const QPointF centre = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2));
                const QPoint at(qRound(centre.x()), qRound(centre.y()) + offset);
                const QString what = QString("scale %1, %2 dB, a press %3 px off the handle's centre (drawn %4 px long, "
                                             "%5 px per dB)")
                                         .arg(scale)
                                         .arg(start)
                                         .arg(offset)
                                         .arg(length)
                                         .arg(pxPerDb);
                send(QEvent::MouseButtonPress, at, Qt::LeftButton);
                // Compared exactly, right after the press and before any move: taking hold must
                // not change the value at all.
                QVERIFY2(sliderValue(index, "L") == start,
                    qPrintable(what + QString(" set %1 dB").arg(sliderValue(index, "L"))));
                // A drag of drag dB's worth of pixels, in small steps as a hand moves.
                const int pixels = qRound(drag * pxPerDb);
                // One step per pixel, as pixels * i / steps grows by one in size each time. At
                // least one step, so a drag of 0 still sends a move to the same place, which must
                // not disturb the value, and nothing is divided by zero.
                const int steps = std::max(1, std::abs(pixels));
                for (int i = 1; i <= steps; ++i)
                    send(QEvent::MouseMove, at - QPoint(0, pixels * i / steps), Qt::LeftButton);
                // Subtracted because screen y grows downwards: a positive drag goes up and raises
                // the value.
                send(QEvent::MouseButtonRelease, at - QPoint(0, pixels), Qt::NoButton);
                // Held to the range, which is what the rows at the ends test: from 30 a drag of 25
                // dB up stays at 30, and from -60 a drag of 4 dB down stays at -60.
                const double expected = qBound(-60.0, start + pixels / pxPerDb, 30.0);
                const double value = sliderValue(index, "L");
                // The band moves in whole dB, so it may be half a step from the exact place; the
                // tiny addition keeps a difference of exactly 0.5 from failing by floating-point
                // error.
                QVERIFY2(std::abs(value - expected) <= 0.5 + 1e-9,
                    qPrintable(what + QString(" and a drag of %1 px up set %2 dB, expected %3").arg(pixels).arg(value).arg(expected)));
            }
        }
    }

    // Scales of the main view's GUI-scale list: the window and every length follow the scale,
    // and the texts of the panel keep clear of each other, of the sliders and of the presets.
    void layoutKeepsTextsApart_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("separate");
        for (double scale : {0.75, 1.0, 1.25}) {
            QTest::addRow("%.2f linked", scale) << scale << false;
            QTest::addRow("%.2f separate", scale) << scale << true;
        }
    }
    void layoutKeepsTextsApart()
    {
        QFETCH(double, scale);
        QFETCH(bool, separate);
        showAt(scale, separate);
        // A failed check inside showAt() returns from that function alone, so without this the
        // test would go on to measure a panel that is not laid out.
        if (QTest::currentTestFailed())
            return;
        auto* sliderArea = qobject_cast<QQuickItem*>(find(QStringLiteral("eqSliderArea")));
        auto* presets = qobject_cast<QQuickItem*>(find(QStringLiteral("eqPresetGroup")));
        QVERIFY(sliderArea && presets);
        QTRY_VERIFY_WITH_TIMEOUT(sliderArea->width() > 0 && presets->width() > 0, tltest::kLongWaitMs);
        const QList<QQuickItem*> titles = {qobject_cast<QQuickItem*>(find(QStringLiteral("eqPreampTitle"))),
            qobject_cast<QQuickItem*>(find(QStringLiteral("eqEqualizerTitle")))};
        for (QQuickItem* title : titles)
            QVERIFY(title && title->isVisible());
        // All rectangles in this test are in scene coordinates, so parts with different parents
        // can be compared directly.
        const QRectF area = sliderArea->mapRectToScene(QRectF(0, 0, sliderArea->width(), sliderArea->height()));
        // Every length is round(2.86 x scale x k): the scale column is defS28 wide.
        const qreal defS28 = std::round(2.86 * scale * 9.7902);
        const qreal defS12 = std::round(2.86 * scale * 4.1958);

        // Each row: the channel text ("L" / "R" over "(db)") centred on the row's height, then
        // the scale column with "30", "0", "-30", "-60" right-aligned in it, clear of the text.
        QList<QRectF> numbers; // of every shown row, for the sliders below
        // The right row is shown only when the rows are separate, so a linked panel is checked for
        // the left row alone.
        for (const QString& ch : separate ? QStringList{"L", "R"} : QStringList{"L"}) {
            const QString where = QStringLiteral("row %1: ").arg(ch);
            auto* channel = qobject_cast<QQuickItem*>(find(QStringLiteral("eqChannelText_") + ch));
            auto* scaleColumn = qobject_cast<QQuickItem*>(find(QStringLiteral("eqScale_") + ch));
            QVERIFY(channel && scaleColumn);
            QQuickItem* row = channel->parentItem();
            QVERIFY2(row->isVisible() && channel->isVisible(), qPrintable(where + "not shown"));
            const QRectF rowRect = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
            // Linked, the one row takes the full height. Separate, each takes a little less than
            // half, by at most two units of defS12, or 24 px at scale 1, which leaves room for
            // what lies between and around the rows.
            if (!separate)
                QVERIFY2(qAbs(rowRect.height() - area.height()) < 1,
                    qPrintable(where + QString("linked row %1 is not the slider area's height %2")
                                           .arg(show(rowRect), show(area))));
            else
                QVERIFY2(rowRect.height() < area.height() / 2 && rowRect.height() > area.height() / 2 - 2 * defS12,
                    qPrintable(where + QString("separate row %1 is not half of %2").arg(show(rowRect), show(area))));
            // Measured by its glyphs and not by its item, since an item may be much larger than
            // the text in it.
            const QRectF channelText = textRect(channel);
            QVERIFY2(channel->property("text").toString().startsWith(ch)
                    && channel->property("text").toString().endsWith(QLatin1String("(db)"))
                    && channel->property("lineCount").toInt() == 2,
                qPrintable(where + "channel text " + channel->property("text").toString()));
            QVERIFY2(qAbs(channelText.center().y() - rowRect.center().y()) <= 1,
                qPrintable(where + QString("channel text %1 not centred on the row %2")
                                       .arg(show(channelText), show(rowRect))));
            QVERIFY2(area.contains(channelText) || channelText.left() >= area.left() - defS12,
                qPrintable(where + QString("channel text %1 far out of the area %2").arg(show(channelText), show(area))));

            const QRectF column = scaleColumn->mapRectToScene(QRectF(0, 0, scaleColumn->width(), scaleColumn->height()));
            QVERIFY2(qAbs(column.width() - defS28) < 0.5,
                qPrintable(where + QString("scale column %1 wide, expected %2").arg(column.width()).arg(defS28)));
            QVERIFY2(column.left() >= channelText.right(),
                qPrintable(where + QString("scale column %1 starts inside the channel text %2")
                                       .arg(show(column), show(channelText))));
            QStringList texts;
            QList<QRectF> rowNumbers;
            // The column also holds items that are not numbers, hence the test of the name. Texts
            // and rectangles are gathered together, so one index serves both.
            for (QQuickItem* label : scaleColumn->childItems()) {
                if (label->objectName() == QLatin1String("eqScaleLabel")) {
                    texts << label->property("text").toString();
                    rowNumbers << textRect(label);
                }
            }
            // Fixes number and order before the loop, which takes the entry before i to be the
            // number directly above.
            QCOMPARE(texts, (QStringList{"30", "0", "-30", "-60"}));
            for (int i = 0; i < rowNumbers.size(); ++i) {
                const QRectF& number = rowNumbers.at(i);
                QVERIFY2(qAbs(number.right() - column.right()) < 1,
                    qPrintable(where + QString("\"%1\" %2 does not end at the column's right edge %3")
                                           .arg(texts.at(i), show(number))
                                           .arg(column.right())));
                // The 3 px are across. A number that is at another height than the channel text
                // passes whatever its horizontal place.
                QVERIFY2(apart(channelText, number, 3),
                    qPrintable(where + QString("channel text %1 runs into \"%2\" %3")
                                           .arg(show(channelText), texts.at(i), show(number))));
                QVERIFY2(rowRect.top() <= number.top() + 0.5 && number.bottom() <= rowRect.bottom() + 0.5,
                    qPrintable(where + QString("\"%1\" %2 outside its row %3").arg(texts.at(i), show(number), show(rowRect))));
                if (i > 0)
                    QVERIFY2(number.top() >= rowNumbers.at(i - 1).bottom(),
                        qPrintable(where + QString("\"%1\" %2 overlaps the number above it %3")
                                               .arg(texts.at(i), show(number), show(rowNumbers.at(i - 1)))));
                for (QQuickItem* title : titles) {
                    const QRectF titleRect = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
                    QVERIFY2(!number.intersects(titleRect),
                        qPrintable(where + QString("\"%1\" %2 is covered by the title %3 %4")
                                               .arg(texts.at(i), show(number), title->objectName(), show(titleRect))));
                }
            }
            numbers << rowNumbers;
        }
        // Taken before the values are moved below, so the picture shows the sliders at rest.
        saveScreenshot(QStringLiteral("%1-eqpanel-%2").arg(scale, 0, 'f', 2).arg(separate ? "separate" : "linked"));

        // Every slider lies right of the numbers and left of the preset group.
        const QRectF group = presets->mapRectToScene(QRectF(0, 0, presets->width(), presets->height()));
        // One loop over both rows: the first half of the indexes is the left row, the second the
        // right. With 32 sliders, i = 32 is the right row's "All". A linked panel leaves at that
        // point, as its right row is not shown.
        for (int i = 0; i < 2 * count(m_sliders); ++i) {
            const QString ch = i < count(m_sliders) ? QStringLiteral("L") : QStringLiteral("R");
            if (ch == QLatin1String("R") && !separate)
                break;
            const QString name = entry(m_sliders, i % count(m_sliders)).property("name").toString();
            auto* item = qobject_cast<QQuickItem*>(find(QStringLiteral("slider_%1_%2").arg(ch, name)));
            QVERIFY2(item, qPrintable(ch + name));
            auto* handleTrack = qobject_cast<QQuickItem*>(findIn(item, QStringLiteral("slider")));
            const QRectF slider = handleTrack->mapRectToScene(QRectF(0, 0, handleTrack->width(), handleTrack->height()));
            // Numbers of both rows are used for each slider, which is harmless: those of the other
            // row are at another height and so count as apart.
            for (const QRectF& number : numbers)
                QVERIFY2(apart(slider, number, 1),
                    qPrintable(QString("slider %1 %2 covers a scale number %3").arg(name, show(slider), show(number))));
            QVERIFY2(slider.right() <= area.right() + 0.5 && slider.right() <= group.left(),
                qPrintable(QString("slider %1 %2 reaches past its area %3 or into the presets %4")
                               .arg(name, show(slider), show(area), show(group))));
        }

        // A value shown while a slider moves stays clear of the frame's titles, even at the top.
        move(QStringLiteral("L"), QStringLiteral("All"), 30);
        for (const char* band : {"20", "630", "800", "1K", "20K"})
            move(QStringLiteral("L"), QLatin1String(band), 30);
        // Counts the values really checked. Hidden ones are passed over, and without this count
        // the loop would succeed with none shown at all.
        int shown = 0;
        for (const char* band : {"All", "20", "630", "800", "1K", "20K"}) {
            auto* tip = qobject_cast<QQuickItem*>(
                findIn(qobject_cast<QQuickItem*>(find(QStringLiteral("slider_L_") + QLatin1String(band))), "tip"));
            QVERIFY2(tip, band);
            if (!tip->isVisible())
                continue;
            ++shown;
            const QRectF tipRect = tip->mapRectToScene(QRectF(0, 0, tip->width(), tip->height()));
            for (QQuickItem* title : titles) {
                QVERIFY(title);
                const QRectF titleRect = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
                QVERIFY2(!title->isVisible() || apart(tipRect, titleRect, 0),
                    qPrintable(QString("the value of %1 %2 covers the title %3 %4")
                                   .arg(band, show(tipRect), title->objectName(), show(titleRect))));
            }
        }
        QVERIFY2(shown > 0, "no value was shown while the sliders moved");
    }

    // The panel is built of its named parts: the frame holds the titles, the slider area and the
    // preset group; the group is a titled box holding the list and the button row; the labels
    // are the panel's own text. Their lengths follow the scale's units.
    void partsAndTheirLengths_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("separate");
        for (double scale : {1.0, 2.0}) {
            QTest::addRow("%.2f linked", scale) << scale << false;
            QTest::addRow("%.2f separate", scale) << scale << true;
        }
    }
    void partsAndTheirLengths()
    {
        QFETCH(double, scale);
        QFETCH(bool, separate);
        showAt(scale, separate);
        // Rounded after scaling, not before. At scale 1 the units below are 9, 13, 28, 45, 50 and
        // 195 px; at scale 2 they are 18, 26, 56, 90, 100 and 390.
        auto unit = [scale](double k) { return std::round(2.86 * scale * k); };
        const qreal defS9 = unit(3.1468), defS13 = unit(4.54), defS28 = unit(9.7902), defS45 = unit(15.7343),
                    defS50 = unit(17.4825), defS195 = unit(68.18);

        struct Part
        {
            const char* objectName;
            // Null where the test makes no demand on the type and checks the place alone.
            const char* type;
            const char* insideOf; // object name of the part it lies in
        };
        // eqPresetGroup is listed twice on purpose: it has to be a Preset, and through its base
        // types a GroupBoxP as well.
        const Part parts[] = {
            {"eqPanel", "Panel", "rootEQ"},
            {"eqPreampTitle", nullptr, "eqPanel"},
            {"eqEqualizerTitle", nullptr, "eqPanel"},
            {"eqSliderArea", "Preamp", "eqPanel"},
            {"eqLinkSwitch", "Switcher", "eqSliderArea"},
            {"eqChannelText_L", "Text", "eqSliderArea"},
            {"eqScale_L", "SliderMarks", "eqSliderArea"},
            {"eqPresetGroup", "Preset", "eqPanel"},
            {"eqPresetGroup", "GroupBoxP", "eqPanel"},
            {"presetListView", nullptr, "eqPresetGroup"},
            {"eqControls", "Controls", "eqPresetGroup"},
            {"eqButtonCreate", "ButtonItem", "eqControls"},
            {"eqButtonDelete", "ButtonItem", "eqControls"},
            {"eqButtonUpdate", "ButtonItem", "eqControls"},
            {"eqBypassSwitch", "Switcher", "eqControls"},
        };
        for (const Part& part : parts) {
            auto* item = qobject_cast<QQuickItem*>(find(QLatin1String(part.objectName)));
            QVERIFY2(item, part.objectName);
            if (part.type)
                QVERIFY2(isA(item, part.type), qPrintable(QStringLiteral("%1 is a %2, not a %3")
                                                              .arg(part.objectName, typeName(item), part.type)));
            // Any depth will do: the part named may be a distant ancestor, so extra items between
            // the two do not break the test.
            QVERIFY2(within(item, part.insideOf),
                qPrintable(QStringLiteral("%1 does not lie in %2").arg(part.objectName, part.insideOf)));
        }
        // Every label of the sliders (band names, scale numbers, channel texts) is the panel's text.
        QList<QQuickItem*> labels;
        // Goes through the whole area instead of looking for names, so that a label added later as
        // a bare text is found too.
        forEachItem(find(QStringLiteral("eqSliderArea")), [&labels](QQuickItem* item) {
            // The values shown above moving sliders are not labels.
            const bool inTip = item->parentItem() && item->parentItem()->objectName() == QLatin1String("tip");
            if (item->inherits("QQuickText") && item->isVisible() && !inTip)
                labels << item;
        });
        for (QQuickItem* label : labels)
            QVERIFY2(isA(label, "Text"), qPrintable(QStringLiteral("label \"%1\" is a %2")
                                                        .arg(label->property("text").toString(), typeName(label))));
        // 31 band names, 4 numbers and a channel text per shown row.
        QCOMPARE(labels.size(), 31 + (separate ? 2 : 1) * 5);

        // A part that is not found gives an empty rectangle, so the lengths come out wrong and no
        // null pointer is followed.
        auto rect = [this](const char* name) {
            auto* item = qobject_cast<QQuickItem*>(find(QLatin1String(name)));
            return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
        };
        const QRectF layer = rect("rootEQ"), frame = rect("eqPanel"), area = rect("eqSliderArea"),
                     group = rect("eqPresetGroup"), buttons = rect("eqControls");
        struct Length
        {
            const char* what;
            qreal actual;
            qreal expected;
        };
        // The entries across add up: at scale 1 the layer is 1000 px wide and the frame 982, the
        // slider area 982 - 195 - 27 = 760, and 9 + 760 + 9 + 195 + 9 is 982 again. For the
        // centring entry the value is the left gap minus the right one, so 0 means equal gaps.
        const Length lengths[] = {
            {"frame's left margin", frame.left() - layer.left(), defS9},
            {"frame's top margin", frame.top() - layer.top(), defS13},
            {"frame's right margin", layer.right() - frame.right(), defS9},
            {"frame's bottom margin", layer.bottom() - frame.bottom(), defS9},
            {"slider area's left margin", area.left() - frame.left(), defS9},
            {"slider area's top margin", area.top() - frame.top(), defS9},
            {"slider area's width", area.width(), frame.width() - defS195 - 3 * defS9},
            {"preset group's width", group.width(), defS195},
            {"preset group's right margin", frame.right() - group.right(), defS9},
            {"preset group's top margin", group.top() - frame.top(), defS13},
            {"gap between slider area and preset group", group.left() - area.right(), defS9},
            {"button row's height", buttons.height(), defS50},
            {"button row's bottom", group.bottom() - buttons.bottom(), 0},
            {"button row centred", (buttons.left() - group.left()) - (group.right() - buttons.right()), 0},
            {"bypass switch's height", rect("eqBypassSwitch").height(), defS45},
            {"Create button's width", rect("eqButtonCreate").width(), defS45},
        };
        for (const Length& l : lengths)
            QVERIFY2(qAbs(l.actual - l.expected) < 0.5,
                qPrintable(QStringLiteral("%1 is %2, expected %3").arg(l.what).arg(l.actual).arg(l.expected)));

        // The scale column: defS28 wide, its numbers ending at its right edge, in every shown row.
        for (const QString& ch : separate ? QStringList{"L", "R"} : QStringList{"L"}) {
            auto* scaleColumn = qobject_cast<QQuickItem*>(find(QStringLiteral("eqScale_") + ch));
            QVERIFY(scaleColumn);
            const QRectF column = scaleColumn->mapRectToScene(QRectF(0, 0, scaleColumn->width(), scaleColumn->height()));
            QVERIFY2(qAbs(column.width() - defS28) < 0.5,
                qPrintable(QStringLiteral("row %1: scale column %2 wide, expected %3").arg(ch).arg(column.width()).arg(defS28)));
            int numbers = 0;
            for (QQuickItem* label : scaleColumn->childItems()) {
                if (label->objectName() != QLatin1String("eqScaleLabel"))
                    continue;
                ++numbers;
                const QRectF number = textRect(label);
                QVERIFY2(qAbs(number.right() - column.right()) < 1,
                    qPrintable(QStringLiteral("row %1: \"%2\" ends at %3, the column at %4")
                                   .arg(ch, label->property("text").toString())
                                   .arg(number.right())
                                   .arg(column.right())));
            }
            QCOMPARE(numbers, 4);
        }
        saveScreenshot(QStringLiteral("%1-eqpanel-parts-%2").arg(scale, 0, 'f', 2).arg(separate ? "separate" : "linked"));
    }

    // Equal values sit level: the preamp's handle and every band's handle of a row are at one
    // height for the same value, whether the row shows band names under its sliders or not.
    void equalValuesSitLevel_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("separate");
        for (double scale : {1.0, 2.0}) {
            QTest::addRow("%.2f linked", scale) << scale << false;
            QTest::addRow("%.2f separate", scale) << scale << true;
        }
    }
    void equalValuesSitLevel()
    {
        QFETCH(double, scale);
        QFETCH(bool, separate);
        showAt(scale, separate);
        // Both ends, the middle and one value off the printed numbers, so that an error in the
        // length of travel shows as well as one in its position.
        for (int value : {0, 30, -60, -17}) {
            setEverySlider(value);
            // The first and the last slider, one from each channel, show that the message reached
            // the whole model before any handle is measured.
            QCOMPARE(sliderValue(0, "L"), double(value));
            QCOMPARE(sliderValue(31, "R"), double(value));

            for (const QString& ch : separate ? QStringList{"L", "R"} : QStringList{"L"}) {
                const qreal preamp = handleCentreY(ch, QStringLiteral("All"));
                // NaN means no handle was found. For the bands no such check is needed, as a
                // difference with NaN is never below 0.5 and so fails by itself.
                QVERIFY2(!std::isnan(preamp), qPrintable(ch + ": no handle on All"));
                for (int i = 1; i < count(m_sliders); ++i) {
                    const QString band = entry(m_sliders, i).property("name").toString();
                    const qreal y = handleCentreY(ch, band);
                    QVERIFY2(qAbs(y - preamp) < 0.5,
                        qPrintable(QStringLiteral("row %1 at %2 dB: the handle of %3 is at y %4, the preamp's at %5")
                                       .arg(ch)
                                       .arg(value)
                                       .arg(band)
                                       .arg(y)
                                       .arg(preamp)));
                }
            }
        }
    }

    // Each number of the dB scale sits level with the centre of the handles at that value, in
    // both rows, at the smallest, the usual and a large scale.
    void scaleNumbersSitAtTheirValues_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("separate");
        for (double scale : {0.75, 1.0, 2.0}) {
            QTest::addRow("%.2f linked", scale) << scale << false;
            QTest::addRow("%.2f separate", scale) << scale << true;
        }
    }
    void scaleNumbersSitAtTheirValues()
    {
        QFETCH(double, scale);
        QFETCH(bool, separate);
        showAt(scale, separate);
        for (const QString& ch : separate ? QStringList {"L", "R"} : QStringList {"L"}) {
            QList<QQuickItem*> labels;
            forEachItem(find(QStringLiteral("eqScale_") + ch), [&labels](QQuickItem* i) {
                if (i->objectName() == QLatin1String("eqScaleLabel"))
                    labels << i;
            });
            QCOMPARE(labels.size(), 4);
            for (QQuickItem* label : labels) {
                // The printed text itself is the value to set, so the label "-30" is compared with
                // handles at -30.
                const int value = label->property("text").toString().toInt();
                setEverySlider(value);
                // The preamp's handle stands for the whole row, because equalValuesSitLevel()
                // compares the others with it.
                const qreal handle = handleCentreY(ch, QStringLiteral("All"));
                const qreal number = textRect(label).center().y();
                QVERIFY2(qAbs(number - handle) <= 1,
                    qPrintable(QStringLiteral("row %1: \"%2\" centred at y %3, the handles at %2 dB at y %4")
                                   .arg(ch)
                                   .arg(value)
                                   .arg(number)
                                   .arg(handle)));
            }
        }
    }

private:
    // Sets every slider of both rows to one value, as the dialog's "set" message does.
    void setEverySlider(int value)
    {
        // The names are read from the model, so the message fits whatever sliders the panel has.
        // Linked rows get the same values too, though the right one is not drawn.
        QJsonObject values;
        for (int i = 0; i < count(m_sliders); ++i)
            values.insert(entry(m_sliders, i).property("name").toString(), value);
        send(QString::fromUtf8(QJsonDocument(QJsonObject {{"action", "set"},
            {"data", QJsonObject {{"valuesL", values}, {"valuesR", values}}}}).toJson(QJsonDocument::Compact)));
    }
    // Shows the dialog at a scale, with the rows linked or separate, and waits for its layout.
    void showAt(double scale, bool separate)
    {
        // Scale and rows are set before the dialog is shown, so that the first layout is already
        // the wanted one.
        m_dlg->onScaleFactorChanged(scale);
        if (separate) {
            QSignalSpy clicks(m_dlg->qmlRoot(), SIGNAL(elementClicked(QString)));
            // The switch toggles, and a new dialog is linked, so a test can ask for separate rows
            // once per dialog. A second press would link them again, and the report checked here
            // would be a different one.
            press(QStringLiteral("eqLinkSwitch"));
            QCOMPARE(clicks.count(), 1);
            QCOMPARE(clicks.at(0).at(0).toString(), QStringLiteral("eq_switcher_preamp_on"));
        }
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get(), tltest::kLongWaitMs));
        auto* layer = qobject_cast<QQuickItem*>(m_layer);
        const qreal width = std::round(1000 * scale);
        // An exposed window may still have its old layout, so the wait is for the layer itself:
        // 1000 px wide at scale 1, 750 at 0.75, and with some height.
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(layer->width() - width) < 0.5 && layer->height() > 0,
            qPrintable(QStringLiteral("layer %1 wide, expected %2").arg(layer->width()).arg(width)), tltest::kLongWaitMs);
    }
    // A left-row band's slider as drawn: its handle, its index in the model, and the drawing's
    // own scale, from where the handle is drawn at both ends (the band is left at -60 dB).
    struct DrawnSlider
    {
        QQuickItem* handle = nullptr;
        int index = -1;
        // Pixels along the track for 1 dB; 0 until it has been measured.
        qreal pxPerDb = 0;
    };
    DrawnSlider drawnSlider(const QString& band)
    {
        DrawnSlider drawn;
        auto* item = qobject_cast<QQuickItem*>(find(QStringLiteral("slider_L_") + band));
        auto* handle = item ? qobject_cast<QQuickItem*>(findIn(item, QStringLiteral("eqHandle"))) : nullptr;
        if (!handle)
            return drawn;
        move(QStringLiteral("L"), band, 30);
        const qreal top = handleCentreY(QStringLiteral("L"), band);
        move(QStringLiteral("L"), band, -60);
        // 90 is the whole range, from 30 down to -60 dB. The y of the lower end is the larger one,
        // so the result is positive; a travel of 270 px, for example, gives 3 px per dB. The
        // dialog has to be shown first, or both ends have the same y.
        drawn.pxPerDb = (handleCentreY(QStringLiteral("L"), band) - top) / 90;
        drawn.index = item->property("sliderIndex").toInt();
        // Callers need to check just the handle, which is null for a missing slider and for an
        // unusable drawing alike.
        drawn.handle = drawn.pxPerDb > 1 ? handle : nullptr; // a drawing of under a pixel a dB is none
        return drawn;
    }
    // The scene height of the centre of a slider's handle, NaN without one.
    qreal handleCentreY(const QString& channel, const QString& slider)
    {
        auto* item = qobject_cast<QQuickItem*>(find(QStringLiteral("slider_%1_%2").arg(channel, slider)));
        auto* handle = qobject_cast<QQuickItem*>(findIn(item, QStringLiteral("eqHandle")));
        if (!handle)
            return std::nan("");
        // The centre is mapped as a point, so the quarter turn of the handle's picture does not
        // matter.
        return handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).y();
    }
    // Whether the item is an instance of the panel's QML type `type` or of a type built on it.
    static bool isA(QObject* item, const char* type)
    {
        // The QML engine names the class of a type written in QML after that type, followed by
        // _QMLTYPE_ and a number that is not fixed, so the comparison stops before the number.
        // With the marker included, "Text" does not match Qt's own QQuickText, nor "Preset" a
        // longer name that begins with it.
        const QByteArray prefix = QByteArray(type) + "_QMLTYPE_";
        // An object may have a class of its own on top of its type's, and a type may be built on
        // another one, so the whole chain of base classes is tried.
        for (const QMetaObject* m = item->metaObject(); m; m = m->superClass()) {
            if (QByteArray(m->className()).startsWith(prefix))
                return true;
        }
        return false;
    }
    static QString typeName(QObject* item) { return QString::fromLatin1(item->metaObject()->className()); }
    // Whether an item of that object name is among the item's ancestors.
    static bool within(QQuickItem* item, const char* ancestor)
    {
        // Starts at the parent: an item does not lie within itself.
        for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
            if (p->objectName() == QLatin1String(ancestor))
                return true;
        }
        return false;
    }
    template<typename F>
    static void forEachItem(QObject* root, F f)
    {
        auto* item = qobject_cast<QQuickItem*>(root);
        if (!item)
            return;
        // The item comes before its children, and the root is included. A null root, as from a
        // failed find(), means no calls at all.
        f(item);
        for (QQuickItem* child : item->childItems())
            forEachItem(child, f);
    }

    // Leaves <build>/screenshots/<backend>-<name>.png for people to look at.
    void saveScreenshot(const QString& name)
    {
        const QString dir = QStringLiteral(TL_SCREENSHOT_DIR);
        QVERIFY2(QDir().mkpath(dir), qPrintable(dir));
        // The backend is part of the name, so that runs with different backends do not overwrite
        // each other's pictures. Anything that is not the software backend counts as opengl.
        const QString backend = QQuickWindow::sceneGraphBackend() == QLatin1String("software") ? QStringLiteral("software")
                                                                                                 : QStringLiteral("opengl");
        const QString file = QStringLiteral("%1/%2-%3.png").arg(dir, backend, name);
        const QImage picture = m_dlg->grab().toImage();
        QVERIFY2(!picture.isNull(), "the dialog drew no picture");
        QVERIFY2(picture.save(file), qPrintable("cannot write " + file));
    }
    // The rectangle a text's glyphs take, in the scene.
    static QRectF textRect(QQuickItem* text)
    {
        const qreal w = text->property("contentWidth").toReal();
        const qreal h = text->property("contentHeight").toReal();
        qreal x = 0;
        // The glyphs take only part of the item's width, and the alignment says which part:
        // right-aligned text 14 px wide in an item of 28 starts at x 14, centred text at 7. The
        // top of the item is taken as the top of the text, so this suits texts that are aligned to
        // the top.
        if (text->property("horizontalAlignment").toInt() == Qt::AlignRight)
            x = text->width() - w;
        else if (text->property("horizontalAlignment").toInt() == Qt::AlignHCenter)
            x = (text->width() - w) / 2;
        return text->mapRectToScene(QRectF(x, 0, w, h));
    }
    // Apart by at least gap pixels across (or not side by side at all).
    static bool apart(const QRectF& a, const QRectF& b, qreal gap)
    {
        // Only the width is extended, by the gap on both sides: with a gap of 3, a text ending at
        // 50 is too near to one starting at 52 if they share some height. Rectangles that merely
        // touch do not intersect, so a gap of 0 allows contact.
        return !a.adjusted(-gap, 0, gap, 0).intersects(b);
    }
    static QString show(const QRectF& r)
    {
        return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
};

// The class is declared in a source file and not in a header, so the code moc generates for it has
// to be included at the end, where the class is complete.
TL_QTEST_GUI_MAIN(TestEqPanel)
#include "tst_eqpanel.moc"
