#include "support/build_files.h"

#include <QFile>

namespace vx::test {

QString builtFile(const char *relative)
{
    return QStringLiteral(VX_BINARY_DIR "/") + QLatin1String(relative);
}

QString clientProgram()
{
    return builtFile("src/velmorix");
}

QString profileSeedProgram()
{
    return builtFile("tools/profile_seed/profile_seed");
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace vx::test
