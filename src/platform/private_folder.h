#pragma once

#include <QString>

namespace vx {

// Makes folder one only this user may change: created (with missing parents) as 0700 when
// absent, then checked as it is on disk, since in a shared folder another user may have made it
// first: a real folder (no link), this user's, that nobody else may write. why says what is wrong.
bool ensurePrivateFolder(const QString &folder, QString *why = nullptr);

// A folder of this user's own in the temporary folder: the name and the user's id.
QString userTempFolder(const QString &name);

} // namespace vx
