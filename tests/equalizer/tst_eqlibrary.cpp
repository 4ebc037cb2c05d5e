// SPDX-License-Identifier: GPL-3.0-or-later
// The equalizer dialog and its preset library against a real configuration file: window
// sizes, the context menu area, creating, deleting, updating, sorting, showing and hiding
// presets, categories, and the small dialogs around it.
#include "filesizelimit.h"
#include "readonlyfolder.h"
#include "testenv.h"

#include "base/cglobals.h"
#include "base/configfile.h"
#include "eqtestdlg.h"
#include "equalizer/ui/ccorvalinpresetnamedlg.h"
#include "equalizer/ui/eqcategorydlg.h"
#include "equalizer/base/eqpresetstore.h"
#include "equalizer/ui/standardeqdlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QFile>
#include <QGridLayout>
#include <QJsonDocument>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWidget>
#include <QJsonArray>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QWidgetAction>

#include <csignal>
#include <memory>

namespace {

// Reads the list anew from the settings object each time, so a test compares what was stored and
// not the list the dialog holds. The names come in stored order, which sorting in the dialog must
// not change.
QStringList storedNames()
{
    QVector<TL_PRESET_DATA> list;
    EQPresetStore::readPresets(g_eq_settings, list);
    QStringList names;
    for (const TL_PRESET_DATA& p : list)
        names << p.name;
    return names;
}

// The first entry with this name wins. A missing name gives a default-constructed preset and no
// failure, so a test that must know whether the preset exists checks storedNames() instead.
TL_PRESET_DATA storedPreset(const QString& name)
{
    QVector<TL_PRESET_DATA> list;
    EQPresetStore::readPresets(g_eq_settings, list);
    for (const TL_PRESET_DATA& p : list) {
        if (p.name == name)
            return p;
    }
    return TL_PRESET_DATA();
}

// The name is put into the JSON text as it stands, without escaping. A name with a double quote or
// a backslash would give text that does not parse, so pass plain names only.
QString panelText(const QString& name)
{
    return QStringLiteral("{\"name\":\"%1\"}").arg(name);
}

// The nine-band dialog with its questions answered and what it tells its panel recorded.
class NineBandProbe : public StandardEQDlg
{
    Q_OBJECT
public:
    // The panel object is reached by name and its property by string, so the connection uses the
    // property's own notify signal and the SLOT form. It is made after the base constructor has
    // run, so messages sent during construction are not recorded. Without a parameter object
    // nothing is connected and `messages` stays empty.
    NineBandProbe()
    {
        if (QObject* p = param())
            QQmlProperty(p, QStringLiteral("equalizer_params")).connectNotifySignal(this, SLOT(record()));
    }
    // Gives null when there is no view, when its QML did not load or when no object is called
    // "param". The lookup is repeated on each call, so no pointer into the QML scene is kept.
    QObject* param() const
    {
        auto* view = findChild<QQuickWidget*>();
        return view && view->rootObject() ? view->rootObject()->findChild<QObject*>(QStringLiteral("param")) : nullptr;
    }
    // Searches from the newest message back, so an action sent twice gives its latest form. Text
    // that is not a JSON object parses to an empty one and is passed over; an empty result means
    // the action was never recorded.
    QJsonObject lastMessage(const QString& action) const
    {
        for (int i = messages.size() - 1; i >= 0; --i) {
            const QJsonObject o = QJsonDocument::fromJson(messages.at(i).toUtf8()).object();
            if (o.value(QStringLiteral("action")).toString() == action)
                return o;
        }
        return QJsonObject();
    }

    // The answer askPresetName() gives; set it before sending "Create".
    QString name;
    // Each text the panel's equalizer_params property took, oldest first, still unparsed.
    QStringList messages;
    // One entry for each message box, as "kind: text", for example "warning: ...".
    QStringList boxes;

protected:
    // Accepts every time, so the cancelled case cannot be tested with this class.
    QString askPresetName(bool* ok) override
    {
        *ok = true;
        return name;
    }
    // Records the box instead of showing it, so a test runs on without anyone to close a window,
    // and can check kind and text in one string.
    void showMessageBox(const QString& kind, const QString& text) override { boxes << kind + QStringLiteral(": ") + text; }

private slots:
    // The notify signal carries no value, so the property is read back here. This works only while
    // the text is still in place, which a direct connection within one thread ensures.
    void record() { messages << param()->property("equalizer_params").toString(); }
};

} // namespace

// Drives the dialog through the calls its panel makes and then compares up to three places that
// must agree: the dialog's own list, the list in g_eq_settings and the messages sent to the panel.
// Qt Test calls init() before each test and each data row, so each starts with a new configuration
// and a new dialog holding the 71 default presets. The globals g_eq_settings and g_tlEQPreset are
// shared with the dialog, so a test that writes to them changes what the dialog works on.
class TestEqLibrary : public QObject
{
    Q_OBJECT

    std::unique_ptr<EqTestDlg> m_dlg;
    // Owned here, while CGlobals holds only a plain pointer to it. The pointer must be cleared
    // before this object goes.
    std::unique_ptr<QSettings> m_native;

    // A fresh default configuration file and a dialog that has read it.
    void freshLibrary()
    {
        // The old dialog goes first, so none is alive while the configuration under it is
        // replaced.
        m_dlg.reset();
        QVERIFY(freshConfiguration());
        m_dlg = std::make_unique<EqTestDlg>();
        m_dlg->loadPresets(nullptr, true);
        // Later numbers rest on these 71 defaults: their keys are Preset0 to Preset70, the first
        // user preset becomes Preset71, and the last index in the list is 70.
        QCOMPARE(m_dlg->presets().size(), 71);
        // Loading has already sent messages to the panel. They are dropped here so that each test
        // counts only those it causes itself.
        m_dlg->takeMessages();
    }

