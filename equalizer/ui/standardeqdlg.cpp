// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/ui/standardeqdlg.h"

#include "base/cglobals.h"
#include "base/configfile.h"
#include "equalizer/ui/eqdialoghelpers.h"
#include "equalizer/base/eqpresetstore.h"
#include "equalizer/ui/interactionwithqml.h"
#include "equalizer/jsonparser.h"
#include "equalizer/base/parseregions.h"
#include "equalizer/preparejsonstring.h"
#include "ui_standardeqdlg.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QResizeEvent>
#include <QSettings>

#include <algorithm>

namespace {

// Prefix of the settings keys; the first preset is stored under "EQPresets/Preset0".
const char kGroup[] = "EQPresets/";
const char kTitle[] = "Standard EQ";
// Parametric EQ centres, highest band first, as the effects are created.
const float kCentres[StandardEQDlg::kBands] = {16000, 8000, 4000, 2000, 1000, 500, 250, 125, 80};
// Twelve semitones make one octave, the spacing of the centres from 16000 down to 125.
constexpr float kBandwidthSemitones = 12.0f;

} // namespace

StandardEQDlg::StandardEQDlg(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui_StandardEQDlg>())
{
    m_ui->setupUi(this);
    // Sets the members to a flat, unselected state before the panel is opened, so nothing that
    // follows reads them uninitialised.
    initVariables();
    // Lowest band first: a label's position is the band number used with applyBand and m_bands.
    // kCentres runs the other way, so label 0, "80", belongs to kCentres[8].
    m_labels = QStringList {QStringLiteral("80"), QStringLiteral("125"), QStringLiteral("250"), QStringLiteral("500"),
        QStringLiteral("1k"), QStringLiteral("2k"), QStringLiteral("4k"), QStringLiteral("8k"), QStringLiteral("16k")};
    m_qml.reset(EqDialogs::openPanel(this, 1.0));
    m_qmlRoot = m_qml->rootObject;
    setWindowTitle(QLatin1String(kTitle));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resizeWindow(630, 270);
    // Needs the panel, since sendParams drops its text while m_qml is null.
    sendParams(PrepareJSONString::stringForSettingSliderNames(m_labels));
}

// Defined here because std::unique_ptr needs the complete Ui_StandardEQDlg to delete it, and
// ui_standardeqdlg.h supplies that.
StandardEQDlg::~StandardEQDlg() = default;

void StandardEQDlg::initVariables()
{
    std::fill(std::begin(m_bands), std::end(m_bands), 0.0);
    m_preamps[0] = m_preamps[1] = 0.0;
    // -1 stands for no selected preset.
    m_current = -1;
    m_linked = true;
    m_bypass = false;
}

void StandardEQDlg::resizeWindow(int width, int height)
{
    // The minimum doubles as the fixed size: resizeEvent brings the dialog back to it, so a size
    // set with resize alone would not last.
    setMinimumSize(width, height);
    resize(width, height);
}

void StandardEQDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // This resize leads to a second event, which finds the sizes equal and stops there.
    if (size() != minimumSize())
        resize(minimumSize());
    // A resize event can arrive before the constructor has created the panel.
    if (m_qml)
        m_qml->setGeometry();
}

void StandardEQDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
}

void StandardEQDlg::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // The flag is true only here; changes made while the dialog is in use send false. Receivers
    // can thus tell closing from a live change.
    emit presetChanged(g_tlEQPreset, true);
}

void StandardEQDlg::keyPressedInQML(bool, int, int)
{ }

void StandardEQDlg::mousePressedInQML(int, int)
{ }

void StandardEQDlg::showMessageBox(const QString& kind, const QString& text)
{
    EqDialogs::showMessageBox(this, kind, QString(), text);
}

QString StandardEQDlg::askPresetName(bool* ok)
{
    return EqDialogs::askPresetName(this, ok);
}

