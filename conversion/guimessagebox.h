#pragma once

#include <QString>

// Shows a critical message box with an OK button on the GUI thread without waiting for it.
// Converters run on worker threads and must never create widgets there nor block on a modal box
// while the GUI thread may itself be waiting for them. Without a widget application (tests,
// command-line tools) the text only goes to the log.
void showCriticalBoxOnGuiThread(const QString& title, const QString& text);
