#include "platform/device_information.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>

namespace vx {

namespace {

QString readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // These files are a line or two; a cap keeps a strange file from costing much.
    return QString::fromUtf8(file.read(4096)).trimmed();
}

QString machineIdPath()
{
    const QString overridden = qEnvironmentVariable(machineIdPathVariable);
    return overridden.isEmpty() ? QStringLiteral("/etc/machine-id") : overridden;
}

// "Total memory" of /proc/meminfo in bytes; 0 when unknown.
qint64 memorySize()
{
    static const QRegularExpression line(QStringLiteral("^MemTotal:\\s+(\\d+)\\s*kB"),
                                         QRegularExpression::MultilineOption);
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const auto m = line.match(QString::fromLatin1(file.read(8192)));
    return m.hasMatch() ? m.captured(1).toLongLong() * 1024 : 0;
}

// The first "cpu MHz" of /proc/cpuinfo in Hz; 0 when unknown.
qint64 cpuFrequency()
{
    static const QRegularExpression line(QStringLiteral("^cpu MHz\\s*:\\s*([0-9.]+)"),
                                         QRegularExpression::MultilineOption);
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const auto m = line.match(QString::fromLatin1(file.read(65536)));
    return m.hasMatch() ? qint64(m.captured(1).toDouble() * 1000000.0) : 0;
}

QString computerName()
{
    // A pretty host name set by the user wins, as on other desktops.
    const QString info = readTrimmed(QStringLiteral("/etc/machine-info"));
    static const QRegularExpression pretty(QStringLiteral("^PRETTY_HOSTNAME=\"?([^\"\\n]*)\"?"),
                                           QRegularExpression::MultilineOption);
    const auto m = pretty.match(info);
    if (m.hasMatch() && !m.captured(1).trimmed().isEmpty())
        return m.captured(1).trimmed();
    return QSysInfo::machineHostName();
}

} // namespace

QVariantMap queryComputerInfo()
{
    const QStringList version = QSysInfo::productVersion().split(QLatin1Char('.'));
    auto versionPart = [&version](int i) { return i < version.size() ? version.at(i).toInt() : 0; };
    QVariantMap info;
    info.insert(QStringLiteral("computerName"), computerName());
    info.insert(QStringLiteral("hostName"), QSysInfo::machineHostName());
    info.insert(QStringLiteral("arch"), QSysInfo::currentCpuArchitecture());
    info.insert(QStringLiteral("model"), readTrimmed(QStringLiteral("/sys/class/dmi/id/product_name")));
    info.insert(QStringLiteral("kernelVersion"), QSysInfo::kernelVersion());
    info.insert(QStringLiteral("osRelease"), QSysInfo::prettyProductName());
    info.insert(QStringLiteral("majorVersion"), versionPart(0));
    info.insert(QStringLiteral("minorVersion"), versionPart(1));
    info.insert(QStringLiteral("patchVersion"), versionPart(2));
    info.insert(QStringLiteral("activeCPUs"), QThread::idealThreadCount());
    info.insert(QStringLiteral("memorySize"), memorySize());
    info.insert(QStringLiteral("cpuFrequency"), cpuFrequency());
    info.insert(QStringLiteral("systemGUID"), readTrimmed(machineIdPath()));
    return info;
}

QString marketingNameOfModel(const QString &modelId)
{
    // Firmware product names are mostly readable already; these are the usual virtual machines.
    static const QHash<QString, QString> names{
        {QStringLiteral("Standard PC (Q35 + ICH9, 2009)"), QStringLiteral("QEMU Virtual Machine")},
        {QStringLiteral("Standard PC (i440FX + PIIX, 1996)"), QStringLiteral("QEMU Virtual Machine")},
        {QStringLiteral("VirtualBox"), QStringLiteral("VirtualBox Virtual Machine")},
        {QStringLiteral("VMware Virtual Platform"), QStringLiteral("VMware Virtual Machine")},
        {QStringLiteral("Virtual Machine"), QStringLiteral("Hyper-V Virtual Machine")},
    };
    return names.value(modelId);
}

} // namespace vx
