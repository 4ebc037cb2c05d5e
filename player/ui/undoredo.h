// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUndoStack>

// The process-wide undo stack of the player's edits (key, tempo, EHQ, formant preservation).
class UndoRedo : public QUndoStack
{
    Q_OBJECT
public:
    static UndoRedo* getInstance();
    ~UndoRedo() override;

private:
    UndoRedo();
};
