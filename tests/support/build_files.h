#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace vx::test {

// A file the build made, by its path under the build folder.
QString builtFile(const char *relative);
// The client's executable and the tool that seeds its profile.
QString clientProgram();
QString profileSeedProgram();

// Writes a build-settings file at path that leaves out every built-in hub, so a client process asks
// nothing but the stand-in at standinUrl (its IP services too, when ipServices), and names the file
// in the process environment. False when the file cannot be written.
bool pointSettingsAtStandin(QProcessEnvironment &environment, const QString &path, const QString &standinUrl,
                            bool ipServices = true);

// The same for a client in this process: its build settings leave out every built-in hub and send
// the IP services to the stand-in at standinUrl.
void askOnlyStandin(const QString &standinUrl);

// Readies this process for a client built in it: secrets in the file store, the simulated tunnel,
// analytics events written to analyticsFile, and the application prepared as the client prepares it.
void prepareInProcessClient(const QString &analyticsFile);

// Readies this process for the next composition root built in it: no service registered, the brand
// statics forgotten, and analytics events written to a new numbered file in folder, whose path it
// answers.
QString freshRootProcess(const QString &folder);

// A file's bytes; empty when it cannot be read.
QByteArray fileBytes(const QString &path);

} // namespace vx::test
