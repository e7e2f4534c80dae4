#include "platform/device_information.h"

#include <QFile>
#include <QSysInfo>
#include <QThread>

namespace vx {

namespace {

// At most limit bytes of the file from its start; empty when it cannot be read.
QByteArray readHead(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

QString readTrimmed(const QString &path)
{
    // These files are a line or two; a cap keeps a strange file from costing much.
    return QString::fromUtf8(readHead(path, 4096)).trimmed();
}

QString machineIdPath()
{
    const QString overridden = qEnvironmentVariable(machineIdPathVariable);
    return overridden.isEmpty() ? QStringLiteral("/etc/machine-id") : overridden;
}

// The value after "name:" on the first line that starts with name (blanks allowed before the
// colon), trimmed; empty when no line has it.
QByteArray fieldValue(const QByteArray &text, QByteArrayView name)
{
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        const QByteArrayView line(text.constData() + at, end - at);
        if (line.startsWith(name)) {
            QByteArrayView rest = line.sliced(name.size());
            while (!rest.isEmpty() && (rest.front() == ' ' || rest.front() == '\t'))
                rest = rest.sliced(1);
            if (!rest.isEmpty() && rest.front() == ':')
                return rest.sliced(1).trimmed().toByteArray();
        }
        at = end + 1;
    }
    return {};
}

// The leading digits (and, with dot, one decimal point and the digits after it) of text.
QByteArrayView leadingNumber(QByteArrayView text, bool dot)
{
    qsizetype n = 0;
    bool seenDot = false;
    while (n < text.size()) {
        const char c = text.at(n);
        if (c >= '0' && c <= '9') {
            ++n;
        } else if (dot && c == '.' && !seenDot) {
            seenDot = true;
            ++n;
        } else {
            break;
        }
    }
    return text.first(n);
}

QString computerName()
{
    // A pretty host name set by the user wins, as on other desktops.
    const QString pretty = prettyHostNameIn(readHead(QStringLiteral("/etc/machine-info"), 4096));
    return pretty.isEmpty() ? QSysInfo::machineHostName() : pretty;
}

} // namespace

qint64 memorySizeIn(const QByteArray &meminfo)
{
    const QByteArray value = fieldValue(meminfo, "MemTotal");
    const QByteArrayView digits = leadingNumber(value, false);
    if (digits.isEmpty() || !value.sliced(digits.size()).trimmed().startsWith("kB"))
        return 0;
    return digits.toByteArray().toLongLong() * 1024;
}

qint64 cpuFrequencyIn(const QByteArray &cpuinfo)
{
    const QByteArray value = fieldValue(cpuinfo, "cpu MHz");
    const QByteArrayView number = leadingNumber(value, true);
    return number.isEmpty() ? 0 : qint64(number.toByteArray().toDouble() * 1000000.0);
}

QString prettyHostNameIn(const QByteArray &info)
{
    QByteArrayView pretty;
    for (qsizetype at = 0; at < info.size();) {
        qsizetype end = info.indexOf('\n', at);
        if (end < 0)
            end = info.size();
        const QByteArrayView line = QByteArrayView(info.constData() + at, end - at).trimmed();
        if (line.startsWith("PRETTY_HOSTNAME=")) {
            pretty = line.sliced(16);
            if (pretty.startsWith('"'))
                pretty = pretty.sliced(1);
            if (const qsizetype quote = pretty.indexOf('"'); quote >= 0)
                pretty = pretty.first(quote);
            break;
        }
        at = end + 1;
    }
    return QString::fromUtf8(pretty).trimmed();
}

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
    info.insert(QStringLiteral("memorySize"), memorySizeIn(readHead(QStringLiteral("/proc/meminfo"), 8192)));
    info.insert(QStringLiteral("cpuFrequency"), cpuFrequencyIn(readHead(QStringLiteral("/proc/cpuinfo"), 65536)));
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