    // Sets the answer to the name question first, because the click asks for it. Nothing is
    // returned: the name may be refused or the question cancelled, so callers look at `boxes` or
    // at the stored names.
    void createUserPreset(const QString& name)
    {
        m_dlg->nextName = name;
        m_dlg->clickedInNewPreset();
    }

private slots:
    void initTestCase()
    {
        // A write past the file-size limit fails as on a full disk instead of ending the test.
        std::signal(SIGXFSZ, SIG_IGN);
        // An INI file in a folder of its own stands in for the application settings, so a test can
        // set app_scale_factor without touching the settings of the user who runs it.
        m_native = std::make_unique<QSettings>(
            tltest::freshDir(QStringLiteral("native")) + "/native.ini", QSettings::IniFormat);
        // Set before init() builds the first dialog, since a dialog takes its scale from these
        // settings while it is constructed.
        CGlobals::getInstance().settings = m_native.get();
    }
    void cleanupTestCase()
    {
        // The dialog is destroyed while the settings pointer still holds; only then is the pointer
        // cleared. m_native itself lives on until the test object is destroyed.
        m_dlg.reset();
        CGlobals::getInstance().settings = nullptr;
    }
    void init() { freshLibrary(); }

    void startupSendsListAfterReset()
    {
        m_dlg->loadPresets(nullptr, true);
        // Loading sends two messages in a fixed order: first an empty list that clears the panel,
        // then the full one. In the other order the panel would end up empty.
        const QList<QJsonObject> msgs = m_dlg->takeMessages();
        QCOMPARE(msgs.size(), 2);
        QCOMPARE(msgs.at(0).value("action").toString(), QStringLiteral("set_presets_list"));
        // The clearing message carries its list as the text "[]", while the next one carries a
        // real JSON array. toString() on an array would give an empty string, so the two forms
        // cannot be mixed up here.
        QCOMPARE(msgs.at(0).value("data").toString(), QStringLiteral("[]"));
        QCOMPARE(msgs.at(1).value("action").toString(), QStringLiteral("presets"));
        QCOMPARE(msgs.at(1).value("data").toArray().size(), 71);
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Professional EQ"));
    }

    void storedLinesRoundTripExactly()
    {
        // Reading the default library and writing it back changes no byte of any line.
        QStringList before;
        // The raw lines are taken before anything is saved, so a change in number format, flags or
        // quoting shows up as a difference in text.
        for (int i = 0; i < 71; ++i)
            before << g_eq_settings->value(QStringLiteral("EQProPresets/Preset%1").arg(i)).toString();
        QVector<TL_PRESET_DATA> list;
        // With a list passed in, the presets go into that list; the same list is then written back
        // unedited.
        m_dlg->loadPresets(&list, false);
        m_dlg->savePresets(&list, false);
        QSettings reread(g_csINIPath, QSettings::IniFormat);
        // Qt 5 decodes INI files as Latin-1 unless a codec is set, which would garble any
        // non-ASCII text, so the codec is set before the first value is read.
        reread.setIniCodec("UTF-8");
        for (int i = 0; i < 71; ++i)
            QCOMPARE(reread.value(QStringLiteral("EQProPresets/Preset%1").arg(i)).toString(), before.at(i));
        // Saving presets must leave the neighbouring groups alone: the 18 category flags here, and
        // below a line of the nine-band dialog, which is a name followed by nine values.
        QCOMPARE(reread.value(QStringLiteral("EQProCategories/CategoriesPicked")).toString(),
            QStringLiteral("111111111111111111"));
        QCOMPARE(reread.value(QStringLiteral("EQPresets/Preset3")).toString(),
            QStringLiteral("\"Classical\" 10 7 5 3 0 3 5 7 0"));
    }

