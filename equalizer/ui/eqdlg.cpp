// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/ui/eqdlg.h"

#include "base/cglobals.h"
#include "base/configfile.h"
#include "base/settingskeys.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "equalizer/ui/eqcategorydlg.h"
#include "equalizer/ui/eqdialoghelpers.h"
#include "equalizer/base/eqpresetstore.h"
#include "equalizer/ui/interactionwithqml.h"
#include "equalizer/jsonparser.h"
#include "equalizer/preparejsonstring.h"
#include "equalizer/ui/eqdlgform.h"
#include "equalizer/ui/eqpresetlibrary.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QQuickItem>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

namespace {

const char kTitle[] = "Professional EQ";
const char kHelpUrl[] = "https://www.tunelance.com/page/eqhelp.htm";
constexpr int kWidth = 1000;
constexpr int kHeightStart = 270;
constexpr int kHeightLinked = 286;
constexpr int kHeightSeparate = 530;
constexpr int kShowHideRows = 25;

} // namespace

void Error(const char* text)
{
    QMessageBox::critical(nullptr, QStringLiteral("Error"),
        QStringLiteral("%1\n(error code: %2)").arg(QString::fromUtf8(text)).arg(BASS_ErrorGetCode()), QMessageBox::Ok);
}

EQDlg::EQDlg(QWidget* parent, EqSound* sound)
    : QDialog(parent)
    , m_bands(sound)
{
    m_ui = new Ui_EQDlg;
    m_ui->setupUi(this);

    computeEqProBandWidths();

    // A sound handed in keeps its state; an own one starts fresh anyway.
    initDialogVariables();

    m_popupMenu = new QMenu();
    QMenu* sortMenu = m_popupMenu->addMenu(QStringLiteral("Sort"));
    sortMenu->addAction(QStringLiteral("Ascending"), this, &EQDlg::slotAscendingClicked);
    sortMenu->addAction(QStringLiteral("Descending"), this, &EQDlg::slotDescendingClicked);
    sortMenu->addSeparator();
    sortMenu->addAction(QStringLiteral("Reset"), this, &EQDlg::slotResetClicked);
    m_showHideMenu = m_popupMenu->addMenu(QStringLiteral("Show/Hide"));
    m_popupMenu->addAction(QStringLiteral("Category..."), this, &EQDlg::slotCategoryClicked);

    QSettings* native = CGlobals::getInstance().settings;
    if (native && native->contains(SettingsKey::scaleFactor)) {
        bool ok = false;
        const double f = native->value(SettingsKey::scaleFactor).toString().toFloat(&ok);
        if (ok && f > 0.0)
            m_scaleFactor = f;
    }
    m_qml = EqDialogs::openPanel(this, m_scaleFactor);
    m_qmlRoot = m_qml->rootObject;
    setWindowTitle(QLatin1String(kTitle));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowSize(kHeightStart);
    sendBackendSignalToQML(QStringLiteral("equalizer"), QStringLiteral("band9"), false, false);
    sendBackendSignalToQML(QStringLiteral("equalizer"), QStringLiteral("params"),
        PrepareJSONString::stringForSettingSliderNames(m_bands.sliderNames()), false);
}

EQDlg::~EQDlg()
{
    delete m_qml; // takes the quick widget, a child of this dialog, with it
    delete m_popupMenu;
    delete m_ui;
}

void EQDlg::initDialogVariables()
{
    computeEqProBandWidths();
    m_library.setSelected(-1);
    m_bands.setLinked(true);
}

void EQDlg::initVariables()
{
    initDialogVariables();
    sound()->resetState();
}

// ---- window ------------------------------------------------------------------------------------

void EQDlg::setWindowSize(int heightAtScale1)
{
    const int w = static_cast<int>(kWidth * m_scaleFactor);
    const int h = static_cast<int>(heightAtScale1 * m_scaleFactor);
    setMinimumSize(w, h);
    resize(w, h);
    // A hidden dialog gets its resize event only when shown; the panel follows at once.
    if (m_qml)
        m_qml->setGeometry();
}

void EQDlg::resizeWindow(int width, int height)
{
    setMinimumSize(width, height);
    resize(width, height);
}

void EQDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const QSize min = minimumSize();
    if (width() < min.width() || height() < min.height())
        resize(std::max(width(), min.width()), std::max(height(), min.height()));
    if (m_qml)
        m_qml->setGeometry();
}

void EQDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_scaleConnected)
        return;
    if (QObject* root = mainViewRoot()) {
        static const QmlBinding kScaleBinding[] = {{"", "sigScaleFactorChanged(double)", "onScaleFactorChanged(double)"}};
        bindQml(root, kScaleBinding, this, "EQDlg");
        m_scaleConnected = true;
    }
}

void EQDlg::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    emit preampChanged();
}

void EQDlg::onScaleFactorChanged(double f)
{
    m_scaleFactor = f;
    if (m_qmlRoot)
        m_qmlRoot->setProperty("defScale", f);
    if (m_qml) {
        m_qml->scaleFactor = f;
        m_qml->setCorrectFontSize();
    }
    setWindowSize(m_bands.isLinked() ? kHeightLinked : kHeightSeparate);
}

bool EQDlg::isInPresetListArea(const QPoint& pos) const
{
    return pos.x() >= 790 && pos.x() <= 974 && pos.y() >= 32 && pos.y() <= height() - 69;
}

void EQDlg::contextMenuEvent(QContextMenuEvent* event)
{
    if (!isInPresetListArea(event->pos()))
        return;
    createShowHideActions();
    m_popupMenu->popup(QCursor::pos());
}

void EQDlg::updateTitle()
{
    const int selected = m_library.selected();
    if (selected >= 0 && selected < m_library.presets().size())
        setWindowTitle(QStringLiteral("%1 : %2").arg(QLatin1String(kTitle), m_library.selectedName()));
    else
        setWindowTitle(QLatin1String(kTitle));
}

void EQDlg::sendBackendSignalToQML(const QString& element, const QString& name, const QVariant& value, bool emitFlag)
{
    if (m_qml)
        m_qml->sendBackendSignal(element, name, value, emitFlag);
}

void EQDlg::showMessageBox(const QString& kind, const QString& title, const QString& text)
{
    EqDialogs::showMessageBox(this, kind, title, text);
}

QString EQDlg::askPresetName(bool* ok)
{
    return EqDialogs::askPresetName(this, ok);
}

bool EQDlg::askDeleteQuestion(const QString& title, const QString& text)
{
    return EqDialogs::askYesNo(this, title, text);
}

bool EQDlg::runCategoryDialog()
{
    EQCategoryDlg dlg(this);
    return dlg.exec() == QDialog::Accepted;
}

void EQDlg::slotHelpClicked()
{
    QDesktopServices::openUrl(QUrl(QLatin1String(kHelpUrl)));
}

void EQDlg::userOpenNewFile()
{
    sendBackendSignalToQML(QStringLiteral("equalizer"), QStringLiteral("userOpenFile"), true, false);
}

void EQDlg::keyPressedInQML(bool, int, int)
{ }

void EQDlg::mousePressedInQML(int, int)
{ }

// ---- panel events ------------------------------------------------------------------------------

void EQDlg::clickedInQML(QString element)
{
    if (element == QLatin1String("eq_switcher_preamp_on")) {
        m_bands.setLinked(false);
        setWindowSize(kHeightSeparate);
    } else if (element == QLatin1String("eq_switcher_preamp_off")) {
        m_bands.setLinked(true);
        setWindowSize(kHeightLinked);
    } else if (element == QLatin1String("eq_switcher_bypass_on")) {
        sound()->setBypass(true);
    } else if (element == QLatin1String("eq_switcher_bypass_off")) {
        sound()->setBypass(false);
    }
}

void EQDlg::newValueInQML(QString element, QString name, QVariant value)
{
    if (element == QLatin1String("eq_button")) {
        if (name == QLatin1String("Create"))
            clickedInNewPreset();
        else if (name == QLatin1String("Delete"))
            clickedInDeletePreset(value);
        else if (name == QLatin1String("Update"))
            clickedInUpdatePreset(value);
        return;
    }
    if (element == QLatin1String("eq_preset")) {
        changedPresetsInQML(QString(), name);
        return;
    }
    newSliderValueInQML(element, name, value.toDouble());
}

void EQDlg::newSliderValueInQML(const QString& sliderName, const QString& channel, double value)
{
    if (m_bands.takeSliderValue(sliderName, channel, value))
        emit preampChanged();
}

// ---- sound -------------------------------------------------------------------------------------

bool EQDlg::isInitialized() const
{
    return sound()->isInitialized();
}

