// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/playeredits.h"

#include "app/ui/qmlbinding.h"
#include "player/playbackengine.h"
#include "player/ui/editcommands.h"
#include "player/ui/playcontroller.h"
#include "player/ui/playertransport.h"
#include "player/ui/pressandholdhelper.h"
#include "player/ui/undoredo.h"

#include <QVariant>

namespace {

// Turns the view's tempo, key, EHQ and formant controls into undoable edits and applies them. A
// tempo or key report goes to a repeater, whose sigClicked comes back through the player to
// tempoClicked() or keyClicked(); the switches go straight to ehqChanged() or fpChanged(). These
// handlers work out the new value and push a command, and the command's redo() or undo() returns
// through the player to an apply method, which updates both view and engine. While an export runs,
// edits are refused and the view is set back to the engine's value.
const char kController[] = "PlayController";

const QmlBinding kEditBindings[] = {
    {"tempoPannel", "qmlTempoChanged(int,int)", "onUiTempoChanged(int,int)"},
    {"pitchPannel", "qmlPitchChanged(int,int)", "onUiPitchChanged(int,int)"},
    {"ehqHqSwitch", "qmlEhqHqChanged()", "onEhqHqChanged()"},
    {"FPSwitch", "qmlFPChanged()", "onFPChanged()"},
};
// One-row tables, so that one switch can be unbound and bound again while the other controls stay
// connected.
const QmlBinding kEhqBinding[] = {{"ehqHqSwitch", "qmlEhqHqChanged()", "onEhqHqChanged()"}};
const QmlBinding kFpBinding[] = {{"FPSwitch", "qmlFPChanged()", "onFPChanged()"}};

// Calls the switch's QML function with state while the switch's report of it is not heard.
template <std::size_t N>
void showSwitch(QObject* root, const QmlBinding (&row)[N], QObject* receiver, const char* function, bool state)
{
    // Without a view, or without the switch in it, nothing is shown and the bindings stay as they
    // are.
    if (QObject* sw = root ? findQmlObject(root, row[0].object) : nullptr) {
        // Left bound, a report from the switch would reach ehqChanged() or fpChanged() and push a
        // new command in the middle of an undo or redo.
        unbindQml(root, row, receiver);
        QMetaObject::invokeMethod(sw, function, Q_ARG(QVariant, state));
        bindQml(root, row, receiver, kController);
    }
}

} // namespace

PlayerEdits::PlayerEdits(PlayController& player)
    : m_player(player)
    , m_keyRepeater(new PressAndHoldHelper(&player))
    , m_tempoRepeater(new PressAndHoldHelper(&player))
{
    QObject::connect(m_keyRepeater, &PressAndHoldHelper::sigClicked, &player, &PlayController::onPresAndHoldClicked);
    QObject::connect(
        m_tempoRepeater, &PressAndHoldHelper::sigClicked, &player, &PlayController::onPressAndHoldTempoClicked);
}

void PlayerEdits::bind(QObject* root)
{
    bindQml(root, kEditBindings, &m_player, kController);
}

void PlayerEdits::tempoChanged(int major, int minor)
{
    m_player.settleOpen();
    // No edit is made here: the repeater's sigClicked decides when tempoClicked() runs.
    m_tempoRepeater->setMajorMinor(major, minor);
}

void PlayerEdits::keyChanged(int major, int minor)
{
    m_player.settleOpen();
    m_keyRepeater->setMajorMinor(major, minor);
}

void PlayerEdits::tempoClicked(int major, int minor)
{
    m_player.settleOpen();
    PlaybackEngine* engine = m_player.m_engine;
    // The engine keeps the tempo as a time factor, the inverse of the percentage: a factor of 0.8
    // is a tempo of 125.
    const float old = 100.0f / engine->tempoFactor();
    if (engine->exportRunning()) {
        m_player.setRoot("uiTempoValue", double(old)); // the view had changed already
        m_player.tellRefused(QStringLiteral("The tempo"));
        return;
    }
    float t = m_player.root("uiTempoValue").toFloat();
    // A press steps from the engine's tempo, not from the number in the view: major 1 or -1 moves
    // by 1, 2 or -2 by 0.01, so 100 with major -2 gives 99.99. In other cases the view's own value
    // is taken.
    if (minor == PressAndHoldHelper::kPressed) {
        if (major == 1 || major == -1)
            t = float(double(old) + major);
        else if (major == 2 || major == -2)
            t = float(double(old) + (major > 0 ? 0.01 : -0.01));
    }
    // The view shows what is applied: a value outside the range shows its limit.
    t = PlaybackEngine::clampTempo(t);
    m_player.setRoot("uiTempoValue", double(t));
    // A step against the limit clamps back to the old tempo, and no empty entry gets into the undo
    // history.
    if (t == old)
        return;
    UndoRedo::getInstance()->push(
        new ChangeTempo(&m_player, old, t, QStringLiteral("Change tempo to: %1").arg(double(t), 0, 'g')));
}

