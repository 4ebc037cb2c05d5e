// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QObject;

// A dialog of the main view that is built the first time it is used sits inside a light shell
// carrying the dialog's object name; the shell's build() makes the dialog (hidden) and returns it.
// Given what was found under the name, returns the dialog: built through the shell, or the object
// itself when it is no shell. Null when found is null or the shell could not build it.
QObject* builtDialog(QObject* found);