void EQDlg::applyLiveLeftPreamp(double dB)
{
    sound()->applyLiveLeftPreamp(dB);
}

void EQDlg::applyLiveRightPreamp(double dB)
{
    sound()->applyLiveRightPreamp(dB);
}

void EQDlg::applyLiveLeftEQParam(int band, double dB)
{
    sound()->applyLiveLeftEQParam(band, dB);
}

void EQDlg::applyLiveRightEQParam(int band, double dB)
{
    sound()->applyLiveRightEQParam(band, dB);
}

void EQDlg::resetEqualizerFX(HSTREAM stream, bool zeroAll)
{
    sound()->resetEqualizerFX(stream);
    if (zeroAll)
        setZeroSliders();
}

void EQDlg::setZeroSliders()
{
    sound()->setZero();
    const EQPresetForQML set = m_bands.zeroRows();
    sendBackendSignalToQML(QStringLiteral("equalizer"), QStringLiteral("params"),
        PrepareJSONString::makeAction(QStringLiteral("set"), PrepareJSONString::makePreset(set, true)), false);
    emit preampChanged();
}

void EQDlg::eqByPass_ValueChanged()
{
    sound()->reapply();
}

void EQDlg::changePreset(TL_PRESET_DATA& setting)
{
    const EqSound::Changes changes = sound()->changeTo(setting);
    if (changes.none())
        return;
    // Each changed row goes to the panel with both channels' values.
    const EQPresetForQML set = m_bands.changedRows(changes);
    const int index = m_library.indexOf(setting.name);
    if (index >= 0) {
        activatePresetItemFromQML(index, true);
    } else {
        sendBackendSignalToQML(QStringLiteral("equalizer"), QStringLiteral("params"),
            PrepareJSONString::makeAction(QStringLiteral("set"), PrepareJSONString::makePreset(set, true)), false);
    }
    emit preampChanged();
}

void EQDlg::applyEQLevelDataForExport(HSTREAM stream)
{
    sound()->applyEQLevelDataForExport(stream);
}

void EQDlg::applyEQLevelDataForExport(HSTREAM stream, TL_PRESET_DATA& setting)
{
    sound()->applyEQLevelDataForExport(stream, setting);
}

void EQDlg::applyCurrentEQSettings(HSTREAM stream)
{
    sound()->applyCurrentEQSettings(stream);
}

// ---- presets -----------------------------------------------------------------------------------

void EQDlg::loadPresets(QVector<TL_PRESET_DATA>* target, bool refreshPanel)
{
    QVector<TL_PRESET_DATA>* list = target ? target : &m_library.presets();
    list->clear();
    if (refreshPanel)
        deleteAllPresetsFromQML();
    EqPresetLibrary::read(list);
    if (refreshPanel) {
        sendBackendSignalToQML(QStringLiteral("equalizer"), QStringLiteral("params"),
            PrepareJSONString::stringForSettingPresets(list, m_bands.sliderNames(), false), false);
    }
}

bool EQDlg::savePresets(QVector<TL_PRESET_DATA>* source, bool refreshSelected)
{
    if (refreshSelected)
        m_library.storeIntoSelected(sound()->appliedValues());
    if (!source)
        return true;
    QString text;
    if (EqPresetLibrary::write(*source, &text))
        return true;
    qWarning().noquote() << text;
    showMessageBox(QStringLiteral("warning"), QString(), text);
    return false;
}

void EQDlg::setPresetsToQML()
{
    sendBackendSignalToQML(QStringLiteral("equalizer"), QStringLiteral("params"),
        PrepareJSONString::stringForSettingPresets(&m_library.presets(), m_bands.sliderNames(), false), false);
}

void EQDlg::deleteAllPresetsFromQML()
{
    QVariantMap reset;
    reset.insert(QStringLiteral("action"), QStringLiteral("set_presets_list"));
    reset.insert(QStringLiteral("data"), QStringLiteral("[]"));
    sendBackendSignalToQML(QStringLiteral("equalizer"), QStringLiteral("params"), QtJson::serializeStr(reset), false);
}

int EQDlg::getPresetIndexFromName(const QVector<TL_PRESET_DATA>& presets, const QString& name)
{
    return EqPresetLibrary::indexOf(presets, name);
}

void EQDlg::getPresetDataFromName(const QString& name, TL_PRESET_DATA* target) const
{
    m_library.valuesOf(name, target);
}

