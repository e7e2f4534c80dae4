/*
 * Adds each logged message that is neither debug nor info to one list shared process-wide.
 */
#include "support/warning_capture.h"

namespace vx::test {

QStringList &capturedWarnings()
{
    static QStringList list;
    return list;
}

void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        capturedWarnings() << message;
}

} // namespace vx::test
