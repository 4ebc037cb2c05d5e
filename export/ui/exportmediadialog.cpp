// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/ui/exportmediadialog.h"

#include "base/cglobals.h"
#include "base/settingskeys.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "export/exportkinds.h"
#include "export/ui/exportformatbuilder.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QQuickItem>
#include <QSettings>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// Runs the modal save dialog of an export: openDialog proposes a folder, name and type, adds the
// two bit-rate rows, and hands the accepted path, type number and rates to the export controller.
// The filter text ties the parts together: its position in filters() is the type number, and it
// decides which rows are shown. The rates first offered are parsed from the main window's title.
// The rows belong to the dialog, so the member pointers to them hold only from createBitRateGui
// until openDialog deletes it.
const char* const kOriginal = "Original file type";

// Built once, on the first call. The order matters: filterIndex turns a position in this list into
// the type number given to the export controller.
const QStringList& filters()
{
    static const QStringList list = ExportKinds::filters();
    return list;
}

QString filterOf(ExportType type)
{
    return ExportKinds::filter(type);
}

// The number in front of the "Kbps" at pos: from the last blank before it, in the C locale.
bool numberBefore(const QString& title, int pos, int& value)
{
    // The number has to touch the unit: "Audio 128Kbps" yields the text "128", while "128 Kbps"
    // yields an empty text and so the value 0.
    const int blank = title.lastIndexOf(QLatin1Char(' '), pos - 1);
    if (blank < 0)
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(title.mid(blank + 1, pos - blank - 1).trimmed(), &ok);
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined. A fraction is cut off, so 127.9 becomes 127; unreadable text gives 0 but still
    // counts as found.
    value = ok && v < 2.0e9 && v > -2.0e9 ? int(v) : 0;
    return true;
}