    // Each size is the one at scale 1.00 times the scale, with the fraction cut off and not
    // rounded. At 1.25 the starting height is 270 * 1.25 = 337.5, giving 337; at 0.75 the separate
    // height is 530 * 0.75 = 397.5, giving 397.
    void windowSizes_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QSize>("start");
        QTest::addColumn<QSize>("separate");
        QTest::addColumn<QSize>("linked");
        QTest::newRow("1.00") << "1.00" << QSize(1000, 270) << QSize(1000, 530) << QSize(1000, 286);
        QTest::newRow("1.25") << "1.25" << QSize(1250, 337) << QSize(1250, 662) << QSize(1250, 357);
        QTest::newRow("0.75") << "0.75" << QSize(750, 202) << QSize(750, 397) << QSize(750, 214);
    }
    void windowSizes()
    {
        QFETCH(QString, scale);
        QFETCH(QSize, start);
        QFETCH(QSize, separate);
        QFETCH(QSize, linked);
        // The scale is needed only while the dialog is constructed. It is removed straight after,
        // before any comparison can end the test early, so that the dialogs of later tests do not
        // start scaled.
        m_native->setValue(QStringLiteral("app_scale_factor"), scale);
        EqTestDlg dlg;
        m_native->remove(QStringLiteral("app_scale_factor"));
        QCOMPARE(dlg.size(), start);
        dlg.clickedInQML(QStringLiteral("eq_switcher_preamp_on"));
        QCOMPARE(dlg.size(), separate);
        // The QML root must follow the window; otherwise the panel would be cut off or leave a
        // gap.
        QCOMPARE(dlg.qmlRoot()->property("height").toInt(), separate.height());
        dlg.clickedInQML(QStringLiteral("eq_switcher_preamp_off"));
        QCOMPARE(dlg.size(), linked);
        // The minimum has to shrink along with the window, since a minimum left from the taller
        // layout would keep the window from getting smaller.
        QCOMPARE(dlg.minimumSize(), linked);
        // A change of scale on the open dialog keeps the layout in use. The linked layout is on,
        // so every row ends at 1000 x 286 whatever scale it began with.
        dlg.onScaleFactorChanged(1.0);
        QCOMPARE(dlg.size(), QSize(1000, 286));
        QCOMPARE(dlg.qmlRoot()->property("defScale").toDouble(), 1.0);
    }

    void contextMenuArea()
    {
        // The area is checked in the linked layout, so the layout is set first and its height
        // confirmed.
        m_dlg->clickedInQML(QStringLiteral("eq_switcher_preamp_off"));
        QCOMPARE(m_dlg->height(), 286);
        // The first two points lie inside the list, the second near its lower right corner. The
        // other two miss it on one side each: x 500 is too far left, and y 230 is too low, so the
        // lower edge lies between 217 and 230.
        QVERIFY(m_dlg->isInPresetListArea(QPoint(800, 100)));
        QVERIFY(m_dlg->isInPresetListArea(QPoint(974, 217)));
        QVERIFY(!m_dlg->isInPresetListArea(QPoint(500, 100)));
        QVERIFY(!m_dlg->isInPresetListArea(QPoint(800, 230)));
    }

    void hidingEmitsPreampChanged()
    {
        QSignalSpy spy(m_dlg.get(), &EQDlg::preampChanged);
        m_dlg->show();
        m_dlg->hide();
        // The spy was on during show() as well, so the two calls together must give exactly one
        // signal.
        QCOMPARE(spy.count(), 1);
    }

    void sliderMoveNamesLiveSettingCustom()
    {
        // The live setting is given a preset's name by hand, so that the change to "Custom" can be
        // seen.
        g_tlEQPreset.name = QStringLiteral("Flat");
        QSignalSpy spy(m_dlg.get(), &EQDlg::preampChanged);
        // A slider message counts as an edit even when the value stays the same: the name is lost
        // and the signal goes out. Choosing the same preset again behaves differently, as the next
        // test shows.
        m_dlg->newValueInQML(QStringLiteral("1K"), QStringLiteral("L"), 0); // unchanged value
        QCOMPARE(g_tlEQPreset.name, QStringLiteral("Custom"));
        QCOMPARE(spy.count(), 1);
        // An unknown slider name is ignored, so the count stays at 1.
        m_dlg->newValueInQML(QStringLiteral("nonsense"), QStringLiteral("L"), 5);
        QCOMPARE(spy.count(), 1);
    }

    void applyingAPresetFromThePanel()
    {
        QSignalSpy spy(m_dlg.get(), &EQDlg::preampChanged);
        // The same entry point serves sliders and presets: with "eq_preset" as the first argument,
        // the second is a preset name instead of a channel.
        m_dlg->newValueInQML(QStringLiteral("eq_preset"), QStringLiteral("Bass -10db"), 0);
        QCOMPARE(g_tlEQPreset.name, QStringLiteral("Bass -10db"));
        QCOMPARE(g_tlEQPreset.values[TL_PRESET_DATA::kLeftBand0], -10.0);
        QCOMPARE(g_tlEQPreset.values[TL_PRESET_DATA::kRightBand0 + 11], -5.0);
        // The live setting and the values the dialog applied are kept apart, so both are checked.
        QCOMPARE(m_dlg->appliedValues()[TL_PRESET_DATA::kLeftBand0 + 10], -10.0);
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Professional EQ : Bass -10db"));
        QCOMPARE(spy.count(), 1);
        QVERIFY(m_dlg->takeMessages().isEmpty()); // the panel applied it itself
        m_dlg->newValueInQML(QStringLiteral("eq_preset"), QStringLiteral("Bass -10db"), 0);
        QCOMPARE(spy.count(), 1); // nothing changed
    }

    void changePresetOfAStoredNameSelectsIt()
    {
        // Here the preset comes from outside the panel, so the panel has to be told with one
        // "use_preset" message. When the panel made the choice itself, no message is sent.
        TL_PRESET_DATA s = storedPreset(QStringLiteral("Mids -10db"));
        m_dlg->changePreset(s);
        // selectedPreset() is an index into presets() and is -1 when nothing is selected, which
        // QVector::at() does not accept.
        QCOMPARE(m_dlg->presets().at(m_dlg->selectedPreset()).name, QStringLiteral("Mids -10db"));
        const QList<QJsonObject> msgs = m_dlg->takeMessages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs.at(0).value("action").toString(), QStringLiteral("use_preset"));
    }

    // Names are compared without regard to case: "flat" clashes with the default "Flat", and
    // "custom" and "RESET" with the two reserved names. An empty `box` means that only the kind of
    // the box is checked, not its wording.
    void createRefusesTakenNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("box");
        const QString taken = QStringLiteral("Sorry, but the name already exists or you can't choose \"Custom\" "
                                             "or \"Reset\".\nPlease input another name.");
        QTest::newRow("flat") << "flat" << taken;
        QTest::newRow("custom") << "custom" << taken;
        QTest::newRow("RESET") << "RESET" << taken;
        // A stored line keeps the name between double quotes, so a quote inside the name would
        // make its end ambiguous.
        QTest::newRow("quote") << "My \"best\"" << QString();
        QTest::newRow("too long") << QString(600, QLatin1Char('x')) << QString();
    }
    void createRefusesTakenNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, box);
        createUserPreset(name);
        QCOMPARE(m_dlg->boxes.size(), 1);
        QCOMPARE(m_dlg->boxes.at(0).kind, QStringLiteral("information"));
        if (!box.isEmpty())
            QCOMPARE(m_dlg->boxes.at(0).text, box);
        // A refusal must leave both lists as they were, the dialog's and the stored one.
        QCOMPARE(m_dlg->presets().size(), 71);
        QCOMPARE(storedNames().size(), 71);
    }

    void createStoresTheCurrentSound()
    {
        // Cancelling the name question creates nothing, whatever name was typed.
        m_dlg->nameAccepted = false;
        createUserPreset(QStringLiteral("Cancelled"));
        QCOMPARE(m_dlg->presets().size(), 71);
        m_dlg->nameAccepted = true;

        // Two different values, one for "All" and one for a single band, make it visible that the
        // new preset takes the live sound and not that of some stored preset.
        m_dlg->newValueInQML(QStringLiteral("All"), QStringLiteral("L"), -6);
        m_dlg->newValueInQML(QStringLiteral("1K"), QStringLiteral("L"), 4);
        m_dlg->takeMessages();
        createUserPreset(QStringLiteral("My Preset 1"));
        QVERIFY(m_dlg->boxes.isEmpty());
        QCOMPARE(storedNames().size(), 72);
        QCOMPARE(storedNames().last(), QStringLiteral("My Preset 1"));
        // The key is Preset71 because the defaults use 0 to 70. The line begins with two flags and
        // the quoted name, followed by the -6 set through "All".
        QVERIFY(g_eq_settings->value(QStringLiteral("EQProPresets/Preset71"))
                    .toString()
                    .startsWith(QStringLiteral("0 1 \"My Preset 1\" -6 0 0.00")));
        QFile file(g_csINIPath); // on disk at once, not only in the settings object
        QVERIFY(file.open(QIODevice::ReadOnly));
        // QSettings writes a double quote inside a value as \", so the raw file has backslashes
        // that value() does not return. The leading line break ties the match to the start of a
        // line.
        QVERIFY(file.readAll().contains("\nPreset71=0 1 \\\"My Preset 1\\\" -6 0 0.00"));
        const TL_PRESET_DATA stored = storedPreset(QStringLiteral("My Preset 1"));
        // "1K" is band 17 counted from 0. The value was sent for "L" only, yet the right channel
        // is stored with 4 as well.
        QCOMPARE(stored.values[TL_PRESET_DATA::kLeftBand0 + 17], 4.0);
        QCOMPARE(stored.values[TL_PRESET_DATA::kRightBand0 + 17], 4.0);
        const QList<QJsonObject> msgs = m_dlg->takeMessages();
        // The panel first gets the new entry and then the message that names it. It could not
        // select a preset it does not have yet.
        QCOMPARE(msgs.size(), 2);
        QCOMPARE(msgs.at(0).value("action").toString(), QStringLiteral("add"));
        QCOMPARE(msgs.at(0).value("data").toObject().value("show").toBool(), true);
        QCOMPARE(msgs.at(1).value("data").toObject().value("name").toString(), QStringLiteral("My Preset 1"));
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Professional EQ : My Preset 1"));
    }

    void createStopsAtTheReaderLimit()
    {
        // 71 defaults and 29 user presets make exactly 100, which is still accepted. Only the next
        // one is refused, and the single box below shows that none of the 29 raised one.
        for (int i = 0; i < 29; ++i)
            createUserPreset(QStringLiteral("User %1").arg(i));
        QCOMPARE(storedNames().size(), 100);
        createUserPreset(QStringLiteral("One too many"));
        QCOMPARE(m_dlg->boxes.size(), 1);
        QCOMPARE(m_dlg->boxes.at(0).kind, QStringLiteral("warning"));
        QCOMPARE(m_dlg->boxes.at(0).text,
            QStringLiteral("Sorry, but the maximum number of Presets has been reached (100)."));
    }

    void deleteRules()
    {
        // Three refusals: a default preset, a name that is not in the list, and text that is not
        // JSON. The last two count alike as nothing selected.
        m_dlg->clickedInDeletePreset(panelText(QStringLiteral("Flat")));
        m_dlg->clickedInDeletePreset(panelText(QStringLiteral("Nowhere")));
        m_dlg->clickedInDeletePreset(QStringLiteral("not json"));
        QCOMPARE(m_dlg->boxes.size(), 3);
        QCOMPARE(m_dlg->boxes.at(0).text,
            QStringLiteral("Sorry, but this preset can not be deleted.\nDefault presets cant be deleted."));
        QCOMPARE(m_dlg->boxes.at(1).text,
            QStringLiteral("Sorry but a Preset is not selected, so there is nothing to Delete."));
        QCOMPARE(m_dlg->boxes.at(2).text, m_dlg->boxes.at(1).text);
        // The refusal comes before the question, so the user is never asked to confirm a deletion
        // that cannot happen.
        QVERIFY(m_dlg->questions.isEmpty());
    }

    void deleteAfterSortingRemovesThatPreset()
    {
        createUserPreset(QStringLiteral("Alpha"));
        createUserPreset(QStringLiteral("Beta"));
        // Sorting makes the dialog's order differ from the stored one. Deleting by position in the
        // dialog's list would then remove the wrong stored preset, so the name has to decide.
        m_dlg->slotDescendingClicked();
        // Answering no must leave all 73 presets stored: 71 defaults, "Alpha" and "Beta".
        m_dlg->answerYes = false;
        m_dlg->clickedInDeletePreset(panelText(QStringLiteral("Alpha")));
        QCOMPARE(storedNames().size(), 73);
        m_dlg->answerYes = true;
        m_dlg->takeMessages();
        m_dlg->clickedInDeletePreset(panelText(QStringLiteral("Alpha")));
        // A recorded question is its title and its text, joined by "|".
        QCOMPARE(m_dlg->questions.last(),
            QStringLiteral("Delete the Preset?|The EQ Preset called \"Alpha\" will be permanently deleted.  "
                           "Are you sure you want to delete this Preset?"));
        QCOMPARE(storedNames().size(), 72);
        QVERIFY(!storedNames().contains(QStringLiteral("Alpha")));
        QCOMPARE(storedNames().last(), QStringLiteral("Beta")); // stored order kept, dense keys
        // The 72 presets left use the keys Preset0 to Preset71. The old last key, Preset72, must
        // be gone, or the reader would find a preset too many.
        QVERIFY(g_eq_settings->contains(QStringLiteral("EQProPresets/Preset71")));
        QVERIFY(!g_eq_settings->contains(QStringLiteral("EQProPresets/Preset72")));
        QVERIFY(!m_dlg->getPresetNames().contains(QStringLiteral("Alpha")));
        // After a deletion nothing is selected, the title loses the preset name, and the panel
        // gets a message with an empty name after the "delete".
        QCOMPARE(m_dlg->selectedPreset(), -1);
        QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Professional EQ"));
        const QList<QJsonObject> msgs = m_dlg->takeMessages();
        QCOMPARE(msgs.size(), 2);
        QCOMPARE(msgs.at(0).value("action").toString(), QStringLiteral("delete"));
        QCOMPARE(msgs.at(1).value("data").toObject().value("name").toString(), QString());
    }

    void updateStoresMovedValues()
    {
        // The two refusals use different texts: one for a default preset, one for a name that is
        // not in the list.
        m_dlg->clickedInUpdatePreset(panelText(QStringLiteral("Flat")));
        m_dlg->clickedInUpdatePreset(panelText(QStringLiteral("Nobody")));
        QCOMPARE(m_dlg->boxes.at(0).text,
            QStringLiteral("Sorry, but this preset can not be modified.\nDefault presets can't be modified."));
        QCOMPARE(m_dlg->boxes.at(1).text, QStringLiteral("Please, select preset first!"));
        m_dlg->boxes.clear();

        createUserPreset(QStringLiteral("Mine"));
        m_dlg->newValueInQML(QStringLiteral("2K"), QStringLiteral("L"), -9);
        m_dlg->takeMessages();
        // The panel sends its values as left and right pairs for each slider, with the same -9 the
        // slider message has just set. "2K" is band 20 counted from 0.
        m_dlg->clickedInUpdatePreset(QStringLiteral("{\"name\":\"Mine\",\"values\":{\"All\":[0,0],\"2K\":[-9,-9]}}"));
        QCOMPARE(m_dlg->boxes.size(), 1);
        QCOMPARE(m_dlg->boxes.at(0).text, QStringLiteral("The presets have been saved."));
        const TL_PRESET_DATA stored = storedPreset(QStringLiteral("Mine"));
        QCOMPARE(stored.values[TL_PRESET_DATA::kLeftBand0 + 20], -9.0);
        QVERIFY(!stored.isDefault && stored.visible);
        // getPresetNames() runs in the same order as presets(), so an index from the one fits the
        // other.
        const int i = m_dlg->getPresetNames().indexOf(QStringLiteral("Mine"));
        QCOMPARE(m_dlg->presets().at(i).values[TL_PRESET_DATA::kRightBand0 + 20], -9.0);
        const QList<QJsonObject> msgs = m_dlg->takeMessages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs.at(0).value("action").toString(), QStringLiteral("update"));
    }

    // Saving a preset when the configuration file cannot be written (a full disk, a read-only
    // folder) says so, naming the file and the system's reason, never "saved"; the file keeps
    // the user's presets as they were.
    void failedUpdateSaysWhy_data()
    {
        QTest::addColumn<int>("room"); // bytes the disk holds beyond the old file; -1: read-only folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk") << 0 << "File too large";
        QTest::newRow("one line short") << 40 << "File too large";
        // Root is not held back by permission bits, so the system gives it a different reason when
        // the write fails.
        QTest::newRow("read-only folder") << -1 << (::geteuid() == 0 ? "Operation not permitted" : "Permission denied");
    }
    void failedUpdateSaysWhy()
    {
        QFETCH(int, room);
        QFETCH(QString, reason);
        const bool fullDisk = room >= 0;
        // The preset is created while writing still works, so the file holds a good copy that the
        // failed update must not damage.
        createUserPreset(QStringLiteral("Mine"));
        const QString path = g_eq_settings->fileName();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        m_dlg->boxes.clear();
        m_dlg->newValueInQML(QStringLiteral("2K"), QStringLiteral("L"), -9);
        {
            // One of the two is set for each row, and the end of the block lifts it before the
            // file is compared. For a file of 20000 bytes, room 0 sets the limit at 10000, so the
            // write breaks off halfway; room 40 sets it at 20040, so it fails only near the end.
            std::unique_ptr<tltest::FileSizeLimit> full;
            std::unique_ptr<tltest::ReadOnlyFolder> readOnly;
            if (fullDisk)
                full.reset(new tltest::FileSizeLimit(rlim_t(room == 0 ? before.size() / 2 : before.size() + room)));
            else
                readOnly.reset(new tltest::ReadOnlyFolder(QFileInfo(path).absolutePath()));
            // Some systems do not allow the limit or the locked folder. The row is then skipped,
            // since the save would succeed and the checks below would mean nothing.
            if ((full && !full->isSet()) || (readOnly && !readOnly->isSet()))
                QSKIP("the failure cannot be made here");
            // The warning has to be announced before the call that causes it. Qt Test also fails
            // the test if it never comes, so this checks the log message too.
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("^The equalizer presets could not be saved")));
            m_dlg->clickedInUpdatePreset(
                QStringLiteral("{\"name\":\"Mine\",\"values\":{\"All\":[0,0],\"2K\":[-9,-9]}}"));
        }
        // Exactly one box, so the text about saved presets cannot have appeared beside the
        // warning.
        QCOMPARE(m_dlg->boxes.size(), 1);
        QCOMPARE(m_dlg->boxes.at(0).kind, QStringLiteral("warning"));
        const QString text = m_dlg->boxes.at(0).text;
        QVERIFY2(text.contains(path) && text.contains(reason) && text.contains(QStringLiteral("could not be saved")),
            qPrintable(text));
        // The file is opened again by its path, so this reads whatever is there now, even if a
        // save had put a new file in its place.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();
        // Nothing of the refused save is written later either.
        g_eq_settings->sync();
        // Writing works again by now, so a change left waiting in the settings object would have
        // reached the file with that sync. Equal bytes show that none was left.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void updateOfAPresetMissingFromTheFileStoresItAgain()
    {
        createUserPreset(QStringLiteral("Mine"));
        QVector<TL_PRESET_DATA> stored;
        EQPresetStore::readPresets(g_eq_settings, stored);
        // "Mine" was created last, so this removes it from the store while the dialog still lists
        // it. The update must then add the preset instead of finding nothing to replace.
        stored.removeLast();
        EQPresetStore::writePresets(g_eq_settings, stored);
        m_dlg->clickedInUpdatePreset(panelText(QStringLiteral("Mine")));
        QVERIFY(storedNames().contains(QStringLiteral("Mine")));
    }

    void sortingReselectsTheLivePreset()
    {
        const QStringList before = storedNames();
        // This name sorts first, so it lands at index 70 in descending order and at 0 in ascending
        // order. The selection has to follow the preset, not stay at its old index.
        m_dlg->newValueInQML(QStringLiteral("eq_preset"), QStringLiteral("Acoustic Guitar +"), 0);
        m_dlg->slotDescendingClicked();
        QCOMPARE(m_dlg->presets().last().name, QStringLiteral("Acoustic Guitar +"));
        QCOMPARE(m_dlg->selectedPreset(), 70);
        m_dlg->slotAscendingClicked();
        QCOMPARE(m_dlg->presets().first().name, QStringLiteral("Acoustic Guitar +"));
        QCOMPARE(m_dlg->selectedPreset(), 0);
        QCOMPARE(storedNames(), before); // sorting is never stored

        // Reset brings back the stored order, and the selection is again found by name.
        m_dlg->slotResetClicked();
        QCOMPARE(m_dlg->getPresetNames(), before);
        QCOMPARE(m_dlg->selectedPreset(), before.indexOf(QStringLiteral("Acoustic Guitar +")));

        // No preset in the list is called "Custom", so after sorting there is nothing to select
        // again.
        g_tlEQPreset.name = QStringLiteral("Custom");
        m_dlg->takeMessages();
        m_dlg->slotDescendingClicked();
        const QList<QJsonObject> msgs = m_dlg->takeMessages();
        QCOMPARE(msgs.size(), 1); // the list only, no selection
        QCOMPARE(msgs.at(0).value("action").toString(), QStringLiteral("presets"));
    }

    // The text has one flag for each category, "1" for shown. The first flag decides over "Flat",
    // the last of the 18 over the user's own presets. In "10" the missing flags count as not
    // picked, so the user's preset is hidden.
    void categoriesShowAndHide_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<bool>("builtInShown");
        QTest::addColumn<bool>("userShown");
        QTest::newRow("only custom") << "000000000000000001" << false << true;
        QTest::newRow("all but custom") << "111111111111111110" << true << false;
        QTest::newRow("short text") << "10" << true << false;
    }
    void categoriesShowAndHide()
    {
        QFETCH(QString, picked);
        QFETCH(bool, builtInShown);
        QFETCH(bool, userShown);
        createUserPreset(QStringLiteral("Mine"));
        // The flags are written straight to the settings, as the category dialog would on OK, and
        // the click then applies them to every preset.
        g_eq_settings->setValue(QStringLiteral("EQProCategories/CategoriesPicked"), picked);
        m_dlg->slotCategoryClicked();
        QVector<TL_PRESET_DATA> stored;
        EQPresetStore::readPresets(g_eq_settings, stored);
        QCOMPARE(stored.first().visible, builtInShown); // "Flat", category Basic
        QCOMPARE(stored.last().visible, userShown);
        QCOMPARE(m_dlg->presets().first().visible, builtInShown);
        QCOMPARE(m_dlg->presets().last().visible, userShown);

        // With the category dialog cancelled, the new flags must not be applied. The row "only
        // custom" is the one that proves it: "0" would hide the user's preset, which has to stay
        // visible.
        m_dlg->categoryAccepted = false;
        g_eq_settings->setValue(QStringLiteral("EQProCategories/CategoriesPicked"), QStringLiteral("0"));
        m_dlg->slotCategoryClicked();
        QCOMPARE(m_dlg->presets().last().visible, userShown);

        m_dlg->slotShowAllButtonClicked();
        EQPresetStore::readPresets(g_eq_settings, stored);
        for (const TL_PRESET_DATA& p : stored)
            QVERIFY(p.visible);
        for (const TL_PRESET_DATA& p : m_dlg->presets())
            QVERIFY(p.visible);
    }

    void showHideSubmenu()
    {
        m_dlg->createShowHideActions();
        const QList<QAction*> actions = m_dlg->showHideMenu()->actions();
        // The submenu has a single action whose widget holds all the check boxes, so the boxes are
        // looked for in that widget and not among the actions.
        QCOMPARE(actions.size(), 1);
        auto* widget = qobject_cast<QWidgetAction*>(actions.first())->defaultWidget();
        const QList<QCheckBox*> boxes = widget->findChildren<QCheckBox*>();
        QCOMPARE(boxes.size(), 71);
        auto* grid = widget->findChild<QGridLayout*>();
        int row, col, rs, cs;
        // The grid fills downwards with 25 boxes to a column: box 30 is 25 + 5, so it stands in
        // column 1, row 5.
        grid->getItemPosition(grid->indexOf(boxes.at(30)), &row, &col, &rs, &cs);
        QCOMPARE(row, 5);
        QCOMPARE(col, 1);
        QVERIFY(widget->findChild<QPushButton*>());

        QCheckBox* flat = boxes.first();
        QCOMPARE(flat->text(), QStringLiteral("Flat"));
        // One click changes the dialog's list and the stored preset together, with no separate
        // save.
        flat->click(); // hide
        QVERIFY(!m_dlg->presets().first().visible);
        QVERIFY(!storedPreset(QStringLiteral("Flat")).visible);
        // Rebuilding gives fresh boxes showing the new state.
        m_dlg->createShowHideActions();
        // The widget is fetched from the menu again, because the earlier pointers belong to the
        // boxes built before the change.
        auto* rebuilt = qobject_cast<QWidgetAction*>(m_dlg->showHideMenu()->actions().first())->defaultWidget();
        QVERIFY(!rebuilt->findChildren<QCheckBox*>().first()->isChecked());
    }

    void categoryDialog()
    {
        // With no stored flags every category counts as picked, and OK then writes that out as 18
        // ones.
        g_eq_settings->remove(QStringLiteral("EQProCategories/CategoriesPicked"));
        {
            EQCategoryDlg dlg;
            QCOMPARE(dlg.windowTitle(), QStringLiteral("EQ Pro Categoreis"));
            for (QCheckBox* b : dlg.checkBoxes())
                QVERIFY(b->isChecked());
            dlg.on_btnOk_clicked();
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
        }
        QCOMPARE(g_eq_settings->value(QStringLiteral("EQProCategories/CategoriesPicked")).toString(),
            QStringLiteral("111111111111111111"));
        g_eq_settings->setValue(
            QStringLiteral("EQProCategories/CategoriesPicked"), QStringLiteral("000000000000000001"));
        {
            EQCategoryDlg dlg;
            // Box 17 stands for the last of the 18 flags, so the order of the boxes is the order
            // of the flags in the text.
            QCOMPARE(dlg.checkBoxes().at(17)->text(), QStringLiteral("Custom"));
            QVERIFY(dlg.checkBoxes().at(17)->isChecked());
            QVERIFY(!dlg.checkBoxes().at(0)->isChecked());
            // All boxes are checked and the dialog is then cancelled, so the stored text must stay
            // as it was.
            dlg.on_btnCheckAll_clicked();
            dlg.on_btnCancel_clicked();
        }
        QCOMPARE(g_eq_settings->value(QStringLiteral("EQProCategories/CategoriesPicked")).toString(),
            QStringLiteral("000000000000000001"));
        {
            EQCategoryDlg dlg;
            dlg.on_btnCheckNone_clicked();
            dlg.on_btnOk_clicked();
        }
        // Picking nothing is stored as 18 zeros. If the key were removed instead, the next dialog
        // would show every box checked.
        QCOMPARE(g_eq_settings->value(QStringLiteral("EQProCategories/CategoriesPicked")).toString(),
            QString(18, QLatin1Char('0')));
    }

    void presetNameDialog()
    {
        CCorvalinPresetNameDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("New Preset Name"));
        dlg.findChild<QLineEdit*>(QStringLiteral("lePresetName"))->setText(QStringLiteral("Typed"));
        // The typed name is taken over only on accept, so after a cancel presetName() is still
        // empty although the field has text.
        dlg.reject();
        QCOMPARE(dlg.presetName(), QString());
        // Sending the button box's signal does what pressing OK would, without showing the dialog
        // or running its event loop.
        emit dlg.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->accepted();
        QCOMPARE(dlg.presetName(), QStringLiteral("Typed"));
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    // A preset made in the nine-band dialog reaches the panel with each of the nine bands under
    // its own slider (the 31-band mapping would shift them one slider and lose "16k").
    void nineBandCreateTellsThePanelEveryBand()
    {
        NineBandProbe dlg;
        QVERIFY2(dlg.param(), "the nine-band panel has no parameter object");
        const QStringList labels {"80", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};
        // The values run from -4.5 for "80" to 3.5 for "16k" in steps of 1. No two are equal and
        // none is 0, so a band under the wrong slider or left at its default shows up.
        for (int b = 0; b < labels.size(); ++b)
            dlg.newValueInQML(labels.at(b), QStringLiteral("L"), double(b) - 4.5);
        dlg.name = QStringLiteral("Nine");
        dlg.newValueInQML(QStringLiteral("eq_button"), QStringLiteral("Create"), QVariant());
        // Creating may send further messages after this one, so the "add" message is looked up by
        // its action and not taken as the last.
        const QJsonObject add = dlg.lastMessage(QStringLiteral("add"));
        QVERIFY2(!add.isEmpty(), qPrintable(dlg.messages.join('\n')));
        const QJsonObject preset = add.value(QStringLiteral("data")).toObject();
        QCOMPARE(preset.value(QStringLiteral("name")).toString(), QStringLiteral("Nine"));
        const QJsonObject left = preset.value(QStringLiteral("valuesL")).toObject();
        // The fallback of -100 is not among the values sent, so a missing band fails here instead
        // of passing as 0.
        for (int b = 0; b < labels.size(); ++b)
            QCOMPARE(left.value(labels.at(b)).toDouble(-100), double(b) - 4.5);
        QVERIFY2(!left.contains(QStringLiteral("All")), "the nine-band panel has no preamp slider");
    }

    // Updating a nine-band preset on a full disk says so and keeps the file; never "saved".
    void nineBandFailedUpdateSaysWhy()
    {
        NineBandProbe dlg;
        dlg.loadPresets();
        dlg.name = QStringLiteral("Mine9");
        dlg.newValueInQML(QStringLiteral("eq_button"), QStringLiteral("Create"), QVariant());
        QVERIFY2(dlg.boxes.isEmpty(), qPrintable(dlg.boxes.join('\n')));
        // Updating works on the selected preset, so the new one is chosen first.
        dlg.newValueInQML(QStringLiteral("eq_preset"), QStringLiteral("Mine9"), QVariant());
        const QString path = g_eq_settings->fileName();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        {
            // Half the old size is too little for the whole file, so the save has to fail. The
            // limit ends with this block, before the file is read again.
            tltest::FileSizeLimit full(rlim_t(before.size() / 2));
            if (!full.isSet())
                QSKIP("the failure cannot be made here");
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("^The equalizer presets could not be saved")));
            dlg.newValueInQML(QStringLiteral("eq_button"), QStringLiteral("Update"), QVariant());
        }
        QCOMPARE(dlg.boxes.size(), 1);
        QVERIFY2(dlg.boxes.at(0).startsWith(QStringLiteral("warning: ")) && dlg.boxes.at(0).contains(path)
                && dlg.boxes.at(0).contains(QStringLiteral("could not be saved")),
            qPrintable(dlg.boxes.at(0)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void nineBandLinesAndStore()
    {
        TL_PRESET_DATA p;
        // A line without flags is a default preset and visible. A line that starts with "0 1" is
        // the user's own.
        QVERIFY(StandardEQDlg::parseLine(QStringLiteral("\"Rock\" 0 2 3 -1 -1 0 0 4 4"), p));
        QVERIFY(p.isDefault && p.visible);
        QCOMPARE(p.values[TL_PRESET_DATA::kLeftBand0 + 2], 3.0);
        QVERIFY(StandardEQDlg::parseLine(QStringLiteral("0 1 \"Mine\" 0 0 0 0 0 0 0 0 -75"), p));
        QVERIFY(!p.isDefault);
        // Values are held to a lower bound while reading: -75 becomes -60.
        QCOMPARE(p.values[TL_PRESET_DATA::kLeftBand0 + 8], -60.0);
        // Three values instead of nine make the line invalid. The check that follows shows that
        // `p` still holds "Mine", so a refused line does not overwrite the preset passed in.
        QVERIFY(!StandardEQDlg::parseLine(QStringLiteral("\"Short\" 1 2 3"), p));
        QCOMPARE(StandardEQDlg::presetLine(p),
            QStringLiteral("0 1 \"Mine\" 0.00 0.00 0.00 0.00 0.00 0.00 0.00 0.00 -60.00"));

        StandardEQDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Standard EQ"));
        dlg.loadPresets();
        QCOMPARE(dlg.presets().size(), 8); // the default file's nine-band group
        QCOMPARE(dlg.presets().at(3).name, QStringLiteral("Classical"));
        // Writing a shorter list leaves no stale entries that would come back on reading.
        g_eq_settings->setValue(QStringLiteral("EQPresets/Preset9"), QStringLiteral("\"Stale\" 1 1 1 1 1 1 1 1 1"));
        // The eight presets use the keys Preset0 to Preset7, so the extra Preset9 lies beyond a
        // gap at 8. Clearing must not stop at the first missing key.
        dlg.savePresets(false);
        QVERIFY(!g_eq_settings->contains(QStringLiteral("EQPresets/Preset9")));
        QVERIFY(g_eq_settings->contains(QStringLiteral("EQPresets/Preset7")));
    }
};

// NineBandProbe and TestEqLibrary declare Q_OBJECT in a .cpp file, so the moc output has to be
// included after both of them, or the program would not link.
TL_QTEST_GUI_MAIN(TestEqLibrary)
#include "tst_eqlibrary.moc"