bool StandardEQDlg::askDeleteQuestion(const QString& text)
{
    return EqDialogs::askYesNo(this, EqDialogs::deleteQuestionTitle(), text);
}

void StandardEQDlg::sendParams(const QString& text)
{
    // The element and name make sendBackendSignal write the text to the parameter object's
    // property "equalizer_params".
    if (m_qml)
        m_qml->sendBackendSignal(QStringLiteral("equalizer"), QStringLiteral("params"), text, false);
}

void StandardEQDlg::setCurrent(int index, bool tellPanel)
{
    // The index is stored as given, even outside the list, so users of m_current check its range
    // themselves.
    m_current = index;
    const bool inList = index >= 0 && index < m_presets.size();
    // Both texts go into one arg call, so a preset name that contains "%1" is shown as it is and
    // not substituted again.
    setWindowTitle(inList ? QStringLiteral("%1 : %2").arg(QLatin1String(kTitle), m_presets.at(index).name)
                          : QLatin1String(kTitle));
    // tellPanel is false when the choice came from the panel, which already shows it. An empty
    // name tells the panel that nothing is selected.
    if (tellPanel)
        sendParams(PrepareJSONString::stringForUsePreset(inList ? m_presets.at(index).name : QString()));
}

// ---- sound -------------------------------------------------------------------------------------

void StandardEQDlg::applyBand(int band, double dB)
{
    if (band < 0 || band >= kBands)
        return;
    // The gain is remembered even while bypassed; only the effect gets 0 then, so switching bypass
    // off can bring the old gain back.
    m_bands[band] = dB;
    g_tlEQPreset.values[TL_PRESET_DATA::kLeftBand0 + band] = dB;
    // Effects were created highest band first.
    BASS_DX8_PARAMEQ p {kCentres[kBands - 1 - band], kBandwidthSemitones, m_bypass ? 0.0f : static_cast<float>(dB)};
    // Band numbers rise with frequency and effect slots fall: band 0, the 80 Hz one, is slot 8.
    BASS_FXSetParameters(m_fxBand[kBands - 1 - band], &p);
}

void StandardEQDlg::applyPreamp(int channel, double dB)
{
    m_preamps[channel] = dB;
    // The channel doubles as the index into the preset's values, so the left and right preamps
    // have to sit at 0 and 1. There is no range check; callers pass 0 or 1.
    g_tlEQPreset.values[channel] = dB;
    // The effect counts channels from 1, as 0 addresses the overall volume. Bypass sends 0 dB
    // while m_preamps keeps the chosen gain.
    BASS_BFX_VOLUME v {channel + 1, static_cast<float>(BASSDBToLevel(m_bypass ? 0.0f : static_cast<float>(dB), 1.0f))};
    BASS_FXSetParameters(m_fxVolume[channel], &v);
}

void StandardEQDlg::resetEqualizerFX(HSTREAM stream, bool zeroAll)
{
    // The old effects belong to the old stream, so they are removed before m_stream is replaced.
    for (HFX& fx : m_fxVolume) {
        if (fx)
            BASS_ChannelRemoveFX(m_stream, fx);
        // A cleared handle keeps a later call from removing the same effect twice.
        fx = 0;
    }
    for (HFX& fx : m_fxBand) {
        if (fx)
            BASS_ChannelRemoveFX(m_stream, fx);
        fx = 0;
    }
    m_stream = stream;
    for (int c = 0; c < 2; ++c) {
        m_fxVolume[c] = BASS_ChannelSetFX(stream, BASS_FX_BFX_VOLUME, 0);
        BASS_BFX_VOLUME v {c + 1, 1.0f};
        BASS_FXSetParameters(m_fxVolume[c], &v);
    }
    for (int i = 0; i < kBands; ++i) {
        // Slot i takes kCentres[i], which is the order applyBand relies on when it mirrors the
        // band number.
        m_fxBand[i] = BASS_ChannelSetFX(stream, BASS_FX_DX8_PARAMEQ, 0);
        BASS_DX8_PARAMEQ p {kCentres[i], kBandwidthSemitones, 0.0f};
        BASS_FXSetParameters(m_fxBand[i], &p);
    }
    // Without zeroAll the new effects stay flat while m_bands, m_preamps and the panel keep their
    // values, so the caller has to apply a preset for the sound to match them.
    if (!zeroAll)
        return;
    applyPreamp(0, 0.0);
    applyPreamp(1, 0.0);
    EQPresetForQML set;
    for (int b = 0; b < kBands; ++b) {
        applyBand(b, 0.0);
        // Left and right get the same value, since the dialog holds a single gain per band.
        set.valuesL.insert(m_labels.at(b), 0.0);
        set.valuesR.insert(m_labels.at(b), 0.0);
    }
    sendParams(PrepareJSONString::makeAction(QStringLiteral("set"), PrepareJSONString::makePreset(set, true)));
}

