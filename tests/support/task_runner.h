#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include <qcoro/qcorotask.h>

namespace vx::test {

// Runs a task on the event loop until it ends or the time runs out; answers
// whether it ended. An exception of the task is kept in *error when given.
bool runTask(QCoro::Task<> task, int timeoutMs = 10000, QString *error = nullptr);

// The message lines of the log file written since offset (the text after the bug glyph).
QStringList logMessagesSince(qint64 offset);
// The current size of the log file; 0 before the loggers exist.
qint64 logSize();

// The JSON-lines records of an analytics sink file.
QList<QVariantMap> readSinkRecords(const QString &path);

} // namespace vx::test
