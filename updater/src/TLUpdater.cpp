// SPDX-License-Identifier: GPL-3.0-or-later
#include "updater/src/TLUpdater.h"

#include "updater/src/TLInstallScriptRun.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QSaveFile>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QDialog>
#include <QHBoxLayout>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpacerItem>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#ifndef TLU_PRODUCT_VERSION
#define TLU_PRODUCT_VERSION "1.0.0.20"
#endif

const char TLUpdater::kOwnVersion[] = "1.9.0806";
const char TLUpdater::kDefaultServer[] = "https://www.tunelance.example";
const char TLUpdater::kInstallScript[] = "TLUpdater.sh";
const char TLUpdater::kImageName[] = "TLUpdater.dmg";

namespace {

// Without "--app" the installed build is the one this updater was built with. (A fixed
// placeholder lower than every real version would offer the running build as an update.)
QString defaultInstalledVersion()
{
    return QStringLiteral(TLU_PRODUCT_VERSION);
}

} // namespace

TLUpdater::Options TLUpdater::parseArguments(const QStringList& arguments)
{
    Options options;
    options.installedVersion = defaultInstalledVersion();
    options.mode = QStringLiteral("def");
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("--silence")) {
            options.mode = QStringLiteral("silence");
        } else if (arg == QLatin1String("--version")) {
            options.printVersion = true;
        } else if (arg == QLatin1String("--app")) {
            // The next argument is the version and is still looked at as an option itself.
            options.installedVersion = i + 1 < arguments.size() ? arguments.at(i + 1) : defaultInstalledVersion();
        }
    }
    return options;
}

TLUpdater::TLUpdater(const QStringList& args, const QString& serverBase, const QString& updaterDir, QObject* parent)
    : QObject(parent)
    , m_installedString(defaultInstalledVersion())
{
    TLU_TRACE("TLUpdater");
    m_updaterDir = updaterDir.isEmpty() ? QCoreApplication::applicationDirPath() : updaterDir;
    if (!args.isEmpty() && !args.first().isEmpty())
        m_installedString = args.first();
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &TLUpdater::stallTimeout);
    m_requestBase = QStringList {serverBase.isEmpty() ? configuredServerBase() : serverBase,
        QStringLiteral("autoupdate"), QStringLiteral("mac")};
    if (!args.isEmpty() && args.last() == QLatin1String("silence")) {
        checkUpdate();
    } else {
        initMainDialog();
        m_mainDialog->show();
    }
}

TLUpdater::~TLUpdater() = default;

void TLUpdater::setTransferLimits(qint64 maxImageBytes, int stallMs)
{
    m_maxImageBytes = maxImageBytes;
    m_stallMs = stallMs;
}

void TLUpdater::initMainDialog()
{
    TLU_TRACE("initMainDialog");
    m_mainDialog = std::make_unique<QDialog>();
    m_mainDialog->setWindowTitle(QStringLiteral("TL Updater ") + QLatin1String(kOwnVersion));

    const QRect desktop = QApplication::desktop()->geometry();
    const int w = int(desktop.width() / 6.1);
    const int h = int(desktop.height() / 6.1);
    m_mainDialog->resize(w, h);
    m_mainDialog->setMinimumSize(w, h);
    m_mainDialog->setMaximumSize(w, h);

    m_checkButton = new QPushButton(QStringLiteral("Check for Updates"), m_mainDialog.get());
    QFont bold = m_checkButton->font();
    bold.setWeight(75);
    m_checkButton->setFont(bold);
    m_checkButton->setStyleSheet(QStringLiteral("padding: 5px 12px"));
    m_checkButton->setMinimumSize(int(w * 0.8), int(h * 0.2));
    connect(m_checkButton, &QPushButton::clicked, this, &TLUpdater::checkUpdate);

    m_rollbackButton = new QPushButton(QStringLiteral("Rollback"), m_mainDialog.get());
    connect(m_rollbackButton, &QPushButton::clicked, this, &TLUpdater::fileUndo);

    auto* row = new QHBoxLayout(m_mainDialog.get());
    row->setSpacing(14);
    row->setContentsMargins(1, 1, 1, 1);
    row->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* column = new QVBoxLayout;
    column->setSpacing(14);
    column->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));
    column->addWidget(m_checkButton);
    column->addWidget(m_rollbackButton);
    column->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));
    row->addLayout(column);
    row->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // Closing the main dialog (window button or Esc) ends the program; hiding it does not.
    connect(m_mainDialog.get(), &QDialog::finished, this, &TLUpdater::mainDialogClose);
    m_mainDialogCreated = true;
}

void TLUpdater::showMainDialog()
{
    if (!m_mainDialogCreated)
        initMainDialog();
    m_mainDialog->show();
}

void TLUpdater::hideMainDialog()
{
    if (m_mainDialogCreated)
        m_mainDialog->hide();
}

void TLUpdater::checkUpdate()
{
    TLU_TRACE("checkUpdate");
    runProgressDialog(QStringLiteral("checking for updates"), 200);
    settingsRead();
    versionRequest();
}

void TLUpdater::runProgressDialog(const QString& label, int intervalMs)
{
    TLU_TRACE("runProgressDialog") << label << intervalMs;
    int start = 0;
    if (intervalMs != -1) {
        QRandomGenerator seeded(quint32(QTime::currentTime().msec()));
        start = int(seeded.generate() % 22) + 1;
    }

    // Only the latest dialog and timer are kept; earlier ones are retired without a signal.
    if (m_timer) {
        m_timer->stop();
        m_timer.release()->deleteLater();
    }
    if (m_progress) {
        m_progress->disconnect(this);
        m_progress->hide();
        m_progress.release()->deleteLater();
    }

    m_progress = std::make_unique<QProgressDialog>(label, QStringLiteral("Cancel"), start, 100);
    m_progress->setValue(start);
    connect(m_progress.get(), &QProgressDialog::canceled, this, [this]() {
        takeDownProgress();
        // While the installation script runs, its end decides what comes next.
        if (!installRunning())
            showMainDialog();
    });
    hideMainDialog();
    m_progress->show();

    if (intervalMs == -1)
        return;
    m_timer = std::make_unique<QTimer>();
    connect(m_timer.get(), &QTimer::timeout, this, [this]() {
        if (!m_progress)
            return;
        const int next = m_progress->value() + 1;
        if (next < m_progress->maximum())
            m_progress->setValue(next);
        else if (!installRunning()) // the count stays short of the end while the script runs
            takeDownProgress();
    });
    m_timer->start(intervalMs);
}

// Stops the pacifier and takes the progress dialog down. QProgressDialog::close() would emit
// canceled() and so run the cancel path (showing the main dialog); hiding it does not.
void TLUpdater::takeDownProgress()
{
    if (m_timer)
        m_timer->stop();
    if (m_progress)
        m_progress->hide();
    emit pgStoped();
}

void TLUpdater::progressDialogStop()
{
    TLU_TRACE("progressDialogStop");
    takeDownProgress();
}

void TLUpdater::mainDialogClose()
{
    TLU_TRACE("mainDialogClose");
    emit finish();
    endProgram();
}

void TLUpdater::endProgram()
{
    // exit() ends every running loop, message boxes included; the queued quit covers a call
    // made before the main loop has started.
    QCoreApplication::exit(0);
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}
