// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/ui/openmediadialog.h"

#include "app/base/cglobals.h"
#include "app/ui/quickwidget.h"
#include "conversion/corvalinbasicplayer.h"
#include "conversion/ui/nativeformatbuilder.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QQuickItem>
#include <QSettings>
#include <QVBoxLayout>

const char* const OpenMediaDialog::kFilters
    = "All Openable Files (*.mp3 *.aiff *.aif *.wav *.m4a *.aac *.wma *.mp1 *.cda *.cdg *.avi *.mpg *.mp4 *.mov *.wmv "
      "*.dat *.zip *.mid *.webm);;"
      "Audio files (*.mp3 *.aiff *.aif *.wav *.m4a *.aac *.wma *.mp1 *.cda *.mid);;"
      "Karaoke files (*.cdg *.dat *.zip);;"
      "Video files (*.avi *.mpg *.mp4 *.mov *.wmv *.webm)";

OpenMediaDialog::OpenMediaDialog(QObject* parent)
    : QObject(parent)
    , m_previewPlayer(std::make_unique<CorvalinBasicPlayer>())
{ }

OpenMediaDialog::~OpenMediaDialog() = default;

QString OpenMediaDialog::filterForKind(int iFilter)
{
    const QStringList filters = QString::fromLatin1(kFilters).split(QStringLiteral(";;"));
    switch (iFilter) {
    case 1:
        return filters.at(1);
    case 2:
        return filters.at(3);
    case 3:
        return filters.at(2);
    default:
        return QString();
    }
}

void OpenMediaDialog::openDialog(int iFilter)
{
    if (m_previewPlayer->IsPlaying())
        m_previewPlayer->Stop();
    CGlobals& g = CGlobals::getInstance();
    m_rootObject = mainViewRoot();
    if (!m_rootObject)
        return;
    QString folder = g.getDocumentsPath();
    if (g.settings->contains(QStringLiteral("app_media_folder")))
        folder = g.settings->value(QStringLiteral("app_media_folder")).toString();

    auto* dialog
        = new QFileDialog(mainWindow(), tr("Please choose a media file"), folder, QString::fromLatin1(kFilters));
    // The platform's own dialog would have no room for the check box and send no selection.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    const QString filter = filterForKind(iFilter);
    if (!filter.isEmpty())
        dialog->selectNameFilter(filter);
    initAutoplaySelectedFiles(dialog);

    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        const QString file = dialog->selectedFiles().constFirst();
        auto* builder = m_rootObject->findChild<NativeFormatBuilder*>(QStringLiteral("m_nativeFmtBuildDlg"));
        // A name typed for a file that is not there, a folder or a file that cannot be read:
        // the message every way of opening a song gives for it.
        const QString problem = mediaOpenProblem(file);
        if (!problem.isEmpty()) {
            showOpenProblem(problem);
        } else if (builder) {
            builder->openMedia(file);
            onMediaFileSelected(file);
        }
    }
    if (m_previewPlayer->IsPlaying())
        m_previewPlayer->Stop();
    delete dialog;
}

void OpenMediaDialog::initAutoplaySelectedFiles(QFileDialog* dialog)
{
    auto* box = new QCheckBox(tr("Autoplay selected files"), dialog);
    box->setObjectName(QStringLiteral("autoplayCheckBox"));
    QSettings* s = CGlobals::getInstance().settings;
    m_autoPlay = s->value(QStringLiteral("app_auto_play"), false).toBool();
    box->setChecked(m_autoPlay);
    m_currentSelection.clear();
    connect(box, &QCheckBox::toggled, this, &OpenMediaDialog::on_toggleFileOpenAutoplay);
    connect(dialog, &QFileDialog::currentChanged, this, &OpenMediaDialog::onSelectionChanged);
    if (auto* vbox = qobject_cast<QVBoxLayout*>(dialog->layout()))
        vbox->addWidget(box);
    else if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(box, grid->rowCount(), 0);
}

void OpenMediaDialog::preview(const QString& path)
{
    if (m_previewPlayer->Create(path) == 0)
        m_previewPlayer->Play();
}

void OpenMediaDialog::on_toggleFileOpenAutoplay(bool on)
{
    m_autoPlay = on;
    if (!on) {
        if (m_previewPlayer->IsPlaying())
            m_previewPlayer->Stop();
    } else if (!m_currentSelection.isEmpty()) {
        preview(m_currentSelection);
    }
}

void OpenMediaDialog::onSelectionChanged(QString path)
{
    if (m_autoPlay)
        preview(path);
    m_currentSelection = path;
}

void OpenMediaDialog::onMediaFileSelected(QString filePath)
{
    if (filePath.isEmpty())
        return;
    CGlobals::getInstance().settings->setValue(QStringLiteral("app_media_folder"), QFileInfo(filePath).absolutePath());
}

void OpenMediaDialog::showOpenProblem(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, mediaOpenProblemTitle(), text, QMessageBox::Ok, mainWindow());
    box.setObjectName(QStringLiteral("openMediaErrorBox"));
    box.exec();
}