QStringList EQDlg::getPresetNames() const
{
    return m_library.names();
}

void EQDlg::activatePresetItemFromQML(int index, bool tellPanel)
{
    m_library.setSelected(index);
    updateTitle();
    if (tellPanel) {
        sendBackendSignalToQML(QStringLiteral("equalizer"), QStringLiteral("params"),
            PrepareJSONString::stringForUsePreset(m_library.selectedName()), false);
    }
}

void EQDlg::reselectLivePreset()
{
    const int i = m_library.indexOf(g_tlEQPreset.name);
    if (i >= 0)
        activatePresetItemFromQML(i, true);
}

void EQDlg::changedPresetsInQML(const QString&, const QString& name)
{
    const int i = m_library.indexOf(name);
    if (i < 0)
        return;
    activatePresetItemFromQML(i, false);
    bool changed = false;
    if (g_tlEQPreset.name != name) {
        g_tlEQPreset.name = name;
        changed = true;
    }
    const TL_PRESET_DATA preset = m_library.presets().at(i);
    if (sound()->changeTo(preset).any()) {
        changed = true; // the export copy is fresh
    } else if (changed) {
        sound()->refreshExportSnapshot();
    }
    if (changed)
        emit preampChanged();
}

void EQDlg::clickedInNewPreset()
{
    QVector<TL_PRESET_DATA>& presets = m_library.presets();
    if (presets.size() >= EQPresetStore::kMaxPresets) {
        showMessageBox(QStringLiteral("warning"), QString(), EqDialogs::maximumReachedText(EQPresetStore::kMaxPresets));
        return;
    }
    bool ok = false;
    const QString name = askPresetName(&ok);
    if (!ok || name.isEmpty())
        return;
    if (EqDialogs::isNameTaken(presets, name)) {
        showMessageBox(QStringLiteral("information"), QString(), EqDialogs::nameTakenText());
        return;
    }
    // A name the stored line cannot carry would silently vanish at the next read.
    if (!EQPresetStore::isStorableName(name)) {
        showMessageBox(QStringLiteral("information"), QString(),
            QStringLiteral("Sorry, but a preset name can't contain a double quote (\") or be this "
                           "long.\nPlease input another name."));
        return;
    }
    TL_PRESET_DATA preset;
    preset.name = name;
    preset.isDefault = false;
    preset.visible = true;
    std::copy(
        sound()->appliedValues(), sound()->appliedValues() + TL_PRESET_DATA::kValueCount, std::begin(preset.values));
    presets.append(preset);

    QVector<TL_PRESET_DATA> stored;
    loadPresets(&stored, false);
    stored.append(preset);
    savePresets(&stored, false);

    sendBackendSignalToQML(QStringLiteral("equalizer"), QStringLiteral("params"),
        PrepareJSONString::stringForCreatePreset(preset, m_bands.sliderNames()), false);
    activatePresetItemFromQML(presets.size() - 1, true);
}

void EQDlg::clickedInDeletePreset(const QVariant& panelText)
{
    const QString name = PrepareJSONString::nameFromPanelText(panelText);
    QVector<TL_PRESET_DATA> stored;
    loadPresets(&stored, false);
    const int s = getPresetIndexFromName(stored, name);
    if (s < 0) {
        showMessageBox(QStringLiteral("warning"), QString(), EqDialogs::notSelectedForDeleteText());
        return;
    }
    if (stored.at(s).isDefault) {
        showMessageBox(QStringLiteral("warning"), QString(), EqDialogs::cannotDeleteText());
        return;
    }
    if (!askDeleteQuestion(EqDialogs::deleteQuestionTitle(), EqDialogs::deleteQuestionText(name)))
        return;
    stored.remove(s);
    savePresets(&stored, false);
    const int i = m_library.indexOf(name);
    if (i >= 0)
        m_library.presets().remove(i);
    sendBackendSignalToQML(QStringLiteral("equalizer"), QStringLiteral("params"),
        PrepareJSONString::stringForDeletePreset(panelText), false);
    activatePresetItemFromQML(-1, true);
}