void StandardEQDlg::changePreset(TL_PRESET_DATA& setting)
{
    EQPresetForQML set;
    applyPreamp(0, setting.values[TL_PRESET_DATA::kLeftPreamp]);
    applyPreamp(1, setting.values[TL_PRESET_DATA::kRightPreamp]);
    for (int b = 0; b < kBands; ++b) {
        const double v = setting.values[TL_PRESET_DATA::kLeftBand0 + b];
        // The value is read before applyBand writes it to the same slot of g_tlEQPreset, so
        // passing g_tlEQPreset itself as setting works for the bands.
        applyBand(b, v);
        set.valuesL.insert(m_labels.at(b), v);
        set.valuesR.insert(m_labels.at(b), v);
    }
    sendParams(PrepareJSONString::makeAction(QStringLiteral("set"), PrepareJSONString::makePreset(set, true)));
    // The selection goes by name, and the first match wins. When no preset has the name, the
    // previous selection stays.
    for (int i = 0; i < m_presets.size(); ++i) {
        if (m_presets.at(i).name == setting.name) {
            setCurrent(i, true);
            break;
        }
    }
}

void StandardEQDlg::applyCurrentEQSettings(HSTREAM stream)
{
    float centre = 20000.0f;
    for (int b = kBands - 1; b >= 0; --b) {
        // The handle is not kept, so resetEqualizerFX does not remove these effects, and a further
        // call on the same stream adds another nine.
        const HFX fx = BASS_ChannelSetFX(stream, BASS_FX_DX8_PARAMEQ, 0);
        // The gain goes in negated: a band at +6 dB is set to -6 dB here.
        BASS_DX8_PARAMEQ p {centre, kBandwidthSemitones, static_cast<float>(-m_bands[b])};
        BASS_FXSetParameters(fx, &p);
        // The centres run 20000, 10000, 5000, 2500, 1250, 625, 312.5 and 156.25; the next half,
        // 78.125, is raised to 80 for the lowest band.
        centre = std::max(80.0f, centre / 2.0f);
    }
}

// ---- panel -------------------------------------------------------------------------------------

void StandardEQDlg::clickedInQML(QString element)
{
    if (element == QLatin1String("eq_switcher_bypass_on") || element == QLatin1String("eq_switcher_bypass_off")) {
        // Both bypass names share this branch, and the ending tells them apart.
        m_bypass = element.endsWith(QLatin1String("on"));
        for (int b = 0; b < kBands; ++b)
            applyBand(b, m_bands[b]);
    } else if (element == QLatin1String("eq_switcher_preamp_on")) {
        m_linked = false;
        resizeWindow(630, 530);
    } else if (element == QLatin1String("eq_switcher_preamp_off")) {
        m_linked = true;
        resizeWindow(1000, 286);
    }
}

