// SPDX-License-Identifier: GPL-3.0-or-later
// The player's QML panels: every control the player binds exists with its signals, as the named
// type it is, the switches' functions, the play time display, and what the panels draw.
#include "testenv.h"
#include "waits.h"

#include "playerfixtures.h"
#include "player/ui/videoframeprovider.h"
#include "player/waveformdata.h"
#include "player/ui/waveformrectangle.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>

namespace {

// A root item that plays the part of the main view. The panels read and write its ui... properties
// and report through uiElementUsed, so a property missing here would leave a panel's binding
// without its source. The size matches the 1000 x 900 window that initTestCase creates.
const char kView[] = R"(
import QtQuick 2.4
import "Tl/Panels"
Item {
    id: mainItem
    width: 1000; height: 900
    property real uiLeftLevelMinValue: 0
    property real uiLeftLevelMaxValue: 100
    property real uiLeftLevelValue: 100
    property real uiRightLevelMinValue: 0
    property real uiRightLevelMaxValue: 100
    property real uiRightLevelValue: 100
    property real uiVolumeMinValue: 0
    property real uiVolumeMaxValue: 100
    property real uiVolumeValue: 50
    property string uiPlayingState: "stopped"
    property real uiPlayDuration: 300000
    property real uiPlayDurationR: 0
    property real uiPlayPosition: 0
    property real uiPlayPositionR: 0
    property string uiSongName: "Song Name"
    property real uiPitchValue: 0
    property real uiTempoValue: 100
    property bool uiFpChecked: false
    property bool uiHqChecked: true
    property bool uiEhqChecked: false
    signal uiElementUsed(string elementName, var param)
    Column {
        width: parent.width
        VideoOutputPanel { width: parent.width; height: 200 }
        WaveFormPanel { width: parent.width; channInverted: true }
        PlaybackPanel { width: parent.width }
        PitchTempoPanel { width: parent.width }
    }
}
)";

} // namespace

// One view serves all the tests, built in initTestCase and deleted in cleanupTestCase. Qt Test
// runs the slots in the order they are declared, and what a test changes (slider range, play time,
// switch states, picture mode) stays changed for the later ones. A new test should therefore set
// what it depends on.
class TestPlayerPanels : public QObject
{
    Q_OBJECT
    QQmlEngine* m_engine = nullptr;
    // Created without a QObject parent and owned by this class. The window shows it but does not
    // own it.
    QObject* m_root = nullptr;
    // The panels are shown in a window: only there are they laid out.
    std::unique_ptr<QQuickWindow> m_window;

    // Searches all QObject descendants, not the root itself, and gives nullptr when nothing has
    // that name, so callers verify the result before using it.
    QObject* obj(const QString& name) { return m_root->findChild<QObject*>(name); }
    // Items that are no QObject children (a style's, a repeater's) are reached through the item tree.
    static void itemsNamed(QQuickItem* item, const QString& name, QList<QQuickItem*>& out)
    {
        // The start item is compared too. An empty name matches each item that has no object name,
        // which sizeSwitchIsAFrame uses to collect the unnamed contents of the switch.
        if (item->objectName() == name)
            out << item;
        // childItems holds visual children, whoever their QObject parent is, so this walk reaches
        // items that findChild misses.
        for (QQuickItem* child : item->childItems())
            itemsNamed(child, name, out);
    }
    // Scene coordinates make items at different depths of the tree comparable, and they serve as
    // window coordinates for simulated mouse clicks.
    static QRectF sceneRect(const QQuickItem* item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    // Whether the item is an instance of the QML type `type` of the panels' module.
    static bool isA(const QObject* item, const QString& type)
    {
        // The QML engine names the class of a component after its file plus a running number, such
        // as EqButton_QMLTYPE_12. The number is not stable, so only the prefix is compared, and
        // the marker in it keeps EqButton from matching a longer type name. Walking up the
        // superclasses also accepts a component that is built on the wanted type.
        for (const QMetaObject* m = item->metaObject(); m; m = m->superClass())
            if (QString::fromLatin1(m->className()).startsWith(type + QStringLiteral("_QMLTYPE_")))
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        // Resources linked in from a static library are not registered by themselves; this has to
        // happen before anything is loaded from a qrc path.
        Q_INIT_RESOURCE(qml);
        // Both C++ types must be registered before the component is compiled, because the engine
        // resolves QML imports and type names at that point.
        qmlRegisterType<VideoFrameProvider>("VideoGL", 1, 0, "VideoFrameProvider");
        qmlRegisterType<WaveFormRectangle>("WFRectangle", 1, 0, "WaveFormRectangle");
        m_engine = new QQmlEngine(this);
        QQmlComponent component(m_engine);
        // The text comes from memory, so the URL supplies the base for its relative import:
        // "Tl/Panels" becomes qrc:/Tl/Panels.
        component.setData(kView, QUrl("qrc:/playerpanelstest.qml"));
        m_root = component.create();
        // create gives nullptr when the text or one of the panels has an error; the component's
        // error string then names the cause.
        QVERIFY2(m_root, qPrintable(component.errorString()));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1000, 900);
        // This sets the visual parent only. It puts the view into the window's scene and leaves
        // ownership with m_root.
        qobject_cast<QQuickItem*>(m_root)->setParentItem(m_window->contentItem());
        m_window->show();
        // Positioners such as Column place their children when the window prepares a frame, so the
        // geometry tests need the window exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), tltest::kLongWaitMs));
    }
    void cleanupTestCase()
    {
        // The view goes first, while its window still exists and before the engine, which is a
        // child of this test object and dies with it.
        delete m_root;
        m_window.reset();
    }

