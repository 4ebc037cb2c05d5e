// SPDX-License-Identifier: GPL-3.0-or-later
// The interface's artwork: every icon the QML names is drawn, in all four states, legible on the
// dark panels at the GUI scales of the options; no two names share a drawing; every button of the
// real main view that shows no text says in its tooltip what it does; and an icon's drop shadow
// is drawn by the software renderer too (the whole test runs on it).
#include "program/applicationstartup.h"
#include "app/ui/cdefaultfilelocationsdlg.h"
#include "app/ui/iconshadowprovider.h"
#include "app/ui/quickwidget.h"
#include "testenv.h"
#include "waits.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>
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

// The picture at path drawn at size, as the scene graph draws an icon (transparent around it).
QImage drawn(const QString& path, const QSize& size)
{
    QSvgRenderer svg(path);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
    return image;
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
        // The renderer without shaders: what is drawn here is drawn everywhere.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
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

    // The shadow picture: the icon's own shape in black at half its alpha, at the size asked
    // for, from every form of name an Image hands the provider.
    void shadowIsTheIconInHalfAlphaBlack_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("size");
        const QString icon = QStringLiteral("Tl/Icons/Button-Stop-Background-U.svg");
        QTest::newRow("qrc URL, own size") << QStringLiteral("qrc:/") + icon << QSize() << QSize(40, 40);
        QTest::newRow("qrc URL, larger") << QStringLiteral("qrc:/") + icon << QSize(64, 64) << QSize(64, 64);
        QTest::newRow("resource path, one side") << QStringLiteral(":/") + icon << QSize(20, 0) << QSize(20, 20);
    }
    void shadowIsTheIconInHalfAlphaBlack()
    {
        QFETCH(QString, id);
        QFETCH(QSize, requested);
        QFETCH(QSize, size);
        IconShadowProvider provider;
        QSize reported;
        const QImage shadow = provider.requestImage(id, &reported, requested)
                                  .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shadow.size(), size);
        QCOMPARE(reported, size);
        const QImage icon = drawn(QStringLiteral(":/Tl/Icons/Button-Stop-Background-U.svg"), size)
                                .convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb s = shadow.pixel(x, y);
                const int expected = qRound(qAlpha(icon.pixel(x, y)) * IconShadowProvider::kAlpha);
                if (qAbs(qAlpha(s) - expected) > 1 || qRed(s) || qGreen(s) || qBlue(s))
                    QFAIL(qPrintable(QString("at %1,%2: shadow rgba(%3,%4,%5,%6), expected black at alpha %7")
                                         .arg(x).arg(y).arg(qRed(s)).arg(qGreen(s)).arg(qBlue(s)).arg(qAlpha(s))
                                         .arg(expected)));
                opaque += qAlpha(s) >= 120;
            }
        }
        QVERIFY2(opaque >= size.width() * size.height() / 2,
            qPrintable(QString("only %1 pixels of the shadow are dark").arg(opaque)));
    }

    // Whatever it is handed, the provider answers with an image or an empty one, bounded in size.
    void shadowProviderBoundsItsInput_data()
    {
        QTest::addColumn<QString>("content"); // written to the file the id names; "-" for none
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("size");
        const QByteArray svg = readAll(QStringLiteral(":/Tl/Icons/Button-Stop-Background-U.svg"));
        QTest::newRow("missing file") << "-" << "gone.svg" << QSize() << QSize(0, 0);
        QTest::newRow("not an SVG") << "<svg this is not" << "broken.svg" << QSize() << QSize(0, 0);
        QTest::newRow("empty file") << "" << "empty.svg" << QSize() << QSize(0, 0);
        QTest::newRow("huge request") << QString::fromUtf8(svg) << "big.svg" << QSize(100000, 100000) << QSize(0, 0);
        QTest::newRow("within bounds") << QString::fromUtf8(svg) << "ok.svg" << QSize(2048, 2048) << QSize(2048, 2048);
        QTest::newRow("huge SVG canvas")
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"90000\" height=\"90000\"/>" << "canvas.svg" << QSize()
            << QSize(0, 0);
        QTest::newRow("file over 4 MB") << QString(5 * 1024 * 1024, QLatin1Char(' ')) + QString::fromUtf8(svg)
                                        << "padded.svg" << QSize() << QSize(0, 0);
        QTest::newRow("not a picture") << "plain text" << "text.png" << QSize() << QSize(0, 0);
        QTest::newRow("PNG, scaled") << "-" << "qrc:/Tl/Icons/continuous.png" << QSize(10, 0) << QSize(10, 10);
        QTest::newRow("network URL") << "-" << "http://127.0.0.1:9/x.svg" << QSize() << QSize(0, 0);
    }
    void shadowProviderBoundsItsInput()
    {
        QFETCH(QString, content);
        QFETCH(QString, name);
        QFETCH(QSize, requested);
        QFETCH(QSize, size); // 0 x 0: an empty image
        QString id = name;
        if (!name.contains(QLatin1Char(':'))) {
            const QString path = tltest::freshDir(QStringLiteral("shadow-input")) + QLatin1Char('/') + name;
            if (content != QLatin1String("-")) {
                QFile f(path);
                QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
                const QByteArray bytes = content.toUtf8();
                QCOMPARE(f.write(bytes), qint64(bytes.size()));
            }
            id = QUrl::fromLocalFile(path).toString();
        }
        IconShadowProvider provider;
        QSize reported(-7, -7);
        const QImage image = provider.requestImage(id, &reported, requested);
        QCOMPARE(image.size(), size);
        QCOMPARE(reported, size);
    }

    // On the software renderer, an icon with a shadow darkens the ground beside it where the
    // shadow (offset 3 units right and down) falls outside the icon: on white, to about half.
    void shadowIsDrawnOnTheSoftwareRenderer()
    {
        const QString dir = tltest::freshDir(QStringLiteral("shadow-view"));
        QFile qml(dir + QStringLiteral("/view.qml"));
        QVERIFY(qml.open(QIODevice::WriteOnly));
        qml.write("import QtQuick 2.8\nimport \"qrc:/Tl/Controls\" as T\n"
                  "Rectangle { width: 120; height: 120; color: \"white\"\n"
                  "  T.Icon { objectName: \"icon\"; x: 20; y: 20; width: 60; height: 60;\n"
                  "           sourceSize: Qt.size(60, 60); name: \"Button-Stop-Background\"; shadow: true } }\n");
        qml.close();
        QuickWidget view;
        view.setResizeMode(QQuickWidget::SizeRootObjectToView);
        view.setSource(QUrl::fromLocalFile(qml.fileName()));
        QVERIFY2(view.rootObject(), qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        view.resize(120, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, tltest::kLongWaitMs));
        QCOMPARE(view.quickWindow()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
        auto* icon = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("icon"));
        QVERIFY(icon);
        auto* shadow = icon->findChild<QQuickItem*>(QStringLiteral("iconShadow"));
        QVERIFY2(shadow, "the icon has no shadow item");
        // Pictures from the resources and the provider load while the view loads.
        QVERIFY2(shadow->isVisible(), qPrintable(QString("the shadow is not shown (%1, status %2)")
                                                     .arg(QString::fromLatin1(shadow->metaObject()->className()))
                                                     .arg(shadow->property("status").toInt())));

        // The window pixel where the shadow is darkest and the icon itself draws nothing.
        const QImage picture = drawn(QStringLiteral(":/Tl/Icons/Button-Stop-Background-U.svg"), QSize(60, 60));
        const int offset = 3; // units, at one pixel per unit
        QPoint spot(-1, -1);
        int strongest = 0;
        for (int y = 0; y < 60 + offset; ++y) {
            for (int x = 0; x < 60 + offset; ++x) {
                const bool inIcon = x < 60 && y < 60;
                if (inIcon && qAlpha(picture.pixel(x, y)) != 0)
                    continue;
                const QPoint under(x - offset, y - offset);
                if (!picture.rect().contains(under))
                    continue;
                const int alpha = qAlpha(picture.pixel(under));
                if (alpha > strongest) {
                    strongest = alpha;
                    spot = QPoint(20 + x, 20 + y);
                }
            }
        }
        QVERIFY2(strongest >= 250, qPrintable(QString("no spot of full shadow beside the icon (best alpha %1)")
                                                  .arg(strongest)));

        const auto grayAt = [&view](const QPoint& p) {
            QSignalSpy rendered(view.quickWindow(), &QQuickWindow::afterRendering);
            view.quickWindow()->update();
            if (!rendered.wait(tltest::kLongWaitMs))
                return -1;
            return qGray(view.grabFramebuffer().pixel(p));
        };
        const int withShadow = grayAt(spot);
        icon->setProperty("shadow", false);
        QVERIFY(!shadow->isVisible());
        const int without = grayAt(spot);
        QCOMPARE(without, 255);
        // Black at half of full alpha over white.
        QVERIFY2(qAbs(withShadow - 128) <= 8,
            qPrintable(QString("at %1,%2 the shadow is gray %3, expected about 128 (white without it: %4)")
                           .arg(spot.x()).arg(spot.y()).arg(withShadow).arg(without)));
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
