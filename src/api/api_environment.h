#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace vx {

// Values and services the API client reads from modules that feed them in at start-up
// (language, device id, telemetry, configuration refresh), plus the
// clock and the extra trusted certificates that tests replace.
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
