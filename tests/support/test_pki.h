#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace vx::test {

// Test certificates made with the openssl command line in a folder: "<name>.crt" and
// "<name>.key" (EC P-256, valid two days). Each returns an error text, empty on success.
QString makeTestCa(const QString &dir, const QString &name);
// subjectAltName as openssl writes it, e.g. "IP:127.0.0.1,DNS:localhost".
QString makeTestLeaf(const QString &dir, const QString &name, const QString &subjectAltName, const QString &ca);

QSslCertificate readTestCertificate(const QString &dir, const QString &name);
QSslKey readTestKey(const QString &dir, const QString &name);

} // namespace vx::test