void PlayerEdits::keyClicked(int major, int minor)
{
    m_player.settleOpen();
    PlaybackEngine* engine = m_player.m_engine;
    const float old = engine->key();
    if (engine->exportRunning()) {
        m_player.setRoot("uiPitchValue", double(old));
        m_player.tellRefused(QStringLiteral("The key"));
        return;
    }
    const float k = m_player.root("uiPitchValue").toFloat();
    // Starting from the old key means that a major or minor not handled below changes nothing and
    // sets the view back to the key in use.
    float key = old;
    // Major 0 takes the view's value whatever minor says; the other majors take it only for
    // kClicked.
    if (major == 0) {
        key = k;
    } else if (major == 1 || major == -1 || major == 2 || major == -2) {
        if (minor == PressAndHoldHelper::kClicked) {
            key = k;
        } else if (minor == PressAndHoldHelper::kPressed) {
            // From key 2, a press with major -1 gives 1 and one with major 2 gives 2.01.
            const double step = (major == 1 || major == -1) ? 1.0 : 0.01;
            key = float(double(old) + (major > 0 ? step : -step));
        }
    }
    key = PlaybackEngine::clampKey(key);
    m_player.setRoot("uiPitchValue", double(key));
    if (key == old)
        return;
    UndoRedo::getInstance()->push(
        new ChangePitch(&m_player, old, key, QStringLiteral("Change pitch to: %1").arg(double(key), 0, 'g')));
}

// Serves undo as well as redo, so it also sets the view's value, which still shows the other end
// of the change on an undo.
void PlayerEdits::applyTempo(float tempo)
{
    PlaybackEngine* engine = m_player.m_engine;
    tempo = PlaybackEngine::clampTempo(tempo);
    m_player.setRoot("uiTempoValue", double(tempo));
    engine->setTempo(tempo);
    // The same musical point on the new timeline; the slider's range and value change in the
    // order that never clamps the value.
    const quint32 songEnd = engine->songEnd();
    m_player.m_transport->setSlider(engine->playPosition(), songEnd);
    const float frameRate = engine->frameRate();
    // A frame rate of 0 would divide by zero, so the times then stay as they were. They are in
    // milliseconds: 250 frames at 25 per second give 10000.
    if (frameRate > 0) {
        m_player.setRoot("uiPlayDurationR", double(float(songEnd) * 1000.0f / frameRate));
        m_player.setRoot("uiPlayPositionR", double(float(engine->playPosition()) * 1000.0f / frameRate));
    }
}

void PlayerEdits::applyKey(float key)
{
    key = PlaybackEngine::clampKey(key);
    m_player.setRoot("uiPitchValue", double(key));
    m_player.m_engine->setKey(key);
}

void PlayerEdits::ehqChanged()
{
    m_player.settleOpen();
    if (m_player.m_engine->exportRunning()) {
        // The buttons switched already: they show the mode in use again.
        showEhq(m_player.m_engine->ehq());
        m_player.tellRefused(QStringLiteral("The quality (HQ/EHQ)"));
        return;
    }
    // The view switches before it reports, so this property already holds the wanted state, not
    // the old one.
    const bool ehq = m_player.root("uiEhqChecked").toBool();
    UndoRedo::getInstance()->push(
        new ChangeEhqHq(&m_player, ehq, QStringLiteral("Change EHQ to: %1").arg(ehq ? 1 : 0)));
}

void PlayerEdits::fpChanged()
{
    m_player.settleOpen();
    if (m_player.m_engine->exportRunning()) {
        showFp(m_player.m_engine->fp());
        m_player.tellRefused(QStringLiteral("Formant preservation"));
        return;
    }
    const bool fp = m_player.root("uiFpChecked").toBool();
    UndoRedo::getInstance()->push(new ChangeFP(&m_player, fp, QStringLiteral("Change FP to: %1").arg(fp ? 1 : 0)));
}

void PlayerEdits::showEhq(bool ehq)
{
    // The root is a guarded pointer that turns null when the view goes; applyEhq() then still
    // changes the engine.
    showSwitch(m_player.m_root, kEhqBinding, &m_player, "switchHq", ehq);
}

void PlayerEdits::showFp(bool fp)
{
    showSwitch(m_player.m_root, kFpBinding, &m_player, "switchFP", fp);
}

void PlayerEdits::applyEhq(bool ehq)
{
    showEhq(ehq);
    // While playing, the engine goes on from the frame being heard with the new instance.
    m_player.m_engine->setEhq(ehq);
}

void PlayerEdits::applyFp(bool fp)
{
    showFp(fp);
    m_player.m_engine->setFP(fp);
}

void PlayerEdits::undo()
{
    // The appliers do not check for an export themselves, so it is stopped here, before the
    // history moves.
    if (m_player.m_engine->exportRunning())
        m_player.tellRefused(QStringLiteral("Undo"));
    else
        UndoRedo::getInstance()->undo();
}

void PlayerEdits::redo()
{
    if (m_player.m_engine->exportRunning())
        m_player.tellRefused(QStringLiteral("Redo"));
    else
        UndoRedo::getInstance()->redo();
}
