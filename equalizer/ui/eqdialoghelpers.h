// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "equalizer/base/tl_preset_data.h"

#include <QString>
#include <QVector>

class InteractionWithQML;
class QDialog;
class QWidget;

// What the two equalizer dialogs share: their QML panel, their boxes and questions, and the
// checks on a new preset's name.
namespace EqDialogs {

// Creates the host of the equalizer panel "qrc:/eq.qml" in state "EQ" inside dialog, at the
// given scale, and connects the panel root's four signals to the dialog's slots
// mousePressedInQML, clickedInQML, newValueInQML and keyPressedInQML.
InteractionWithQML* openPanel(QDialog* dialog, double scale);

// "error", "warning", "information": a critical, warning or information box with an OK
// button; any other kind shows nothing.
void showMessageBox(QWidget* parent, const QString& kind, const QString& title, const QString& text);
// The name of a new preset; ok false when cancelled.
QString askPresetName(QWidget* parent, bool* ok);
// Yes/No question; true unless the answer is No.
bool askYesNo(QWidget* parent, const QString& title, const QString& text);

QString maximumReachedText(int maximum);
QString nameTakenText();
QString notSelectedForDeleteText();
QString cannotDeleteText();
QString deleteQuestionTitle();
QString deleteQuestionText(const QString& name);

// True when name equals, ignoring case, "Custom", "Reset" or the name of a preset in list.
bool isNameTaken(const QVector<TL_PRESET_DATA>& list, const QString& name);

} // namespace EqDialogs
