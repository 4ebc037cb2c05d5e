// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/cdefaultfilelocationsdlg.h"
#include "ui_cdefaultfilelocationsdlg.h"

#include "base/cglobals.h"
#include "base/settingskeys.h"
#include "app/ui/quickwidget.h"
#include "base/audiodevicelist.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QFileDialog>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>

#include <QShowEvent>

#include <cmath>
#include <iterator>

namespace {

// The six path blocks of the "Default Paths" page, in page order.
struct PathBlock
{
    const char* key;
    QLineEdit* Ui::CDefaultFileLocationsDlg::*edit;
};
const PathBlock kPathBlocks[] = {
    {SettingsKey::mediaFolder.latin1(), &Ui::CDefaultFileLocationsDlg::leAudioFiles},
    {SettingsKey::exportFolder.latin1(), &Ui::CDefaultFileLocationsDlg::leExportFiles},
    {SettingsKey::ripFolder.latin1(), &Ui::CDefaultFileLocationsDlg::leRippingFiles},
    {SettingsKey::playlistFolder.latin1(), &Ui::CDefaultFileLocationsDlg::lePlaylistFiles},
    {SettingsKey::crashFolder.latin1(), &Ui::CDefaultFileLocationsDlg::leCrashLogFiles},
    {SettingsKey::tempFolder.latin1(), &Ui::CDefaultFileLocationsDlg::leTempFiles},
};

const int kDefaultScaleItem = 25; // "1.00"
const int kFormantOffItem = 1;    // "Off"
const int kMaxListedDevice = 9;

const AudioDeviceList* g_deviceList = nullptr;
const AudioDeviceList* g_audioLayerList = nullptr;

// No audio layer named: the dialog offers the default device only.
class NoDeviceList : public AudioDeviceList
{
public:
    QString deviceName(int, int*) const override { return QString(); }
};

const AudioDeviceList& deviceList()
{
    static const NoDeviceList none;
    if (g_deviceList)
        return *g_deviceList;
    return g_audioLayerList ? *g_audioLayerList : none;
}
const int kDefaultRecentCount = 10;

// Selects the item whose text is exactly text; no match leaves the selection alone.
void selectText(QComboBox* box, const QString& text)
{
    const int i = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0)
        box->setCurrentIndex(i);
}

QSettings* store()
{
    return CGlobals::getInstance().settings;
}

// The GUI scales the options dialog lists, in hundredths.
const int kSmallestScale = 75;
const int kLargestScale = 125;

// The main window's size at a GUI scale: single-precision products, truncated.
QSize windowSizeAt(float factor)
{
    return QSize(static_cast<int>(1200 * factor), static_cast<int>(940 * factor));
}

// The available area of the main window's screen; null when it lies on none.
const QScreen* windowScreen(const QWidget* window)
{
    const int screenNo = QApplication::desktop()->screenNumber(window);
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screenNo < 0 || screenNo >= screens.size())
        return nullptr;
    return screens.at(screenNo);
}

// docs + sub, created one level deep; empty when it does not exist afterwards or when there
// is no documents folder (never a folder at the file-system root).
QString documentsSubfolder(const QString& sub)
{
    const QString docs = CGlobals::getInstance().getDocumentsPath();
    if (docs.isEmpty())
        return QString();
    const QString p = docs + sub;
    if (!QDir(p).exists())
        QDir().mkdir(p);
    return QDir(p).exists() ? p : QString();
}

// The first-start folders, created on disk as needed; the store is not touched.
struct DefaultFolders
{
    QString media, exportFolder, rip, logs, playlist, crash, temp;
};

DefaultFolders defaultFolders()
{
    CGlobals& g = CGlobals::getInstance();
    DefaultFolders f;
    f.media = g.getDocumentsPath();
    f.exportFolder = documentsSubfolder(QStringLiteral("/export"));
    f.rip = documentsSubfolder(QStringLiteral("/rip"));
    f.logs = documentsSubfolder(QStringLiteral("/logs"));
    f.playlist = documentsSubfolder(QStringLiteral("/playlist"));
    f.crash = g.getTempAppPath();
    f.temp = g.getTempAppPath();
    return f;
}

} // namespace

void CDefaultFileLocationsDlg::setDeviceList(const AudioDeviceList* list)
{
    g_deviceList = list;
}

void CDefaultFileLocationsDlg::setAudioLayerDeviceList(const AudioDeviceList* list)
{
    g_audioLayerList = list;
}

