// SPDX-License-Identifier: GPL-3.0-or-later
// The interface's artwork: every icon the QML names is drawn, in all four states, legible on the
// dark panels at the GUI scales of the options; no two names share a drawing; and every button
// of the real main view that shows no text says in its tooltip what it does.
#include "app/program/applicationstartup.h"
#include "app/ui/cdefaultfilelocationsdlg.h"
#include "app/ui/quickwidget.h"
#include "testenv.h"
#include "waits.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QtTest>

namespace {

const QString kIcons = QStringLiteral(":/Tl/Icons/");
const char* const kStates[] = {"U", "X", "D", "F"};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The names of the artwork the QML files of the interface use: four-state sets (given to an
// Icon's name) and single files (named with their extension).
void collectNames(QSet<QString>& sets, QSet<QString>& singles)
{
    static const QRegularExpression literal(QStringLiteral("\"([^\"\\n]*)\""));
    static const QRegularExpression setName(QStringLiteral("^(Button-|Slider-|sshift_)(?!.*\\.(svg|png)$)[^\"]*$"));
    static const QRegularExpression fileName(QStringLiteral("^[A-Za-z][A-Za-z0-9_ -]*\\.(svg|png)$"));
    QDirIterator it(QStringLiteral(":/"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(QLatin1String(":/Tl/Icons")) || path.startsWith(QLatin1String(":/qt-project.org")))
            continue;
        const QString text = QString::fromUtf8(readAll(path));
        auto matches = literal.globalMatch(text);
        while (matches.hasNext()) {
            const QString s = matches.next().captured(1);
            if (setName.match(s).hasMatch())
                sets.insert(s);
            else if (fileName.match(s).hasMatch() && QFile::exists(kIcons + s))
                singles.insert(s);
        }
    }
}

// The share of the image's pixels that stand out from the panel colour under them.
double inkShare(const QString& path, double scale)
{
    QSvgRenderer svg(path);
    if (!svg.isValid())
        return -1;
    const QSize size = svg.defaultSize() * scale;
    const QColor panel(QStringLiteral("#1b2226"));
    QImage image(size, QImage::Format_RGB32);
    image.fill(panel);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
    p.end();
    int ink = 0;
    const int panelGrey = qGray(panel.rgb());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAbs(qGray(image.pixel(x, y)) - panelGrey) >= 40)
                ++ink;
        }
    }
    return double(ink) / (image.width() * image.height());
}

// Every visible item under item, depth first.
void collectItems(QQuickItem* item, QList<QQuickItem*>& out)
{
    if (!item || !item->isVisible())
        return;
    out << item;
    for (QQuickItem* child : item->childItems())
        collectItems(child, out);
}

} // namespace

class TestIcons : public QObject
{
    Q_OBJECT

