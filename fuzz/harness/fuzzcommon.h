// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared set-up of the fuzz harnesses: every harness runs in a sandbox folder of its own under
// the system's temporary folder, with HOME and the XDG folders pointed into it, so that nothing
// the program writes or reads by default (settings, caches, the CDDB cache, application data)
// can reach the user's files. Qt's messages are dropped unless TL_FUZZ_VERBOSE is set.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tlfuzz {

// The sandbox folder (created by init()); files of one input are written into it.
const QString& sandbox();

// Points HOME/XDG/TMPDIR into a fresh sandbox, selects Qt's offscreen platform, silences Qt's
// messages and creates the application object: a QApplication when widgets is true (the
// harness shows widgets), else a QCoreApplication. Call once from LLVMFuzzerInitialize.
void init(bool widgets = false);

// Writes bytes to the file name inside the sandbox and returns its full path. Aborts when the
// file cannot be written: a harness that cannot write its input would test nothing.
QString writeInput(const QString& name, const uint8_t* data, size_t size);
QString writeInput(const QString& name, const QByteArray& bytes);

// The full path of name inside the sandbox.
QString path(const QString& name);

} // namespace tlfuzz