CDefaultFileLocationsDlg::CDefaultFileLocationsDlg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::CDefaultFileLocationsDlg)
{
    ui->setupUi(this);
    QSettings* s = store();

    QFont tabFont = ui->tabWidget->font();
    tabFont.setPointSize(12);
    ui->tabWidget->setFont(tabFont);

    connect(ui->restoreButton, &QAbstractButton::clicked, this, &CDefaultFileLocationsDlg::onRestorePressed);

    connect(ui->pbAudioFiles, &QAbstractButton::clicked, this, &CDefaultFileLocationsDlg::onOpenMediaLocation);
    connect(ui->pbExportedFiles, &QAbstractButton::clicked, this, &CDefaultFileLocationsDlg::onExportMediaLocation);
    connect(ui->pbRippingFiles, &QAbstractButton::clicked, this, &CDefaultFileLocationsDlg::onRipMediaLocation);
    connect(ui->pbPlaylistFiles, &QAbstractButton::clicked, this, &CDefaultFileLocationsDlg::onPlMediaLocation);
    connect(ui->pbCrashLogFiles, &QAbstractButton::clicked, this, &CDefaultFileLocationsDlg::onCrashMediaLocation);
    connect(ui->pbTempFiles, &QAbstractButton::clicked, this, &CDefaultFileLocationsDlg::onTempMediaLocation);
    connect(ui->resizeButtonOk, &QAbstractButton::clicked, this, &CDefaultFileLocationsDlg::onResizeBtnOk);

    // Every enabled device among 1..9: a disabled or missing one in between is skipped, the
    // ones after it are still offered. 0 ("no sound") is never offered.
    int defaultDevice = -1;
    for (int n = 1; n <= kMaxListedDevice; ++n) {
        const QString name = deviceList().deviceName(n, &defaultDevice);
        if (!name.isNull())
            ui->pbOutputDevice->addItem(name, n);
    }

    // The defaults of the absent keys other parts read are written when the dialog is built.
    if (!s->contains(SettingsKey::scaleFactor))
        s->setValue(SettingsKey::scaleFactor, QStringLiteral("1.00"));
    if (!s->contains(SettingsKey::outputDevice))
        s->setValue(SettingsKey::outputDevice, defaultDevice);
    if (!s->contains(SettingsKey::autoPlay))
        s->setValue(SettingsKey::autoPlay, true);
    if (!s->contains(SettingsKey::recentFileCount))
        s->setValue(SettingsKey::recentFileCount, kDefaultRecentCount);
    loadFromStore();

    // The dialog's text follows the GUI scale in force now: 12 px at scale 1.
    if (QuickWidget* window = mainWindow()) {
        if (QObject* root = window->rootObject()) {
            const float scale = root->property("uiScaleFactor").toFloat();
            if (scale > 0.0f) {
                QFont f = font();
                f.setPixelSize(static_cast<int>(12 * scale));
                setFont(f);
            }
        }
        resize(static_cast<int>(window->width() * 0.5), static_cast<int>(window->height() * 0.5));
    }

    connect(ui->pbOk, &QAbstractButton::clicked, this, &CDefaultFileLocationsDlg::onAccepted);
    connect(ui->pbCancel, &QAbstractButton::clicked, this, &CDefaultFileLocationsDlg::onRejected);
}

CDefaultFileLocationsDlg::~CDefaultFileLocationsDlg()
{
    delete ui;
}

void CDefaultFileLocationsDlg::loadFromStore()
{
    QSettings* s = store();
    for (const PathBlock& block : kPathBlocks)
        (ui->*block.edit)->setText(s->value(QLatin1String(block.key)).toString());

    ui->resizeComboBox->setCurrentIndex(kDefaultScaleItem);
    selectText(ui->resizeComboBox, s->value(SettingsKey::scaleFactor).toString());

    // The stored device is found by its name first (numbers change when devices come and go),
    // then by its number; one that is not listed (or -1, the system's default) shows the first.
    const QString name = s->value(SettingsKey::outputDeviceName).toString();
    int device = name.isEmpty() ? -1 : ui->pbOutputDevice->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (device < 0 && name.isEmpty())
        device = ui->pbOutputDevice->findData(s->value(SettingsKey::outputDevice, -1).toInt());
    if (ui->pbOutputDevice->count() > 0)
        ui->pbOutputDevice->setCurrentIndex(device >= 0 ? device : 0);

    ui->pbDefaultAlgorythm->setCurrentIndex(0);
    selectText(ui->pbDefaultAlgorythm, s->value(SettingsKey::defaultAlgorithm).toString());
    ui->pbFormantPreservation->setCurrentIndex(kFormantOffItem);
    selectText(ui->pbFormantPreservation, s->value(SettingsKey::formantPreservation).toString());
    ui->pbDefaultExportFileType->setCurrentIndex(0);
    selectText(ui->pbDefaultExportFileType, s->value(SettingsKey::defaultExportType).toString());
    ui->pbAutoPlay->setChecked(s->value(SettingsKey::autoPlay, true).toBool());
    ui->pbRecentNrOpenedFiles->setValue(s->value(SettingsKey::recentFileCount, kDefaultRecentCount).toInt());
    m_pathsRestored = false;
}

