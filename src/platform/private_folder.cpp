/*
 * Makes or checks a folder that only the current user may write in, refusing with a reason, and
 * builds a per-user path in the temporary folder.
 */
#include "platform/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace vx {

bool ensurePrivateFolder(const QString &folder, QString *why)
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    // lstat looks at the entry itself; stat would follow a link and hide it from the S_ISLNK
    // check.
    if (::lstat(native.constData(), &info) != 0) {
        const QFileInfo path(folder);
        if (!QDir().mkpath(path.absolutePath())
            || !QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return fail(QStringLiteral("the folder cannot be made"));
        // Read again so the checks below judge what is now on disk, not what was asked for.
        if (::lstat(native.constData(), &info) != 0)
            return fail(QStringLiteral("the folder cannot be made"));
    }
    if (S_ISLNK(info.st_mode))
        return fail(QStringLiteral("the folder is a link"));
    if (!S_ISDIR(info.st_mode))
        return fail(QStringLiteral("not a folder"));
    if (info.st_uid != ::getuid())
        return fail(QStringLiteral("the folder belongs to another user"));
    // Only write access counts: 0755 passes, 0775 is refused.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return fail(QStringLiteral("other users may write in the folder"));
    return true;
}

QString userTempFolder(const QString &name)
{
    // For user id 1000, the name "app" gives "app-1000" in the temporary folder.
    return QDir(QDir::tempPath()).filePath(name + QLatin1Char('-') + QString::number(::getuid()));
}

} // namespace vx