void EQDlg::clickedInUpdatePreset(const QVariant& panelText)
{
    const QString name = PrepareJSONString::nameFromPanelText(panelText);
    const int i = m_library.indexOf(name);
    if (i < 0) {
        showMessageBox(QStringLiteral("information"), QString(), QStringLiteral("Please, select preset first!"));
        return;
    }
    if (m_library.presets().at(i).isDefault) {
        showMessageBox(QStringLiteral("warning"), QString(),
            QStringLiteral("Sorry, but this preset can not be modified.\nDefault presets can't be modified."));
        return;
    }
    QVector<TL_PRESET_DATA> stored;
    loadPresets(&stored, false);
    const int s = getPresetIndexFromName(stored, name);
    if (s >= 0) {
        TL_PRESET_DATA& p = stored[s];
        p.setValues(&g_tlEQPreset);
        p.isDefault = false;
        p.visible = true;
        p.name = name;
    } else {
        // Removed from the file behind the dialog's back: store it again rather than lose it.
        TL_PRESET_DATA p;
        p.setValues(&g_tlEQPreset);
        p.isDefault = false;
        p.visible = true;
        p.name = name;
        stored.append(p);
    }
    m_library.setSelected(i);
    const bool saved = savePresets(&stored, true);
    sendBackendSignalToQML(QStringLiteral("equalizer"), QStringLiteral("params"),
        PrepareJSONString::stringForUpdatePreset(panelText), false);
    // A failed write has told the user why; only a written file is reported as saved.
    if (saved)
        showMessageBox(QStringLiteral("information"), QString(), QStringLiteral("The presets have been saved."));
}

void EQDlg::slotAscendingClicked()
{
    m_library.sortByName(true);
    setPresetsToQML();
    reselectLivePreset();
}

void EQDlg::slotDescendingClicked()
{
    m_library.sortByName(false);
    setPresetsToQML();
    reselectLivePreset();
}

void EQDlg::slotResetClicked()
{
    loadPresets(nullptr, true);
    reselectLivePreset();
}

void EQDlg::slotShowAllButtonClicked()
{
    QVector<TL_PRESET_DATA> stored;
    loadPresets(&stored, false);
    m_library.showAll(&stored);
    setPresetsToQML();
    savePresets(&stored, false);
    reselectLivePreset();
    m_popupMenu->close();
}

void EQDlg::slotPresetShowHideClicked(bool state)
{
    auto* box = qobject_cast<QCheckBox*>(sender());
    if (!box)
        return;
    const QString name = box->text();
    QVector<TL_PRESET_DATA> stored;
    loadPresets(&stored, false);
    m_library.setVisible(name, state, &stored);
    setPresetsToQML();
    savePresets(&stored, false);
    if (name == g_tlEQPreset.name)
        reselectLivePreset();
}

void EQDlg::slotCategoryClicked()
{
    if (!runCategoryDialog())
        return;
    const QString picked = g_eq_settings
        ? g_eq_settings->value(ConfigKey::categoriesPicked).toString()
        : QString();
    QVector<TL_PRESET_DATA> stored;
    loadPresets(&stored, false);
    m_library.applyCategories(picked, &stored);
    setPresetsToQML();
    savePresets(&stored, false);
    reselectLivePreset();
}

void EQDlg::createShowHideActions()
{
    const bool wasBlocked = m_showHideMenu->blockSignals(true);
    m_showHideMenu->clear();

    auto* widget = new QWidget(m_showHideMenu);
    auto* layout = new QVBoxLayout(widget);
    auto* showAll = new QPushButton(QStringLiteral("Show All"), widget);
    showAll->setFixedHeight(25);
    showAll->setAttribute(Qt::WA_DeleteOnClose);
    connect(showAll, &QPushButton::clicked, this, &EQDlg::slotShowAllButtonClicked);
    layout->addWidget(showAll, 0, Qt::AlignHCenter);
    layout->addStretch(12);
    layout->addSpacing(10);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    const QVector<TL_PRESET_DATA>& presets = m_library.presets();
    for (int i = 0; i < presets.size(); ++i) {
        auto* box = new QCheckBox(presets.at(i).name, widget);
        box->setChecked(presets.at(i).visible);
        grid->addWidget(box, i % kShowHideRows, i / kShowHideRows);
        connect(box, &QCheckBox::clicked, this, &EQDlg::slotPresetShowHideClicked);
    }
    auto* action = new QWidgetAction(m_showHideMenu);
    action->setDefaultWidget(widget);
    m_showHideMenu->addAction(action);
    m_showHideMenu->blockSignals(wasBlocked);
}
