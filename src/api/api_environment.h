#pragma once

#include "core/translation.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace vx {

// The language requests are made in: the source's, "en" while it has none.
QString requestLanguage(const LanguageSource &source);

// The certificate authorities of the PEM file the build setting names; none when it names no file.
QList<QSslCertificate> caCertificatesOfSetting(const QString &key);

// The certificate authorities of the PEM file the build setting "api_extra_ca_file" names, for
// the API client to trust besides the system's; none when it names no file. Checks stay on.
QList<QSslCertificate> configuredExtraCaCertificates();

} // namespace vx
