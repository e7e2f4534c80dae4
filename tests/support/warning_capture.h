#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace vx::test {

// Warnings and errors logged through the capture handler since the list was last cleared.
QStringList &capturedWarnings();

// A message handler (for qInstallMessageHandler) that keeps warnings and errors and drops
// debug and info lines.
void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace vx::test