void CDefaultFileLocationsDlg::showEvent(QShowEvent* event)
{
    // Each opening shows what the store holds now, including what other parts stored since.
    if (!event->spontaneous())
        loadFromStore();
    QDialog::showEvent(event);
}

void CDefaultFileLocationsDlg::done(int result)
{
    // Cancel, Escape and the window's close button all end here: the edits are dropped.
    if (result == QDialog::Rejected)
        loadFromStore();
    QDialog::done(result);
}

void CDefaultFileLocationsDlg::chooseFolder(QLineEdit* edit, const QString& caption)
{
    const QString dir = QFileDialog::getExistingDirectory(
        this, caption, edit->text(), QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (!dir.isEmpty())
        edit->setText(dir);
}

void CDefaultFileLocationsDlg::onOpenMediaLocation(bool)
{
    chooseFolder(ui->leAudioFiles, tr("Select Media Open Directory"));
}

void CDefaultFileLocationsDlg::onExportMediaLocation(bool)
{
    chooseFolder(ui->leExportFiles, tr("Select Export Directory"));
}

void CDefaultFileLocationsDlg::onRipMediaLocation(bool)
{
    chooseFolder(ui->leRippingFiles, tr("Select Rip Directory"));
}

void CDefaultFileLocationsDlg::onPlMediaLocation(bool)
{
    chooseFolder(ui->lePlaylistFiles, tr("Select PlayList Directory"));
}

void CDefaultFileLocationsDlg::onCrashMediaLocation(bool)
{
    chooseFolder(ui->leCrashLogFiles, tr("Select Crash Log Directory"));
}

void CDefaultFileLocationsDlg::onTempMediaLocation(bool)
{
    chooseFolder(ui->leTempFiles, tr("Select Temp Directory"));
}

void CDefaultFileLocationsDlg::onAccepted(bool)
{
    QSettings* s = store();
    for (const PathBlock& block : kPathBlocks)
        s->setValue(QLatin1String(block.key), (ui->*block.edit)->text());
    if (m_pathsRestored)
        s->setValue(SettingsKey::logsFolder, defaultFolders().logs);
    m_pathsRestored = false;

    // With no device listed there is nothing the user chose: the stored device (or its
    // absence, which means the system default) stays as it is rather than becoming 0, the
    // silent "no sound" device.
    // The name is stored beside the number, so that the choice is found again when the numbers
    // have changed; the sound playing now moves to the chosen device at once.
    if (ui->pbOutputDevice->count() > 0) {
        const int device = ui->pbOutputDevice->currentData().toInt();
        if (device != s->value(SettingsKey::outputDevice, 0).toInt())
            s->setValue(SettingsKey::outputDevice, device);
        const QString name = ui->pbOutputDevice->currentText();
        if (name != s->value(SettingsKey::outputDeviceName).toString())
            s->setValue(SettingsKey::outputDeviceName, name);
        deviceList().useDevice(device);
    }
    const QString algorithm = ui->pbDefaultAlgorythm->currentText();
    if (algorithm != s->value(SettingsKey::defaultAlgorithm).toString())
        s->setValue(SettingsKey::defaultAlgorithm, algorithm);
    const QString formant = ui->pbFormantPreservation->currentText();
    if (formant != s->value(SettingsKey::formantPreservation).toString())
        s->setValue(SettingsKey::formantPreservation, formant);
    const QString exportType = ui->pbDefaultExportFileType->currentText();
    if (exportType != s->value(SettingsKey::defaultExportType).toString())
        s->setValue(SettingsKey::defaultExportType, exportType);
    const bool autoPlay = ui->pbAutoPlay->isChecked();
    if (autoPlay != s->value(SettingsKey::autoPlay, false).toBool())
        s->setValue(SettingsKey::autoPlay, autoPlay);
    const int recent = ui->pbRecentNrOpenedFiles->value();
    if (recent != s->value(SettingsKey::recentFileCount, 0).toInt())
        s->setValue(SettingsKey::recentFileCount, recent);
    s->setValue(SettingsKey::scaleFactor, ui->resizeComboBox->currentText());
    accept();
}

void CDefaultFileLocationsDlg::onRejected(bool)
{
    reject();
}

void CDefaultFileLocationsDlg::onRestorePressed(bool)
{
    switch (ui->tabWidget->currentIndex()) {
    case 0: {
        // Shown only: OK stores them (with the default logs folder), Cancel keeps the store.
        const DefaultFolders folders = defaultFolders();
        const QString* const texts[] = {
            &folders.media, &folders.exportFolder, &folders.rip, &folders.playlist, &folders.crash, &folders.temp};
        for (size_t i = 0; i < std::size(kPathBlocks); ++i)
            (ui->*kPathBlocks[i].edit)->setText(*texts[i]);
        m_pathsRestored = true;
        break;
    }
    case 1:
        ui->resizeComboBox->setCurrentIndex(kDefaultScaleItem);
        break;
    case 2:
        ui->pbDefaultAlgorythm->setCurrentIndex(0);      // "HQ"
        ui->pbFormantPreservation->setCurrentIndex(kFormantOffItem);
        ui->pbDefaultExportFileType->setCurrentIndex(0); // "Original file type"
        ui->pbRecentNrOpenedFiles->setValue(kDefaultRecentCount);
        break;
    default:
        break;
    }
}

void CDefaultFileLocationsDlg::onResizeBtnOk(bool)
{
    setScaleFactor(ui->resizeComboBox->currentText().toFloat());
}

void rescaleItemOptionsDialog(const QSize& design, QSize& result, int width, int height)
{
    result = QSize(static_cast<int>(design.width() * (width / 800.0)),
        static_cast<int>(design.height() * (height / 850.0)));
}

void setNewSizeInOptions(double factor, QSize* size)
{
    if (!size)
        return;
    *size = QSize(static_cast<int>(size->width() * factor), static_cast<int>(size->height() * factor));
}

void CDefaultFileLocationsDlg::rescaleUI()
{
    const double x = QApplication::desktop()->logicalDpiX() / 192.0;
    const QSize newSize(static_cast<int>(width() * x), static_cast<int>(height() * x));
    // Growing raises the maximum first and shrinking lowers the minimum first, so the two
    // bounds never cross on the way.
    if (x >= 1.0) {
        setMaximumSize(newSize);
        setMinimumSize(newSize);
        resize(newSize);
    }
    // Each control keeps its share of the 800 x 850 design.
    struct Share
    {
        QWidget* widget;
        int designWidth;
        int designHeight;
    };
    const Share shares[] = {
        {ui->restoreButton, 322, 46},
        {ui->pbCancel, 150, 46},
        {ui->pbOk, 150, 46},
        {ui->resizeButtonOk, 75, 46},
        {ui->resizeComboBox, 222, 46},
        {ui->pbDefaultAlgorythm, 100, 40},
        {ui->pbFormantPreservation, 100, 40},
        {ui->pbRecentNrOpenedFiles, 100, 40},
        {ui->pbDefaultExportFileType, 370, 40},
        {ui->pbOutputDevice, 370, 40},
    };
    for (const Share& share : shares) {
        QSize size;
        rescaleItemOptionsDialog(QSize(share.designWidth, share.designHeight), size, newSize.width(), newSize.height());
        share.widget->setFixedSize(size);
    }
    if (x < 1.0) {
        setMinimumSize(newSize);
        setMaximumSize(newSize);
        resize(newSize);
    }
}

namespace {

QObject* mainRoot()
{
    return mainViewRoot();
}

} // namespace

void CDefaultFileLocationsDlg::initializeSettings()
{
    QSettings* s = store();
    const DefaultFolders folders = defaultFolders();
    s->setValue(SettingsKey::mediaFolder, folders.media);
    s->setValue(SettingsKey::exportFolder, folders.exportFolder);
    s->setValue(SettingsKey::ripFolder, folders.rip);
    s->setValue(SettingsKey::logsFolder, folders.logs);
    s->setValue(SettingsKey::playlistFolder, folders.playlist);
    s->setValue(SettingsKey::crashFolder, folders.crash);
    s->setValue(SettingsKey::tempFolder, folders.temp);
    s->setValue(SettingsKey::scaleFactor, QStringLiteral("1.00"));
}

bool CDefaultFileLocationsDlg::isValidScaleFactor(float factor)
{
    // The stored texts are "0.75" .. "1.25"; compare with a margin below a hundredth.
    return std::isfinite(factor) && factor >= 0.7499f && factor <= 1.2501f;
}

void CDefaultFileLocationsDlg::restoreUiScaleFactor()
{
    QSettings* s = CGlobals::getInstance().settings;
    float f = 1.0f;
    if (s->contains(SettingsKey::scaleFactor)) {
        bool ok = false;
        const float stored = s->value(SettingsKey::scaleFactor).toString().toFloat(&ok);
        // A damaged value (not a number, 0, far out of range) would shrink the window to
        // nothing and hide the options dialog that could repair it.
        if (ok && isValidScaleFactor(stored))
            f = stored;
    }
    // A window taller or wider than the screen hides its lower rows out of reach: the scale
    // steps down until the window fits, and that scale is kept for the next start.
    if (QuickWidget* window = mainWindow()) {
        if (const QScreen* screen = windowScreen(window)) {
            const QSize frame = window->frameGeometry().size() - window->geometry().size();
            const QSize room = screen->availableGeometry().size() - frame.expandedTo(QSize(0, 0));
            const float fitting = fittingScaleFactor(f, room);
            if (fitting != f) {
                qInfo("GUI scale %.2f does not fit the screen's %d x %d: using %.2f", double(f), room.width(),
                    room.height(), double(fitting));
                f = fitting;
                s->setValue(SettingsKey::scaleFactor, QString::number(double(f), 'f', 2));
            }
        }
    }
    setScaleFactor(f);
}

float CDefaultFileLocationsDlg::fittingScaleFactor(float factor, const QSize& room)
{
    const auto fits = [&room](float f) {
        const QSize size = windowSizeAt(f);
        return size.width() <= room.width() && size.height() <= room.height();
    };
    if (fits(factor))
        return factor;
    for (int hundredths = kLargestScale; hundredths > kSmallestScale; --hundredths) {
        // The same float the stored text "1.23" reads back as.
        const float f = QString::number(hundredths / 100.0, 'f', 2).toFloat();
        if (f < factor && fits(f))
            return f;
    }
    return kSmallestScale / 100.0f;
}

void CDefaultFileLocationsDlg::restoreFixMenu()
{
    QSettings* s = CGlobals::getInstance().settings;
    bool fixMenu = false;
    if (s->contains(SettingsKey::fixedMenu))
        fixMenu = s->value(SettingsKey::fixedMenu).toBool();
    scaleFactorWinInit(fixMenu);
}

void CDefaultFileLocationsDlg::setScaleFactor(float factor)
{
    QuickWidget* window = mainWindow();
    if (!window)
        return;
    const QScreen* screen = windowScreen(window);
    if (!screen)
        return;
    // The work area less the window manager's frame, once the window has one.
    const QSize frame = (window->frameGeometry().size() - window->geometry().size()).expandedTo(QSize(0, 0));
    const QSize avail = screen->availableGeometry().size() - frame;

    // Single-precision products on purpose: "1.05" gives 1260 x 986 only this way.
    float w = 1200 * factor;
    if (w > avail.width())
        w = avail.width();
    float h = 940 * factor;
    if (h > avail.height())
        h = avail.height();
    window->resize(static_cast<int>(w), static_cast<int>(h));

    if (QObject* root = mainRoot()) {
        root->setProperty("uiScaleFactor", QVariant(factor));
        QMetaObject::invokeMethod(root, "onScaleFactorChanged");
    }
}

void CDefaultFileLocationsDlg::scaleFactorWinInit(bool fixMenu)
{
    QObject* root = mainRoot();
    if (!root)
        return;
    const double d = QApplication::desktop()->logicalDpiX() / 96.0;
    QMetaObject::invokeMethod(
        root, "scaleFactorWinInit", Q_ARG(QVariant, QVariant(fixMenu)), Q_ARG(QVariant, QVariant(d)));
}