    // Each control with the signals the player connects, and, where it has one, the component
    // type it is built from.
    void everyBoundControlExists_data()
    {
        // The names are the objectName values in the QML, so their spelling has to match letter
        // for letter, as in tempoPannel or m_panelVideoRactangle. An empty type skips the type
        // check, and an empty signal list asks only that the control exists.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("signalList");
        QTest::addColumn<QString>("type");
        // Signals are written in normalized form, with parameter types only and no spaces, because
        // indexOfSignal compares the text as it stands.
        QTest::newRow("seekBarCtrl") << "seekBarCtrl"
                                     << QStringList {"qmlSeekSliderChanged(int)", "qmlSeekSliderPressed(bool)"}
                                     << "SeekBarControl";
        QTest::newRow("seek_slider") << "seek_slider" << QStringList {} << "";
        for (const char* b : {"buttonStop", "buttonFastRewind", "buttonFastForward", "buttonPlay"})
            QTest::newRow(b) << b << QStringList {"clicked()"} << "";
        QTest::newRow("EqButton") << "EqButton" << QStringList {"clicked()"} << "EqButton";
        QTest::newRow("tempoPannel") << "tempoPannel" << QStringList {"qmlTempoChanged(int,int)"}
                                     << "PitchTempoSubpanel";
        QTest::newRow("pitchPannel") << "pitchPannel" << QStringList {"qmlPitchChanged(int,int)"}
                                     << "PitchTempoSubpanel";
        QTest::newRow("ehqHqSwitch") << "ehqHqSwitch" << QStringList {"qmlEhqHqChanged()"} << "EhqHqSwitch";
        QTest::newRow("FPSwitch") << "FPSwitch" << QStringList {"qmlFPChanged()"} << "FpSwitch";
        QTest::newRow("mainVolumeCtrl") << "mainVolumeCtrl"
                                        << QStringList {"qmlMainVolumeChanged(double)", "qmlMainVolumeMutted(int)"}
                                        << "VolumeControl";
        QTest::newRow("m_waveFormPanel") << "m_waveFormPanel" << QStringList {"qmlSwitchChannels(int)"} << "";
        QTest::newRow("switchShiftAudioButton") << "switchShiftAudioButton" << QStringList {"qmlShiftAudio(int)"}
                                                << "";
        QTest::newRow("volumeBalance") << "volumeBalance"
                                       << QStringList {"qmlLeftVolumeChanged(int)", "qmlRightVolumeChanged(int)",
                                              "qmlResetVolumeChanged()"}
                                       << "LevelGroupControl";
        QTest::newRow("playLoopButton") << "playLoopButton" << QStringList {"qmlOnPlayLoopChecked(int)"} << "";
        QTest::newRow("m_panelVideoRactangle")
            << "m_panelVideoRactangle" << QStringList {"qmlDroppedFile(QUrl)", "qmlDragWindow(int,int,int)"} << "";
        QTest::newRow("m_qmlTimer") << "m_qmlTimer" << QStringList {"triggered()"} << "";
        QTest::newRow("playbackInicatorCtrl") << "playbackInicatorCtrl" << QStringList {} << "PlaybackIndicator";
    }
    void everyBoundControlExists()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, signalList);
        QFETCH(QString, type);
        QObject* o = obj(name);
        QVERIFY2(o, qPrintable(name));
        // indexOfSignal also finds inherited signals, such as the triggered of a timer, and gives
        // -1 for an unknown one.
        for (const QString& sig : signalList)
            QVERIFY2(o->metaObject()->indexOfSignal(sig.toLatin1()) >= 0, qPrintable(name + " " + sig));
        if (!type.isEmpty())
            QVERIFY2(isA(o, type), qPrintable(name + " is a " + o->metaObject()->className() + ", not a " + type));
    }

    // The level sliders' tick marks lie beside the groove on the outer sides: the left slider's
    // on its left, the right slider's on its right; one at each tenth of the range.
    void levelTicksOnTheOuterSides_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<bool>("left");
        QTest::newRow("L") << "levelSlider_L" << true;
        QTest::newRow("R") << "levelSlider_R" << false;
    }
    void levelTicksOnTheOuterSides()
    {
        QFETCH(QString, slider);
        QFETCH(bool, left);
        auto* item = qobject_cast<QQuickItem*>(obj(slider));
        QVERIFY2(item, qPrintable(slider));
        QList<QQuickItem*> ticks;
        itemsNamed(item, QStringLiteral("levelTick"), ticks);
        // Ten steps of a tenth have eleven ends: 0, 10, 20 and so on up to 100.
        QCOMPARE(ticks.size(), 11);
        const qreal centre = sceneRect(item).center().x();
        QList<qreal> heights;
        for (QQuickItem* tick : ticks) {
            const QRectF r = sceneRect(tick);
            // The tick's inner edge must clear the centre line by more than one unit. With the
            // centre at 50, a left tick ending at 48 passes and one ending at 49.5 fails.
            QVERIFY2(left ? r.right() < centre - 1 : r.left() > centre + 1,
                qPrintable(QStringLiteral("a tick at x %1..%2, the slider's centre at %3")
                               .arg(r.left())
                               .arg(r.right())
                               .arg(centre)));
            heights << r.center().y();
        }
        // The item tree promises no order from top to bottom, and the spacing check below needs
        // neighbours next to each other.
        std::sort(heights.begin(), heights.end());
        // Evenly spaced down most of the slider's length.
        QVERIFY2(heights.last() - heights.first() > item->height() / 2,
            qPrintable(QStringLiteral("ticks from y %1 to %2 on a slider %3 high")
                           .arg(heights.first())
                           .arg(heights.last())
                           .arg(item->height())));
        // Each gap may differ from the average by less than one unit, which leaves room for
        // rounding to pixels. With ticks from 10 to 110 the average gap is 10, so a gap of 10.5
        // passes and one of 11 fails.
        for (int i = 1; i < heights.size(); ++i)
            QVERIFY(qAbs((heights[i] - heights[i - 1]) - (heights.last() - heights.first()) / 10) < 1);
    }

    // The picture's size switch is an empty white frame 5 units in from the picture's bottom
    // right corner: 40 x 25 pixels in fill mode (at start), 30 x 18 at the picture's own size.
    void sizeSwitchIsAFrame()
    {
        auto* sw = qobject_cast<QQuickItem*>(obj("videoSizeSwitch"));
        auto* picture = qobject_cast<QQuickItem*>(obj("m_panelVideoRactangle"));
        QObject* output = obj("m_videoOutput");
        QVERIFY(sw && picture && output);
        QObject* border = sw->property("border").value<QObject*>();
        QVERIFY(border);
        // A fully transparent fill lets the picture show through the frame.
        QCOMPARE(sw->property("color").value<QColor>().alpha(), 0);
        QCOMPARE(border->property("color").value<QColor>(), QColor(Qt::white));
        QVERIFY(border->property("width").toReal() >= 1);
        QList<QQuickItem*> inside;
        // The switch has a name itself, so only unnamed items inside it are collected. An item
        // without a text property yields an empty string and passes.
        itemsNamed(sw, QString(), inside);
        for (QQuickItem* i : inside)
            QVERIFY2(i->property("text").toString().isEmpty(), qPrintable(i->property("text").toString()));
        // Each round checks one mode and then clicks to reach the next, so the third round proves
        // that the switch goes back as well. The click after the last check leaves fill mode off
        // for the tests that follow.
        for (const auto& [fill, size] : {std::pair {true, QSizeF(40, 25)}, std::pair {false, QSizeF(30, 18)},
                 std::pair {true, QSizeF(40, 25)}}) {
            QCOMPARE(output->property("fill").toBool(), fill);
            const QRectF r = sceneRect(sw);
            QCOMPARE(r.size(), size);
            // Units of one pixel here.
            QCOMPARE(sceneRect(picture).bottomRight() - r.bottomRight(), QPointF(5, 5));
            // The rectangle was measured in this round, so the click hits the switch at its
            // present size and place.
            QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, r.center().toPoint());
        }
    }

    void stripsAndVideoOutput()
    {
        // Both strips contain an item with the same object name, so the search starts from each
        // indicator; a search from the root would give the same one twice.
        for (const char* n : {"waveformIndicatorL", "waveformIndicatorR"}) {
            QObject* ind = obj(n);
            QVERIFY(ind);
            QVERIFY(ind->findChild<WaveFormRectangle*>("waveFormRectangle"));
        }
        QObject* out = obj("m_videoOutput");
        QVERIFY(out);
        QVERIFY(qobject_cast<VideoFrameProvider*>(out->property("source").value<QObject*>()));
        QCOMPARE(obj("provider")->property("originalWidth").toInt(), 30);
    }

    // The player sets the switches to show a state (undo, redo, a new song): that must not be
    // reported back as the user's change, neither by the switch's signal nor as a used element.
    void switchesShowWithoutReporting_data()
    {
        // Here the signal carries the prefix that the SIGNAL macro adds, which QSignalSpy expects,
        // unlike the bare signatures in everyBoundControlExists.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QByteArray>("changed");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("property");
        QTest::newRow("EHQ on") << "ehqHqSwitch" << "switchHq" << QByteArray(SIGNAL(qmlEhqHqChanged())) << true
                                << "uiEhqChecked";
        QTest::newRow("EHQ off") << "ehqHqSwitch" << "switchHq" << QByteArray(SIGNAL(qmlEhqHqChanged())) << false
                                 << "uiEhqChecked";
        QTest::newRow("FP on") << "FPSwitch" << "switchFP" << QByteArray(SIGNAL(qmlFPChanged())) << true
                               << "uiFpChecked";
        QTest::newRow("FP off") << "FPSwitch" << "switchFP" << QByteArray(SIGNAL(qmlFPChanged())) << false
                                << "uiFpChecked";
    }
    void switchesShowWithoutReporting()
    {
        QFETCH(QString, control);
        QFETCH(QString, function);
        QFETCH(QByteArray, changed);
        QFETCH(bool, on);
        QFETCH(QString, property);
        QObject* sw = obj(control);
        QVERIFY2(sw, qPrintable(control));
        // Start from the other state, so that the call below does change what is shown.
        QVERIFY(QMetaObject::invokeMethod(sw, function.toLatin1(), Q_ARG(QVariant, !on)));
        QCOMPARE(m_root->property(qPrintable(property)).toBool(), !on);

        // The spies are created after the preparing call, so only the call under test can be
        // counted.
        QSignalSpy reported(sw, changed.constData());
        QVERIFY(reported.isValid());
        QSignalSpy used(m_root, SIGNAL(uiElementUsed(QString, QVariant)));
        QVERIFY(used.isValid());
        // Parameters of a QML function are QVariant to the meta-object system; passing a plain
        // bool would not find the function.
        QVERIFY(QMetaObject::invokeMethod(sw, function.toLatin1(), Q_ARG(QVariant, on)));
        QCOMPARE(m_root->property(qPrintable(property)).toBool(), on);
        // EHQ and HQ exclude each other: showing EHQ on must turn uiHqChecked off, and the other
        // way round.
        if (control == "ehqHqSwitch")
            QCOMPARE(m_root->property("uiHqChecked").toBool(), !on);
        QCOMPARE(reported.count(), 0);
        QStringList usedNames;
        // The names are collected only so that a failure tells which element was reported.
        for (const QList<QVariant>& call : used)
            usedNames << call.at(0).toString();
        QVERIFY2(usedNames.isEmpty(), qPrintable("reported as used: " + usedNames.join(", ")));
    }

    // Minutes count on past the hour: 65 minutes read 65:00, not 05:00.
    void playTime_data()
    {
        // Both times are in milliseconds.
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0.0 << 10000.0 << "00:00 / 00:10";
        // Part seconds are cut off, not rounded: 3599999 ms is 3599 whole seconds, so 59:59.
        QTest::newRow("59:59") << 3599999.0 << 3600000.0 << "59:59 / 60:00";
        // 4000000 ms is 4000 s, which is 66 minutes and 40 seconds.
        QTest::newRow("65 minutes") << 3900000.0 << 4000000.0 << "65:00 / 66:40";
        QTest::newRow("fraction") << 12480.0 << 12480.0 << "00:12 / 00:12";
    }
    void playTime()
    {
        QFETCH(double, position);
        QFETCH(double, duration);
        QFETCH(QString, text);
        // Bindings are evaluated as soon as a property is set, so the text can be read without
        // waiting.
        m_root->setProperty("uiPlayPositionR", position);
        m_root->setProperty("uiPlayDurationR", duration);
        QCOMPARE(obj("playTimeText")->property("text").toString(), text);
    }

    // Columns from 30 on carry one symmetric line per value, the loudest spanning the height;
    // silence draws nothing but the middle; a strip keeps its values after its job is gone.
    void stripPaintsTheEnvelope()
    {
        const QString dir = tltest::freshDir("strip");
        const QString wav = dir + "/ramp_a.wav";
        // First half silent, second half full scale on the left; right always silent.
        QVERIFY(playerfix::makeWav(wav, 44100, 2, 1600 * 20,
            [](qint64 i, int c) { return qint16(c == 0 && i >= 1600 * 10 ? ((i & 1) ? 8000 : -8000) : 0); }));
        // The file has 32000 frames and turns loud at frame 16000, where the left samples
        // alternate between 8000 and -8000.
        auto* job = new WaveFormData(wav);
        QSignalSpy ready(job, &WaveFormData::sigWaveFormsReady);
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 30000);
        // The strips belong to no window; paint is called directly on an image. A width of 130
        // leaves 100 columns after the 30 title columns, so x 40 falls in the silent half and x
        // 120 in the loud half.
        WaveFormRectangle left, right;
        for (WaveFormRectangle* r : {&left, &right})
            r->setSize(QSizeF(130, 40));
        left.drawWaveForms(job, 0, QColor(169, 4, 4));
        right.drawWaveForms(job, 1, QColor(64, 0, 255));
        delete job; // the strips keep their own copies
        // The image starts with undefined pixels, so the background checks also prove that paint
        // fills the whole area itself.
        auto paint = [](WaveFormRectangle& r) {
            QImage img(130, 40, QImage::Format_RGB32);
            QPainter p(&img);
            r.paint(&p);
            return img;
        };
        const QImage l = paint(left);
        const QRgb background = qRgb(186, 210, 237);
        for (int y = 0; y < 40; ++y)
            QCOMPARE(l.pixel(10, y), background); // the title's columns
        QCOMPARE(l.pixel(40, 5), background);     // silent half: nothing above the middle
        // A level of 8000 is about a quarter of the 16-bit range and would reach only some 5 rows
        // from the middle if drawn to that scale. A line in row 1 shows that the values are scaled
        // to the loudest.
        QVERIFY(l.pixel(120, 1) != background);   // loud half spans the height
        // The bounds leave some tolerance around the strip's own colour, red 169 and blue 4.
        QVERIFY(QColor(l.pixel(120, 20)).red() > 150 && QColor(l.pixel(120, 20)).blue() < 80);
        const QImage r = paint(right);
        // The left channel is loud at this column, so a plain background here shows that the
        // channels are not mixed.
        QCOMPARE(r.pixel(120, 5), background);
        // A null job empties the strip: no values remain, and the column that was loud above is
        // painted as background.
        left.drawWaveForms(nullptr, 2, QColor());
        QCOMPARE(left.valueCount(), 0);
        QCOMPARE(paint(left).pixel(120, 1), background);
    }

    // Unlike the switches, the seek slider does report a value set from code; the controller tests
    // rely on this to seek.
    void seekSliderReportsChanges()
    {
        QObject* bar = obj("seekBarCtrl");
        QSignalSpy changed(bar, SIGNAL(qmlSeekSliderChanged(int)));
        // The range is widened first so that 61 lies within it.
        obj("seek_slider")->setProperty("maximumValue", 250);
        obj("seek_slider")->setProperty("value", 61);
        QVERIFY(!changed.isEmpty());
        // Only the last report is compared, since changing the range may cause reports of its own.
        QCOMPARE(changed.last().at(0).toInt(), 61);
    }
};

TL_QTEST_GUI_MAIN(TestPlayerPanels)
#include "tst_playerpanels.moc"
