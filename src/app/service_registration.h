#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <typeindex>

#include <qcoro/qcorotask.h>

#include "core/logging.h"
#include "platform/analytics_backend.h"

namespace vx {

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

// Device identity, set by collectDeviceInfo.
QString deviceId();
QString deviceName();
QString deviceBrand();
QString deviceModelId();
QString deviceModel();
QString systemGuid();
QVariantMap deviceInfoData();

// Where collectDeviceInfo learns the candidate API hosts and the country
// settings; the composition root connects them to HostState and LocaleModel.
// Defaults: no hosts, no country.
void setCandidateHostsLookup(std::function<QStringList()> lookup);
struct CountrySettings
{
    QString detected;
    QString manual;
};
void setCountrySettingsLookup(std::function<CountrySettings()> lookup);

// Works out the device identity and sends the device and app information as
// analytics default parameters; starts the in-app purchase query without waiting.
QCoro::Task<> collectDeviceInfo();

// The analytics backend options of the current (or given) bundle identifier,
// the "com.velmorix.mac" row for one outside the table.
AnalyticsBackendOptions firebaseOptionsForBundle();
AnalyticsBackendOptions firebaseOptionsForBundle(const QString &bundle);
// Initialises the analytics backend the first time; a failure propagates and a later call tries again.
QCoro::Task<> initFirebaseOnce();

} // namespace vx
