#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <typeindex>

#include <qcoro/qcorotask.h>

#include "core/logging.h"
#include "platform/analytics_service.h"

namespace vx {

class CountrySettings;
class DeviceIdentity;
class TunnelStatus;

// The package information: the build's identity as the platform reports it.
struct PackageInfo
{
    QString appName;
    QString packageName; // the bundle identifier
    QString version;
    QString buildNumber;
};

QCoro::Task<std::shared_ptr<PackageInfo>> queryPackageInfo();

// The application-support directory, read once per process; empty when the platform cannot give it.
QString supportDirectory();

// Sets up the loggers and registers every long-lived service in the service
// locator, in a fixed order with trace lines; completes when all are ready.
// Callable again in the same process: keeps the loggers and the preference
// store, replaces the other registrations. logFileName lets another entry
// point keep its own log file instead of truncating the client's.
QCoro::Task<> registerServices(QString logFileName = QString::fromLatin1(defaultLogFileName));

// Waits until the type is ready, then writes "ir " followed by the tag.
QCoro::Task<> awaitServiceReady(QString tag, std::type_index type);

// The services below the models that the root builds once and owns, until
// AppServices takes them over. Built by the first registerServices.
DeviceIdentity &deviceIdentity();
CountrySettings &countrySettings();
// The tunnel as API calls see it: the registered controller, when there is one.
TunnelStatus &registeredTunnel();

// Device identity, set by collectDeviceInfo.
QString deviceId();
QString deviceName();
QString deviceBrand();
QString deviceModelId();
QString deviceModel();
QString systemGuid();
QVariantMap deviceInfoData();

// Works out the device identity and sends the device and app information as
// analytics default parameters; starts the in-app purchase query without waiting.
QCoro::Task<> collectDeviceInfo();

} // namespace vx
