#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace vx {

// The language requests are made in: the current one, "en" while none is set.
QString apiCurrentLanguage();

// Certificate authorities trusted besides the system's (the build setting
// "api_extra_ca_file" names a PEM file; tests add their own). Checks stay on.
void setExtraCaCertificates(const QList<QSslCertificate> &certificates);
QList<QSslCertificate> extraCaCertificates();

} // namespace vx
