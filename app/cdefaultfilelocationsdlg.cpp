/*
 * Fills the settings store with first-start folders and applies the stored GUI scale and menu flag
 * to the main window. The restore methods read and check a stored value, then pass it to
 * setScaleFactor or scaleFactorWinInit, which resize the window or call into its QML root object.
 * All of them reach the store and the window through CGlobals, so the main window must be
 * registered there first; without it the values are read but nothing is applied.
 */
#include "app/cdefaultfilelocationsdlg.h"
#include "ui_cdefaultfilelocationsdlg.h"

#include "app/cglobals.h"
#include "app/quickwidget.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>

#include <cmath>

CDefaultFileLocationsDlg::CDefaultFileLocationsDlg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::CDefaultFileLocationsDlg)
{
    ui->setupUi(this);
}

CDefaultFileLocationsDlg::~CDefaultFileLocationsDlg()
{
    delete ui;
}

namespace {

// docs + sub, created one level deep; empty when it does not exist afterwards or when there
// is no documents folder (never a folder at the file-system root).
QString documentsSubfolder(const QString& sub)
{
    const QString docs = CGlobals::getInstance().getDocumentsPath();
    if (docs.isEmpty())
        return QString();
    // mkdir() creates just the last level, so docs itself must exist. Its result is not used; the
    // second exists() test decides, which also covers a folder that was there already.
    const QString p = docs + sub;
    if (!QDir(p).exists())
        QDir().mkdir(p);
    return QDir(p).exists() ? p : QString();
}

QObject* mainRoot()
{
    QuickWidget* window = CGlobals::getInstance().mainWindow;
    return window ? window->rootObject() : nullptr;
}

} // namespace

void CDefaultFileLocationsDlg::initializeSettings()
{
    // Writes each key unconditionally, replacing what the user chose, so callers must first
    // establish that this is a first start. A subfolder that could not be created is stored as an
    // empty text, leaving its key present.
    CGlobals& g = CGlobals::getInstance();
    QSettings* s = g.settings;
    s->setValue(QStringLiteral("app_media_folder"), g.getDocumentsPath());
    s->setValue(QStringLiteral("app_export_folder"), documentsSubfolder(QStringLiteral("/export")));
    s->setValue(QStringLiteral("app_rip_folder"), documentsSubfolder(QStringLiteral("/rip")));
    s->setValue(QStringLiteral("app_logs_folder"), documentsSubfolder(QStringLiteral("/logs")));
    s->setValue(QStringLiteral("app_pl_folder"), documentsSubfolder(QStringLiteral("/playlist")));
    s->setValue(QStringLiteral("app_crash_folder"), g.getTempAppPath());
    s->setValue(QStringLiteral("app_temp_folder"), g.getTempAppPath());
    s->setValue(QStringLiteral("app_scale_factor"), QStringLiteral("1.00"));
}

bool CDefaultFileLocationsDlg::isValidScaleFactor(float factor)
{
    // The stored texts are "0.75" .. "1.25"; compare with a margin below a hundredth.
    return std::isfinite(factor) && factor >= 0.7499f && factor <= 1.2501f;
}

void CDefaultFileLocationsDlg::restoreUiScaleFactor()
{
    QSettings* s = CGlobals::getInstance().settings;
    // The fallback for an absent, unreadable or out-of-range value: "1.10" is used as 1.1, while
    // "abc" and "0" both leave 1.0. The store itself is not corrected.
    float f = 1.0f;
    if (s->contains(QStringLiteral("app_scale_factor"))) {
        bool ok = false;
        const float stored = s->value(QStringLiteral("app_scale_factor")).toString().toFloat(&ok);
        // A damaged value (not a number, 0, far out of range) would shrink the window to
        // nothing and hide the options dialog that could repair it.
        if (ok && isValidScaleFactor(stored))
            f = stored;
    }
    setScaleFactor(f);
}

void CDefaultFileLocationsDlg::restoreFixMenu()
{
    QSettings* s = CGlobals::getInstance().settings;
    bool fixMenu = false;
    if (s->contains(QStringLiteral("app_fixed_menu")))
        fixMenu = s->value(QStringLiteral("app_fixed_menu")).toBool();
    scaleFactorWinInit(fixMenu);
}

void CDefaultFileLocationsDlg::setScaleFactor(float factor)
{
    QuickWidget* window = CGlobals::getInstance().mainWindow;
    if (!window)
        return;
    const int screenNo = QApplication::desktop()->screenNumber(window);
    const QList<QScreen*> screens = QGuiApplication::screens();
    // screenNumber() gives -1 for a window on no screen. Returning here also leaves the QML side
    // at its previous scale.
    if (screenNo < 0 || screenNo >= screens.size())
        return;
    const QRect avail = screens.at(screenNo)->availableGeometry();

    // Single-precision products on purpose: "1.05" gives 1260 x 986 only this way.
    float w = 1200 * factor;
    // Width and height are limited separately, so the proportions may change: factor 1.25 asks for
    // 1500 x 1175, and an available area of 1920 x 1040 makes that 1500 x 1040. The factor handed
    // to QML below stays 1.25.
    if (w > avail.width())
        w = avail.width();
    float h = 940 * factor;
    if (h > avail.height())
        h = avail.height();
    window->resize(static_cast<int>(w), static_cast<int>(h));

    if (QObject* root = mainRoot()) {
        // The property is set before the call so that the QML function finds the new scale in
        // place.
        root->setProperty("uiScaleFactor", QVariant(factor));
        QMetaObject::invokeMethod(root, "onScaleFactorChanged");
    }
}

void CDefaultFileLocationsDlg::scaleFactorWinInit(bool fixMenu)
{
    QObject* root = mainRoot();
    if (!root)
        return;
    // 96 DPI counts as 1.0, so 144 DPI passes 1.5. QML functions take their parameters as
    // QVariant, hence the wrapping.
    const double d = QApplication::desktop()->logicalDpiX() / 96.0;
    QMetaObject::invokeMethod(root, "scaleFactorWinInit", Q_ARG(QVariant, QVariant(fixMenu)),
                              Q_ARG(QVariant, QVariant(d)));
}
