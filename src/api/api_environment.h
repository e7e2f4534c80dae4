#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace vx {

// The language requests are made in: the current one, "en" while none is set.
QString apiCurrentLanguage();
// Milliseconds since the epoch from the process clock (see core/time_text.h).
qint64 apiNowMs();

// Certificate authorities trusted besides the system's (the build setting
// "api_extra_ca_file" names a PEM file; tests add their own). Checks stay on.
void setExtraCaCertificates(const QList<QSslCertificate> &certificates);
QList<QSslCertificate> extraCaCertificates();

} // namespace vx
