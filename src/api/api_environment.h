#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace vx {

// Values and services the API client reads from other modules (language, device
// id, telemetry, configuration refresh); installServiceHooks (app/service_wiring.h)
// connects them at start-up and tests plug in their own. Also the extra trusted
// certificates that tests replace.
struct ApiEnvironment
{
    std::function<QString()> currentLanguage;          // default "en"
    std::function<QString()> deviceId;                 // default ""
    std::function<void(const QVariantMap &)> telemetry; // default: dropped
    std::function<bool(const QString &kind)> telemetrySwitch; // default: on
    std::function<void()> refreshConfigWithStamps;     // default: nothing
};

ApiEnvironment &apiEnvironment();

QString apiCurrentLanguage();
QString apiDeviceId();
// Milliseconds since the epoch from the process clock (see core/time_text.h).
qint64 apiNowMs();

// Certificate authorities trusted besides the system's (the build setting
// "api_extra_ca_file" names a PEM file; tests add their own). Checks stay on.
void setExtraCaCertificates(const QList<QSslCertificate> &certificates);
QList<QSslCertificate> extraCaCertificates();

} // namespace vx
