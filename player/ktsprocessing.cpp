// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ktsprocessing.h"

KtsProcessing::KtsProcessing() = default;

KtsProcessing::~KtsProcessing() = default;
