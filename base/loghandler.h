// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The log file: while logging is on, every Qt message is appended to this run's log file as one
// line "Debug: %1", "Warning: %1", "Critical: %1" or "Fatal: %1" (an empty line for any other
// type). The handler may be called from several threads at once; its writes are serialised.

// The Qt message handler that writes the log file.
void myMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// true: install myMessageHandler (and, on the calling GUI thread, settle the log folder, storing
// "app_logs_folder" when it was absent); false: give messages back to Qt's default output.
void enableLoginHandler(bool enable);

// "log_M_D_YYYY_h_m_s.txt" for time, no leading zeros.
QString logFileName(const QDateTime& time);
