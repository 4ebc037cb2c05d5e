// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/undoredo.h"

// Hands every caller the same stack, built on the first call.
UndoRedo* UndoRedo::getInstance()
{
    static UndoRedo instance;
    return &instance;
}

UndoRedo::UndoRedo() = default;
UndoRedo::~UndoRedo() = default;
