#pragma once

#include <QString>
#include <QVariantMap>

namespace vx {

// The variable that replaces the path of the machine id file (tests).
inline constexpr const char *machineIdPathVariable = "VELMORIX_MACHINE_ID_FILE";

// The computer's record, queried afresh at every call: computerName, hostName,
// arch, model, kernelVersion, osRelease, majorVersion, minorVersion,
// patchVersion, activeCPUs, memorySize, cpuFrequency and systemGUID.
// A file that is missing or unreadable gives "" (or 0); the query never fails.
QVariantMap queryComputerInfo();

// What queryComputerInfo reads from the system's files, given their text: "MemTotal" of
// /proc/meminfo in bytes, the first "cpu MHz" of /proc/cpuinfo in Hz (0 when missing or not a
// number) and PRETTY_HOSTNAME of /etc/machine-info (empty when missing).
qint64 memorySizeIn(const QByteArray &meminfo);
qint64 cpuFrequencyIn(const QByteArray &cpuinfo);
QString prettyHostNameIn(const QByteArray &machineInfo);

// The product name of a model identifier; empty when none is known.
QString marketingNameOfModel(const QString &modelId);

} // namespace vx