void StandardEQDlg::newValueInQML(QString element, QString name, QVariant value)
{
    if (element == QLatin1String("eq_button")) {
        if (name == QLatin1String("Create"))
            createPreset();
        else if (name == QLatin1String("Delete"))
            deletePreset(value);
        else if (name == QLatin1String("Update"))
            updatePreset();
        return;
    }
    if (element == QLatin1String("eq_preset")) {
        int i = -1;
        // Stops at the first preset with the name; i stays -1 when there is none.
        for (int k = 0; k < m_presets.size() && i < 0; ++k)
            i = m_presets.at(k).name == name ? k : -1;
        if (i < 0)
            return;
        setCurrent(i, false);
        // A new name counts as a change even when all gains are equal, whereas choosing the same
        // unchanged preset again emits nothing.
        bool changed = g_tlEQPreset.name != name;
        g_tlEQPreset.name = name;
        for (int b = 0; b < kBands; ++b) {
            const double v = m_presets.at(i).values[TL_PRESET_DATA::kLeftBand0 + b];
            if (!(v == m_bands[b])) {
                applyBand(b, v);
                changed = true;
            }
        }
        if (changed)
            emit presetChanged(g_tlEQPreset, false);
        return;
    }
    // Whatever is neither a button nor a preset has to be a slider label; unknown elements are
    // ignored.
    const int band = m_labels.indexOf(element);
    if (band < 0)
        return;
    applyBand(band, value.toDouble());
    // Once a slider has moved, the sound no longer stands for a listed preset, so the name changes
    // and the selection is cleared. This happens before the signal, so receivers get the new name
    // and gain together.
    g_tlEQPreset.name = QStringLiteral("Custom");
    setCurrent(-1, true);
    emit presetChanged(g_tlEQPreset, false);
}

void StandardEQDlg::createPreset()
{
    // The limit matches the slots loadPresets reads; a preset beyond it would be stored but not
    // loaded again.
    if (m_presets.size() >= EQPresetStore::kMaxPresets) {
        showMessageBox(QStringLiteral("warning"), EqDialogs::maximumReachedText(EQPresetStore::kMaxPresets));
        return;
    }
    bool ok = false;
    const QString name = askPresetName(&ok);
    if (!ok || name.isEmpty())
        return;
    // A double quote cannot be carried by the stored line.
    if (EqDialogs::isNameTaken(m_presets, name) || name.contains(QLatin1Char('"'))) {
        showMessageBox(QStringLiteral("information"), EqDialogs::nameTakenText());
        return;
    }
    // The new preset takes the gains as set now, including those that bypass currently mutes.
    TL_PRESET_DATA p;
    p.name = name;
    p.visible = true;
    for (int b = 0; b < kBands; ++b)
        p.values[TL_PRESET_DATA::kLeftBand0 + b] = m_bands[b];
    m_presets.append(p);
    // The result is not needed here: savePresets reports a failed write itself, and the new preset
    // stays in the list for this session.
    savePresets(false);
    sendParams(PrepareJSONString::stringForCreatePreset(p, m_labels, true));
    setCurrent(m_presets.size() - 1, true);
}

void StandardEQDlg::deletePreset(const QVariant& panelText)
{
    const QString name = PrepareJSONString::nameFromPanelText(panelText);
    int i = -1;
    for (int k = 0; k < m_presets.size() && i < 0; ++k)
        i = m_presets.at(k).name == name ? k : -1;
    if (i < 0) {
        showMessageBox(QStringLiteral("warning"), EqDialogs::notSelectedForDeleteText());
        return;
    }
    // Built-in presets are refused before the question is asked.
    if (m_presets.at(i).isDefault) {
        showMessageBox(QStringLiteral("warning"), EqDialogs::cannotDeleteText());
        return;
    }
    if (!askDeleteQuestion(EqDialogs::deleteQuestionText(name)))
        return;
    m_presets.remove(i);
    sendParams(PrepareJSONString::stringForDeletePreset(panelText));
    // Removal shifts the later presets down by one, so an old index could point to the wrong one;
    // the selection is cleared.
    setCurrent(-1, true);
    savePresets(false);
}

