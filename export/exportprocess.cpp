// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/exportprocess.h"

ExportProcess::ExportProcess(QObject* parent)
    : QProcess(parent)
{ }

ExportProcess::~ExportProcess() = default;
