#pragma once

#include <QByteArray>
#include <QString>

namespace vx::test {

// A file the build made, by its path under the build folder.
QString builtFile(const char *relative);
// The client's executable and the tool that seeds its profile.
QString clientProgram();
QString profileSeedProgram();

// A file's bytes; empty when it cannot be read.
QByteArray fileBytes(const QString &path);

} // namespace vx::test