void StandardEQDlg::updatePreset()
{
    if (m_current < 0 || m_current >= m_presets.size()) {
        showMessageBox(QStringLiteral("information"), QStringLiteral("Please, select preset first!"));
        return;
    }
    if (m_presets.at(m_current).isDefault) {
        showMessageBox(QStringLiteral("warning"),
            QStringLiteral("Sorry, but this preset can not be modified.\nDefault presets cant be modified."));
        return;
    }
    // A failed write has already been reported by savePresets, so only the success message and the
    // panel update are left out.
    if (!savePresets(true))
        return;
    const EQPresetForQML updated = PrepareJSONString::presetForQML(m_presets.at(m_current), m_labels, true);
    sendParams(PrepareJSONString::makeAction(QStringLiteral("update"), PrepareJSONString::makePreset(updated, true)));
    showMessageBox(QStringLiteral("information"), QStringLiteral("The presets have been saved."));
}

// ---- stored presets ----------------------------------------------------------------------------

bool StandardEQDlg::parseLine(const QString& line, TL_PRESET_DATA& out)
{
    const QByteArray bytes = line.toUtf8();
    // A line as long as the buffer is refused too, which leaves room for the terminating zero.
    if (bytes.size() >= EQPresetStore::kLineBufferSize || bytes.startsWith('<'))
        return false;
    // The bytes are held in a named local so that the pointer stays valid while the tokens are
    // read.
    ParseRegions t(bytes.constData());
    int first;
    TL_PRESET_DATA p;
    // Ten tokens are a name and nine gains. Such a line carries no flags and counts as built-in
    // and shown.
    if (t.m_count == 10) {
        p.isDefault = true;
        p.visible = true;
        first = 0;
    } else if (t.m_count == 12) {
        p.isDefault = EQPresetStore::leadingNumber(t.m_tokens[0]) > 0;
        p.visible = EQPresetStore::leadingNumber(t.m_tokens[1]) > 0;
        first = 2;
    } else {
        return false;
    }
    p.name = QString::fromUtf8(t.m_tokens[first]);
    for (int b = 0; b < kBands; ++b) {
        const double v = EQPresetStore::leadingNumber(t.m_tokens[first + 1 + b]);
        p.values[TL_PRESET_DATA::kLeftBand0 + b]
            = std::min(EQPresetStore::kMaxBandGain, std::max(EQPresetStore::kMinBandGain, v));
    }
    // The result is handed over only on success, so a refused line leaves the caller's preset
    // untouched.
    out = p;
    return true;
}

QString StandardEQDlg::presetLine(const TL_PRESET_DATA& p)
{
    // Writes the twelve-token form parseLine reads. The name is filled in last, so a "%1" inside
    // it is not replaced.
    QString line = QStringLiteral("%1 %2 \"%3\"").arg(p.isDefault ? 1 : 0).arg(p.visible ? 1 : 0).arg(p.name);
    for (int b = 0; b < kBands; ++b)
        line += QLatin1Char(' ') + QString::number(p.values[TL_PRESET_DATA::kLeftBand0 + b], 'f', 2);
    return line;
}

void StandardEQDlg::loadPresets()
{
    // Empties the panel's list before the stored presets are sent. The list travels as JSON text
    // inside the JSON message, hence the string "[]".
    QVariantMap reset;
    reset.insert(QStringLiteral("action"), QStringLiteral("set_presets_list"));
    reset.insert(QStringLiteral("data"), QStringLiteral("[]"));
    sendParams(QtJson::serializeStr(reset));
    m_presets.clear();
    // Without a settings object the loop does not run, and both the list and the panel end up
    // empty.
    for (int n = 0; g_eq_settings && n < EQPresetStore::kMaxPresets; ++n) {
        const QString key = QLatin1String(kGroup) + QStringLiteral("Preset%1").arg(n);
        TL_PRESET_DATA p;
        // Missing or unreadable slots are skipped and the list closes up: with only Preset0 and
        // Preset2 stored, the second becomes index 1 and is saved as Preset1 next time.
        if (g_eq_settings->contains(key) && parseLine(g_eq_settings->value(key).toString(), p))
            m_presets.append(p);
    }
    sendParams(PrepareJSONString::stringForSettingPresets(&m_presets, m_labels, true));
}