    QSet<QString> m_sets;
    QSet<QString> m_singles;

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(qml); // the view's QML lives in the static core library
        collectNames(m_sets, m_singles);
        // The transport, the level and key resets, the equalizer, loop, mute, collapse and the
        // audio-shift lock at least.
        for (const char* name : {"Button-Play-Icon", "Button-Stop-Icon", "Button-Eq-Icon", "Button-ResetLevel",
                 "Button-ResetPitchTempo", "Button-Loop-Icon-On", "Button-Mute-Icon-Off", "Button-Collapse",
                 "sshift_lock"})
            QVERIFY2(m_sets.contains(QLatin1String(name)), qPrintable(QStringLiteral("not found in the QML: ") + name));
    }

    // Each set has its four states, each a valid drawing that shows on the dark panels at the
    // smallest and the largest GUI scale; hovering and pressing change what is shown.
    void everyNameIsDrawnInEveryState_data()
    {
        QTest::addColumn<QString>("name");
        QStringList names = m_sets.values();
        names.sort();
        for (const QString& name : names)
            QTest::newRow(qPrintable(name)) << name;
    }
    void everyNameIsDrawnInEveryState()
    {
        QFETCH(QString, name);
        QByteArray normal;
        for (const char* state : kStates) {
            const QString path = kIcons + name + QLatin1Char('-') + QLatin1String(state) + QStringLiteral(".svg");
            const QByteArray bytes = readAll(path);
            QVERIFY2(!bytes.isEmpty(), qPrintable(path + " is missing"));
            for (double scale : {0.75, 1.25}) {
                const double share = inkShare(path, scale);
                QVERIFY2(share >= 0.08,
                    qPrintable(QString("%1 at %2: %3 of its pixels stand out from the panel")
                                   .arg(path)
                                   .arg(scale)
                                   .arg(share)));
            }
            if (QLatin1String(state) == QLatin1String("U"))
                normal = bytes;
            else
                QVERIFY2(bytes != normal, qPrintable(path + " looks the same as the normal state"));
        }
    }

    // No two names share a drawing (a placeholder copied under many names would).
    void namesHaveTheirOwnDrawings()
    {
        QHash<QByteArray, QString> seen;
        QStringList names = m_sets.values();
        names.sort();
        for (const QString& name : names) {
            const QByteArray bytes = readAll(kIcons + name + QStringLiteral("-U.svg"));
            QVERIFY2(!seen.contains(bytes), qPrintable(name + " is drawn exactly as " + seen.value(bytes)));
            seen.insert(bytes, name);
        }
        QVERIFY2(!m_singles.isEmpty(), "no single artwork file found in the QML");
        for (const QString& file : m_singles)
            QVERIFY2(!readAll(kIcons + file).isEmpty(), qPrintable(file + " is empty"));
    }

    // In the real main view at each GUI scale: every image from the icons folder has loaded,
    // and every button that shows no text has a tooltip.
    void mainViewButtonsSayWhatTheyDo_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("0.75") << 0.75;
        QTest::newRow("1.00") << 1.0;
        QTest::newRow("1.25") << 1.25;
    }
    void mainViewButtonsSayWhatTheyDo()
    {
        QFETCH(double, scale);
        if (!m_window) {
            m_window = ApplicationStartup::start({});
            QVERIFY(m_window);
            QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), tltest::kLongWaitMs));
        }
        CDefaultFileLocationsDlg::setScaleFactor(scale);
        QQuickItem* root = m_window->rootObject();
        QVERIFY(root);
        QTRY_COMPARE_WITH_TIMEOUT(root->property("uiScaleFactor").toDouble(), scale, tltest::kLongWaitMs);

        QList<QQuickItem*> items;
        collectItems(root, items);
        int buttons = 0;
        int images = 0;
        for (QQuickItem* item : items) {
            const QString source = item->property("source").toUrl().toString();
            if (source.startsWith(QLatin1String("qrc:/Tl/Icons/"))) {
                ++images;
                // Image.Ready is 1.
                QTRY_VERIFY2_WITH_TIMEOUT(item->property("status").toInt() == 1,
                    qPrintable(source + " did not load: status " + item->property("status").toString()),
                    tltest::kLongWaitMs);
            }
            const QMetaObject* meta = item->metaObject();
            if (meta->indexOfProperty("tooltip") < 0 || meta->indexOfProperty("pressed") < 0
                || meta->indexOfProperty("iconName") < 0)
                continue;
            // A button whose foreground is a text shows that text.
            auto* foreground = item->property("foreground").value<QQuickItem*>();
            const bool hasText = !item->property("text").toString().isEmpty()
                || (foreground && !foreground->property("text").toString().isEmpty());
            if (hasText)
                continue;
            ++buttons;
            const QString name = item->objectName().isEmpty() ? item->property("iconName").toString()
                                                              : item->objectName();
            QVERIFY2(!item->property("tooltip").toString().isEmpty(),
                qPrintable(QString("the button %1 shows no text and has no tooltip").arg(name)));
        }
        QVERIFY2(buttons >= 8, qPrintable(QString("only %1 buttons without text found").arg(buttons)));
        QVERIFY2(images >= 8, qPrintable(QString("only %1 images from the icons folder found").arg(images)));
    }

    void cleanupTestCase()
    {
        if (m_window)
            ApplicationStartup::shutdown();
        m_window.reset();
    }

private:
    std::unique_ptr<QuickWidget> m_window;
};

TL_QTEST_GUI_MAIN(TestIcons)
#include "tst_icons.moc"
