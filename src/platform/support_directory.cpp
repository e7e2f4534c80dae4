/*
 * Asks Qt for the application's local data folder and keeps the first non-empty answer; an empty
 * one is asked for again next time.
 */
#include "platform/support_directory.h"

#include <QStandardPaths>

#include <optional>

namespace vx {

QString supportDirectory()
{
    static std::optional<QString> dir;
    if (!dir) {
        const QString found = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (found.isEmpty())
            return {};
        dir = found;
    }
    return *dir;
}

} // namespace vx