bool StandardEQDlg::savePresets(bool update)
{
    if (update && m_current > 0 && m_current < m_presets.size() && !m_presets.at(m_current).isDefault) {
        for (int b = 0; b < kBands; ++b)
            m_presets[m_current].values[TL_PRESET_DATA::kLeftBand0 + b] = m_bands[b];
    }
    // This is the one failure that returns without a message.
    if (!g_eq_settings)
        return false;
    const QString file = g_eq_settings->fileName();
    // The settings object does not see a short write: the room is tried first, with more than
    // the new file needs, so a nearly full disk cannot leave a cut file behind.
    qint64 bytes = QFileInfo(file).size() + 4096;
    // Adds each line's UTF-8 size plus 32 for its key and separators. A 2000-byte file and 20
    // lines of 70 bytes ask for 2000 + 4096 + 20 * 102 = 8136 bytes.
    for (const TL_PRESET_DATA& p : qAsConst(m_presets))
        bytes += presetLine(p).toUtf8().size() + 32;
    QString reason;
    bool saved = trialWrite(file, bytes, &reason);
    if (saved) {
        // Taken before anything is overwritten. Only existing keys are recorded, so slots that
        // were empty are empty again after a rollback.
        QList<QPair<QString, QVariant>> previous;
        for (int i = 0; i < EQPresetStore::kMaxPresets; ++i) {
            const QString key = QLatin1String(kGroup) + QStringLiteral("Preset%1").arg(i);
            if (g_eq_settings->contains(key))
                previous.append({key, g_eq_settings->value(key)});
        }
        // The slot number is the position in the list, so the order survives a reload.
        for (int i = 0; i < m_presets.size(); ++i)
            g_eq_settings->setValue(
                QLatin1String(kGroup) + QStringLiteral("Preset%1").arg(i), presetLine(m_presets.at(i)));
        // A shorter list would leave its old last entries behind and bring deleted presets back.
        for (int i = m_presets.size(); i < EQPresetStore::kMaxPresets; ++i)
            g_eq_settings->remove(QLatin1String(kGroup) + QStringLiteral("Preset%1").arg(i));
        // setValue changes only the settings object; sync writes the file, and status tells the
        // outcome only after that.
        g_eq_settings->sync();
        saved = g_eq_settings->status() == QSettings::NoError;
        if (!saved) {
            // The settings object goes back to what the file holds, so a later write of other
            // settings does not store presets the user was told were not saved.
            for (int i = 0; i < EQPresetStore::kMaxPresets; ++i)
                g_eq_settings->remove(QLatin1String(kGroup) + QStringLiteral("Preset%1").arg(i));
            // All slots were removed first because the failed list may have been longer than the
            // old one; putting the old entries back alone would leave its extra ones behind.
            for (const auto& entry : qAsConst(previous))
                g_eq_settings->setValue(entry.first, entry.second);
        }
    }
    if (saved)
        return true;
    // Still empty when the trial write succeeded but sync failed, so the reason is looked up now.
    if (reason.isEmpty())
        reason = writeFailureReason(file, bytes);
    const QString text = saveFailedText(QStringLiteral("The equalizer presets"), file, reason);
    qWarning().noquote() << text;
    // m_presets is not rolled back: the dialog goes on with the unsaved list, and a later save
    // tries it again.
    showMessageBox(QStringLiteral("warning"), text);
    return false;
}
