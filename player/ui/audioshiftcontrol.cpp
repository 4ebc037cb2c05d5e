// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/audioshiftcontrol.h"

#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "player/playbackengine.h"
#include "player/ui/playcontroller.h"
#include "player/ui/shiftdialogui.h"

namespace {

const char kController[] = "PlayController";
// Item name, signal and slot are plain text, so renaming any of them in the view or the controller
// needs the same change here.
const QmlBinding kShiftBinding[] = {{"switchShiftAudioButton", "qmlShiftAudio(int)", "onShiftAudio(int)"}};

} // namespace

AudioShiftControl::AudioShiftControl(PlayController& player)
    : m_player(player)
{
}

void AudioShiftControl::bind(QObject* root)
{
    bindQml(root, kShiftBinding, &m_player, kController);
    m_switchShiftAudioButton = lookupQml(root, "switchShiftAudioButton", kController);
}

void AudioShiftControl::shiftAudio(int locked)
{
    m_player.settleOpen();
    // The guarded pointer turns null when the window is deleted elsewhere, so a new one is built
    // and connected then. Connecting inside this branch keeps each click from being delivered
    // twice.
    if (!m_shiftDlg) {
        QuickWidget* window = mainWindow();
        m_shiftDlg = new ShiftDialogUI(window);
        QObject::connect(m_shiftDlg, &ShiftDialogUI::sigShiftClicked, &m_player, &PlayController::onShiftClicked);
        QObject::connect(m_shiftDlg, &QDialog::accepted, &m_player, &PlayController::onShiftDlgAccepted);
        QObject::connect(m_shiftDlg, &QDialog::rejected, &m_player, &PlayController::onShiftDlgRejected);
    }
    if (locked) {
        m_shiftDlg->hide();
    } else {
        m_shiftDlg->show();
        // Taken at each opening, so rejected() goes back to this opening's shift and not to an
        // earlier one.
        m_shiftBeforeDlg = m_shiftDlg->shift();
    }
}

void AudioShiftControl::shiftClicked(int ms)
{
    m_player.settleOpen();
    // Without a window there is no click to apply, so the engine is left alone.
    if (!m_shiftDlg)
        return;
    PlaybackEngine* engine = m_player.m_engine;
    if (engine->exportRunning()) {
        // The window counted the click already: it shows the shift in use again.
        m_shiftDlg->resetValue(engine->audioShiftMs());
        m_player.tellRefused(QStringLiteral("The audio shift"));
        return;
    }
    engine->shiftAudio(ms);
}

void AudioShiftControl::accepted()
{
    // Used by both ways of closing the window, accepted() and rejected().
    if (m_switchShiftAudioButton)
        m_switchShiftAudioButton->setProperty("checked", true);
}

void AudioShiftControl::rejected()
{
    accepted(); // the switch shows the window closed either way
    if (m_shiftDlg) {
        // The old shift takes the same path as a click. Opened at 40 and moved to 100, Cancel
        // sends 40 to the engine and shows 40 again.
        shiftClicked(m_shiftBeforeDlg);
        m_shiftDlg->resetValue(m_shiftBeforeDlg);
    }
}

void AudioShiftControl::songClosed()
{
    m_shiftBeforeDlg = 0;
}

void AudioShiftControl::songOpened()
{
    // The window outlives a song change, so its total has to be cleared here.
    if (m_shiftDlg)
        m_shiftDlg->resetValue(0);
    m_shiftBeforeDlg = 0;
}

void AudioShiftControl::closeDialog()
{
    // Deleting null does nothing, and the guarded pointer is null afterwards, so calling this
    // twice does no harm.
    delete m_shiftDlg;
}

ShiftDialogUI* AudioShiftControl::dialog() const
{
    return m_shiftDlg;
}
