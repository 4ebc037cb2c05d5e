// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/ui/openmediadialog.h"

#include "base/cglobals.h"
#include "base/filenames.h"
#include "base/settingskeys.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "conversion/base/mediaopenproblem.h"
#include "conversion/corvalinbasicplayer.h"
#include "conversion/ui/nativeformatbuilder.h"
#include "platform/cd/cddiscsource.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QSaveFile>
#include <QUrl>
#include <QFileDialog>
#include <QLabel>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QMessageBox>
#include <QQuickItem>
#include <QSettings>
#include <QVBoxLayout>

#include <cdio/cdio.h>

namespace {

// The folder below which the disc places are made; nothing else is kept there.
QString discPlacesRoot()
{
    return CGlobals::getInstance().getAppDataPath() + QStringLiteral("/Discs");
}

// The longest track path an entry of a disc place holds.
constexpr qint64 kMaxTrackPathBytes = 4096;

} // namespace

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

namespace {

// Files whose names are not valid in the system's encoding are left out of the dialog's list
// (the names cannot be shown); a note below the list says how many of each folder shown, so
// that a file the user looks for is not simply missing.
void addUndecodableNamesNote(QFileDialog* dialog)
{
    auto* note = new QLabel(dialog);
    note->setObjectName(QStringLiteral("undecodableNamesNote"));
    note->setWordWrap(true);
    const auto show = [note](const QString& folder) {
        const int count = undecodableNameCount(folder);
        note->setText(count > 0 ? undecodableNamesText(folder, count) : QString());
        note->setVisible(count > 0);
    };
    // Every way of changing the folder (a double click, the look-in list, a path typed into the
    // name field) sets the root of the dialog's own model; the dialog's signal misses the last.
    if (auto* model = dialog->findChild<QFileSystemModel*>())
        QObject::connect(model, &QFileSystemModel::rootPathChanged, note, show);
    else
        QObject::connect(dialog, &QFileDialog::directoryEntered, note, show);
    show(dialog->directory().absolutePath());
    if (auto* vbox = qobject_cast<QVBoxLayout*>(dialog->layout()))
        vbox->addWidget(note);
    else if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

void OpenMediaDialog::openDialog(int iFilter)
{
    if (m_previewPlayer->IsPlaying())
        m_previewPlayer->Stop();
    CGlobals& g = CGlobals::getInstance();
    m_rootObject = mainViewRoot();
    if (!m_rootObject)
        return;
    QString folder = g.getDocumentsPath();
    if (g.settings->contains(SettingsKey::mediaFolder))
        folder = g.settings->value(SettingsKey::mediaFolder).toString();

    auto* dialog
        = new QFileDialog(mainWindow(), tr("Please choose a media file"), folder, QString::fromLatin1(kFilters));
    // The platform's own dialog would have no room for the check box and send no selection.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // The disc in the drive as a place of the side bar. The dialog stores its side bar when it
    // closes: the list it had before is put back then, so no stale disc stays in it.
    const QList<QUrl> places = dialog->sidebarUrls();
    const QString discPlace = refreshDiscPlace();
    if (!discPlace.isEmpty())
        dialog->setSidebarUrls(places + QList<QUrl> {QUrl::fromLocalFile(discPlace)});
    const QString filter = filterForKind(iFilter);
    if (!filter.isEmpty())
        dialog->selectNameFilter(filter);
    initAutoplaySelectedFiles(dialog);
    addUndecodableNamesNote(dialog);

    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        const QString chosen = dialog->selectedFiles().constFirst();
        const QString file = trackPathOf(chosen);
        auto* builder = qobject_cast<NativeFormatBuilder*>(lookupQml(m_rootObject, "m_nativeFmtBuildDlg", "OpenMediaDialog"));
        // A name typed for a file that is not there, a folder or a file that cannot be read:
        // the message every way of opening a song gives for it.
        const QString problem = mediaOpenProblem(file);
        if (!problem.isEmpty()) {
            showOpenProblem(problem);
        } else if (builder) {
            builder->openMedia(file);
            // A CD track lies in no folder to start in next time.
            if (file == chosen)
                onMediaFileSelected(file);
        }
    }
    if (m_previewPlayer->IsPlaying())
        m_previewPlayer->Stop();
    if (!discPlace.isEmpty())
        dialog->setSidebarUrls(places);
    delete dialog;
}

void OpenMediaDialog::initAutoplaySelectedFiles(QFileDialog* dialog)
{
    auto* box = new QCheckBox(tr("Autoplay selected files"), dialog);
    box->setObjectName(QStringLiteral("autoplayCheckBox"));
    QSettings* s = CGlobals::getInstance().settings;
    // Absent (Options never opened): on, as Options would have stored it.
    m_autoPlay = s->value(SettingsKey::autoPlay, true).toBool();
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
    CGlobals::getInstance().settings->setValue(SettingsKey::mediaFolder, QFileInfo(filePath).absolutePath());
}

void OpenMediaDialog::showOpenProblem(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, mediaOpenProblemTitle(), text, QMessageBox::Ok, mainWindow());
    box.setObjectName(QStringLiteral("openMediaErrorBox"));
    box.exec();
}

QString OpenMediaDialog::refreshDiscPlace()
{
    const QString root = discPlacesRoot();
    QDir(root).removeRecursively();
    if (!CdDiscSource::discPresent())
        return QString();
    int tracks = 0;
    if (CdIo_t* cdio = CdDiscSource::open()) {
        tracks = static_cast<int>(CdDiscSource::audioTracks(cdio).size());
        cdio_destroy(cdio);
    }
    if (tracks <= 0)
        return QString();
    const QString source = QString::fromStdString(CdDiscSource::resolvedSource());
    const QFileInfo sourceInfo(source);
    QString name = CdDiscSource::kind() == CdDiscSource::Kind::Image
        ? tr("%1 (disc image)").arg(sourceInfo.completeBaseName())
        : tr("Audio CD (%1)").arg(sourceInfo.fileName());
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString place = root + QLatin1Char('/') + name;
    if (!QDir().mkpath(place)) {
        qWarning().noquote() << "Cannot make the disc place" << place;
        return QString();
    }
    for (int i = 0; i < tracks; ++i) {
        const QString track = cdTrackFile(source, i);
        QSaveFile entry(place + QLatin1Char('/') + QFileInfo(track).fileName());
        const QByteArray bytes = track.toUtf8();
        if (!entry.open(QIODevice::WriteOnly) || entry.write(bytes) != bytes.size() || !entry.commit()) {
            qWarning().noquote() << "Cannot write the disc place" << place << entry.errorString();
            QDir(root).removeRecursively();
            return QString();
        }
    }
    return place;
}

QString OpenMediaDialog::trackPathOf(const QString& chosen)
{
    const QFileInfo info(chosen);
    if (info.suffix().compare(QLatin1String("cda"), Qt::CaseInsensitive) != 0
        || QFileInfo(info.absolutePath()).absolutePath() != QFileInfo(discPlacesRoot()).absoluteFilePath())
        return chosen;
    QFile entry(chosen);
    if (!entry.open(QIODevice::ReadOnly) || entry.size() > kMaxTrackPathBytes)
        return chosen;
    const QString track = QString::fromUtf8(entry.read(kMaxTrackPathBytes)).trimmed();
    // Only the name of a track of a disc: anything else leaves the entry as it is, and opening
    // it reports what is wrong.
    if (track.isEmpty() || QFileInfo(track).fileName() != info.fileName())
        return chosen;
    return track;
}
