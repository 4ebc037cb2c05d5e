// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/applicationstartup.h"
#include "app/ui/cdefaultfilelocationsdlg.h"
#include "base/cglobals.h"
#include "app/ui/quickwidget.h"

#include "testenv.h"
#include "tests/app/windowsizes.h"
#include "waits.h"

#include <QQuickItem>
#include <QScreen>
#include <QSettings>

// The GUI scale: the main window's size is 1200 x 940 times the factor, a single-precision
// product truncated toward zero and clamped to the screen's available area; the QML scale and
// the menu layout follow.
class TestGuiScale : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QuickWidget> m_window;
    QRect m_avail;

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Tunelance"));
        m_window = ApplicationStartup::start({});
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), tltest::kLongWaitMs));
        m_avail = QGuiApplication::primaryScreen()->availableGeometry();
    }
    void cleanupTestCase()
    {
        ApplicationStartup::shutdown();
        m_window.reset();
    }

    void windowSize_data() { tltest::addWindowSizeRows(); }
    void windowSize()
    {
        QFETCH(QString, scale);
        QFETCH(QSize, size);
        const QString& stored = scale;
        // setScaleFactor clamps the window; the stored scale at start steps down to one that
        // fits instead (tst_mainview's scaleThatFitsTheScreen).
        CDefaultFileLocationsDlg::setScaleFactor(stored.toFloat());
        const QSize expected(qMin(size.width(), m_avail.width()), qMin(size.height(), m_avail.height()));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), expected, tltest::kLongWaitMs);
        QCOMPARE(m_window->rootObject()->property("uiScaleFactor").toDouble(), static_cast<double>(stored.toFloat()));
    }

    void scaleChangeIsAnnounced()
    {
        QSignalSpy spy(m_window->rootObject(), SIGNAL(sigScaleFactorChanged(double)));
        CDefaultFileLocationsDlg::setScaleFactor(0.9f);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toDouble(), static_cast<double>(0.9f));
    }

    void fixMenuMovesTheMenuBarDown()
    {
        QObject* root = m_window->rootObject();
        QQuickItem* menuBar = root->findChild<QQuickItem*>(QStringLiteral("rowTopMenu"))->parentItem();
        CDefaultFileLocationsDlg::scaleFactorWinInit(false);
        QCOMPARE(root->property("fixHiddenMenu").toBool(), false);
        const qreal normalTop = menuBar->y();
        CDefaultFileLocationsDlg::scaleFactorWinInit(true);
        QCOMPARE(root->property("fixHiddenMenu").toBool(), true);
        const double d = root->property("defScaleWin").toDouble();
        QCOMPARE(d, m_window->logicalDpiX() / 96.0);
        const double factor = d == 1.0 ? 1.0 : (d - 1) * 0.4 + 1;
        QCOMPARE(menuBar->y(), factor * menuBar->height());
        QVERIFY(menuBar->y() > normalTop);
        CDefaultFileLocationsDlg::scaleFactorWinInit(false);
    }
};

// On X the xcb platform gives the test command's 1280x1024 screen instead of offscreen's
// 800x600, so more rows are checked unclamped.
int main(int argc, char** argv)
{
    tltest::isolateEnvironment();
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestGuiScale tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_guiscale.moc"