// The save dialog: Save with a kind that nothing here can write says why at once and leaves the
// dialog open, so the user can choose another type and keep the name typed.
class ExportSaveDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QString chosen = selectedFiles().value(0);
        // An empty choice or a folder is left to QFileDialog, which handles these without ending
        // in an export name.
        if (!chosen.isEmpty() && !QFileInfo(chosen).isDir()) {
            // The extension is completed first, so that the refusal is judged on the full output
            // name and not on the bare name typed.
            const QString refusal = ExportKinds::refusalOf(ExportFormatBuilder::checkExtension(
                chosen, ExportMediaDialog::filterIndex(selectedNameFilter())));
            if (!refusal.isEmpty()) {
                QMessageBox box(QMessageBox::Critical, ExportMediaDialog::tr("Export media file"),
                    ExportMediaDialog::tr("Cannot export media file: %1").arg(refusal), QMessageBox::Ok, this);
                box.exec();
                // Returning without the base accept keeps exec() in openDialog running.
                return;
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

ExportMediaDialog::ExportMediaDialog(QObject* parent)
    : QObject(parent)
{ }

ExportMediaDialog::~ExportMediaDialog() = default;

QStringList ExportMediaDialog::exportFilters()
{
    return filters();
}

// Compares the whole text exactly; a filter that is not in the list gives -1.
int ExportMediaDialog::filterIndex(const QString& filter)
{
    return filters().indexOf(filter);
}

QObject* ExportMediaDialog::rootItem() const
{
    return mainViewRoot();
}

QString ExportMediaDialog::windowTitle() const
{
    QuickWidget* window = mainWindow();
    return window ? window->windowTitle() : QString();
}

int ExportMediaDialog::runDialog(QFileDialog* dialog)
{
    return dialog->exec();
}

void ExportMediaDialog::openDialog()
{
    CGlobals& g = CGlobals::getInstance();
    m_root = rootItem();
    QString folder = g.getDocumentsPath();
    if (g.settings && g.settings->contains(SettingsKey::exportFolder))
        folder = g.settings->value(SettingsKey::exportFolder).toString();
    const QString selected = getSelectedFilter(g.songExtension());
    const QString proposed = folder + QDir::separator() + g.songName() + QLatin1Char('.') + g.songExtension();

    QFileDialog* dialog
        = new ExportSaveDialog(mainWindow(), tr("Export Song As"), proposed, filters().join(QStringLiteral(";;")));
    dialog->selectNameFilter(selected);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Set before createBitRateGui, which needs the layout of Qt's own widget dialog to insert the
    // rows.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    createBitRateGui(dialog);
    m_audioShown = 0;
    m_videoShown = 0;
    // Called by hand for the starting filter, since filterSelected reports only later choices by
    // the user.
    onFilterSelected(selected);
    connect(dialog, &QFileDialog::filterSelected, this, &ExportMediaDialog::onFilterSelected);

    if (runDialog(dialog) == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        const QString path = dialog->selectedFiles().first();
        const QString filter = dialog->selectedNameFilter();
        auto* builder = qobject_cast<ExportFormatBuilder*>(
            m_root ? lookupQml(m_root, "m_exportFmtBuildDlg", "ExportMediaDialog") : nullptr);
        if (builder) {
            ExportParamaters rates;
            // A hidden row still has a current entry, so the shown flag decides: 0 tells the
            // controller that no rate was chosen.
            rates.audioBitRate = m_audioShown ? m_comboBoxAbr->currentText().toInt() : 0;
            rates.videoBitRate = m_videoShown ? m_comboBoxVbr->currentText().toInt() : 0;
            builder->exportTo(path, filterIndex(filter), rates);
        }
    }
    // Deleting the dialog also deletes its child rows. The pointers are cleared with it, and
    // onFilterSelected and selectAppropriateBitRate do nothing while they are null.
    delete dialog;
    m_comboBoxAbr = nullptr;
    m_comboBoxVbr = nullptr;
    m_frameAudio = nullptr;
    m_frameVideo = nullptr;
}

// A stored default wins over the source and is returned unchecked, even if filters() no longer
// holds it. Only the "Original file type" marker, written on first use, lets the source's
// extension decide.
QString ExportMediaDialog::getSelectedFilter(const QString& ext)
{
    QSettings* settings = CGlobals::getInstance().settings;
    if (settings && !settings->contains(SettingsKey::defaultExportType))
        settings->setValue(SettingsKey::defaultExportType, QLatin1String(kOriginal));
    const QString stored
        = settings ? settings->value(SettingsKey::defaultExportType).toString() : QLatin1String(kOriginal);
    if (stored != QLatin1String(kOriginal))
        return stored;
    // Matters for mp3 and wma alone: an mp3 with CD+G graphics proposes the karaoke type, one
    // without them the plain audio type.
    const bool cdg = CGlobals::getInstance().sourceHasCdg;
    if (ext == QLatin1String("dat"))
        return filterOf(ExportType::KaraokeDat);
    if (ext == QLatin1String("mpg"))
        return filterOf(ExportType::VideoMpg);
    if (ext == QLatin1String("mp3"))
        return filterOf(cdg ? ExportType::KaraokeMp3 : ExportType::AudioMp3);
    if (ext == QLatin1String("cdg"))
        return filterOf(ExportType::KaraokeMp3);
    if (ext == QLatin1String("avi"))
        return filterOf(ExportType::VideoAvi);
    if (ext == QLatin1String("mp4"))
        return filterOf(ExportType::VideoMp4);
    if (ext == QLatin1String("wmv"))
        return filterOf(ExportType::VideoWmv);
    if (ext == QLatin1String("mov"))
        return filterOf(ExportType::VideoMov);
    if (ext == QLatin1String("zip"))
        return filterOf(ExportType::KaraokeZip);
    if (ext == QLatin1String("wma"))
        return filterOf(cdg ? ExportType::KaraokeWma : ExportType::AudioWma);
    if (ext == QLatin1String("m4a"))
        return filterOf(ExportType::AudioM4a);
    if (ext == QLatin1String("aac"))
        return filterOf(ExportType::AudioAac);
    if (ext == QLatin1String("mp1"))
        return filterOf(ExportType::AudioMp1);
    if (ext == QLatin1String("cda"))
        return filterOf(ExportType::AudioCda);
    if (ext == QLatin1String("wav"))
        return filterOf(ExportType::AudioWav);
    // A substring test, so that "aif", "aiff" and "aifc" all match.
    if (ext.contains(QLatin1String("aif")))
        return filterOf(ExportType::AudioAif);
    return QString();
}

void ExportMediaDialog::createBitRateGui(QFileDialog* dialog)
{
    // The box is passed by reference so that one helper can fill either member. The frame is a
    // child of the dialog, which thereby owns the whole row.
    auto makeRow = [dialog](const QString& label, const QStringList& entries, const char* boxName,
                       const char* frameName, QComboBox*& box) {
        QFrame* frame = new QFrame(dialog);
        frame->setObjectName(QLatin1String(frameName));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        QHBoxLayout* row = new QHBoxLayout(frame);
        row->addWidget(new QLabel(label, frame));
        box = new QComboBox(frame);
        box->setObjectName(QLatin1String(boxName));
        box->addItems(entries);
        box->setCurrentIndex(0);
        row->addWidget(box);
        row->addWidget(new QLabel(QStringLiteral("Kbps"), frame));
        return frame;
    };
    m_frameAudio = makeRow(tr("Audio bit rate"),
        {"32", "40", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256", "320"}, "m_comboBoxAbr",
        "frame", m_comboBoxAbr);
    m_frameVideo = makeRow(tr("Video bit rate"),
        {"128", "256", "400", "512", "800", "1024", "1512", "1800", "2048", "3056", "3568", "4096"}, "m_comboBoxVbr",
        "frame_2", m_comboBoxVbr);
    QGridLayout* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_frameAudio, 0, 0);
    grid->addWidget(m_frameVideo, 1, 0);
    // addLayout hands the grid to the dialog's layout. In a grid layout it takes a new last row
    // across all columns; with any other layout the grid has no owner and is deleted here.
    if (QVBoxLayout* box = qobject_cast<QVBoxLayout*>(dialog->layout()))
        box->addLayout(grid);
    else if (QGridLayout* dialogGrid = qobject_cast<QGridLayout*>(dialog->layout()))
        dialogGrid->addLayout(grid, dialogGrid->rowCount(), 0, 1, dialogGrid->columnCount());
    else
        delete grid;
}

void ExportMediaDialog::onFilterSelected(QString filter)
{
    if (!m_frameAudio || !m_frameVideo)
        return;
    int audio = 0;
    int video = 0;
    // Read again at each filter change, so a known source rate replaces what the user picked
    // before, while an unknown one (0) leaves the pick alone.
    getSourceBitRates(audio, video);
    // An entry the table does not know (a stored default of another version) goes by its name.
    const ExportKind* kind = ExportKinds::ofFilter(filter);
    const ExportKind::Rates rates = kind ? kind->rates
        : filter.startsWith(QLatin1String("Audio files")) ? ExportKind::Rates::Audio
                                                            : ExportKind::Rates::AudioVideo;
    if (rates == ExportKind::Rates::None) {
        m_frameAudio->hide();
        m_frameVideo->hide();
        m_audioShown = 0;
        m_videoShown = 0;
    } else if (rates == ExportKind::Rates::Audio) {
        m_frameAudio->show();
        selectAppropriateBitRate(0, audio);
        m_frameVideo->hide();
        m_audioShown = 1;
        m_videoShown = 0;
    } else {
        m_frameAudio->show();
        m_frameVideo->show();
        selectAppropriateBitRate(0, audio);
        selectAppropriateBitRate(1, video);
        m_audioShown = 1;
        m_videoShown = 1;
    }
}

void ExportMediaDialog::getSourceBitRates(int& audio, int& video) const
{
    parseBitRates(windowTitle(), audio, video);
}

void ExportMediaDialog::parseBitRates(const QString& title, int& audio, int& video)
{
    audio = 0;
    video = 0;
    const int first = title.indexOf(QLatin1String("Kbps"));
    const int last = title.lastIndexOf(QLatin1String("Kbps"));
    if (first < 0)
        return;
    // With two rates the first is video and the last audio: "Video 1500Kbps Audio 128Kbps" gives
    // 1500 and 128.
    if (first != last) {
        numberBefore(title, first, video);
        numberBefore(title, last, audio);
        return;
    }
    int value = 0;
    if (!numberBefore(title, first, value))
        return;
    // A single rate goes to the word standing before it, with "Audio" tested first: "Audio
    // 192Kbps" gives audio 192 and video 0. With neither word before it, both stay 0.
    const int audioAt = title.indexOf(QLatin1String("Audio"));
    const int videoAt = title.indexOf(QLatin1String("Video"));
    if (audioAt >= 0 && audioAt < first)
        audio = value;
    else if (videoAt >= 0 && videoAt < first)
        video = value;
}

// Picks the entry nearest to the rate: 1500 selects 1512 in the video row, and 1411 selects 320 in
// the audio row. A rate of -1 means the last entry; 0 or another negative value changes nothing.
void ExportMediaDialog::selectAppropriateBitRate(int which, int rate)
{
    QComboBox* box = which == 0 ? m_comboBoxAbr : m_comboBoxVbr;
    if (!box || box->count() == 0)
        return;
    if (rate == -1) {
        box->setCurrentIndex(box->count() - 1);
        return;
    }
    if (rate < 1)
        return;
    int best = 0;
    long long bestDiff = -1;
    for (int i = 0; i < box->count(); ++i) {
        const long long diff = std::llabs(box->itemText(i).toLongLong() - rate);
        // The strict comparison keeps the earlier entry on a tie: 144 is 16 away from both 128 and
        // 160, and 128 stays selected. A bestDiff of -1 marks that nothing has been compared yet.
        if (bestDiff < 0 || diff < bestDiff) {
            best = i;
            bestDiff = diff;
        }
    }
    box->setCurrentIndex(best);
}

// Remembers the folder of the chosen media file under its own key, apart from the export folder
// openDialog starts in. An empty path leaves the stored folder as it was.
void ExportMediaDialog::onMediaFileSelected(QString filePath)
{
    QSettings* settings = CGlobals::getInstance().settings;
    if (!filePath.isEmpty() && settings)
        settings->setValue(SettingsKey::mediaFolder, QFileInfo(filePath).absolutePath());
}
