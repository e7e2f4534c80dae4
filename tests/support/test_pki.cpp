/*
 * Drives the openssl program to make a self-signed CA and leaf certificates signed by it, then
 * loads the results into Qt types. The CA must come first, because signing a leaf reads the CA's
 * .crt and .key from the same folder. Files are found by name alone, so a name used again in one
 * folder replaces the earlier pair.
 */
#include "support/test_pki.h"

#include "support/build_files.h"

#include <QFile>
#include <QProcess>

namespace vx::test {

namespace {

QString runOpenssl(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // Merged, so that readAll() below also returns stderr, where openssl writes its errors.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // If openssl cannot be started, waitForFinished() returns false and the error path below
    // reports it too.
    process.start(QStringLiteral("openssl"), arguments);
    // Test set-up only: the certificates must exist before any server starts.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
    return {};
}

// -nodes leaves the private key unencrypted, so neither signing nor readTestKey() needs a
// passphrase.
const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

QString makeTestCa(const QString &dir, const QString &name)
{
    return runOpenssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                               + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                             QStringLiteral("-out"), name + QStringLiteral(".crt"),
                                             QStringLiteral("-days"), QStringLiteral("2"),
                                             QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                                             QStringLiteral("-addext"),
                                             QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                             QStringLiteral("-addext"),
                                             QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

// Works in two steps: a signing request with a new key, then the CA's signature over it. The
// extensions are given at the second step, through a file.
QString makeTestLeaf(const QString &dir, const QString &name, const QString &subjectAltName, const QString &ca)
{
    QFile ext(dir + QLatin1Char('/') + name + QStringLiteral(".ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(ext.fileName());
    ext.write(QStringLiteral("subjectAltName=%1\nbasicConstraints=CA:FALSE\n"
                             "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
                  .arg(subjectAltName)
                  .toUtf8());
    // Closing flushes the text to disk before openssl, a separate process, reads it.
    ext.close();
    const QString commonName = subjectAltName.section(QLatin1Char(','), 0, 0).section(QLatin1Char(':'), 1);
    QString error = runOpenssl(dir, QStringList{QStringLiteral("req")} + ecKey
                                        + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                                      QStringLiteral("-out"), name + QStringLiteral(".csr"),
                                                      QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName});
    if (!error.isEmpty())
        return error;
    return runOpenssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                            name + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".crt"),
                            QStringLiteral("-CAkey"), ca + QStringLiteral(".key"),
                            QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                            name + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-extfile"), name + QStringLiteral(".ext")});
}

QSslCertificate readTestCertificate(const QString &dir, const QString &name)
{
    return QSslCertificate(fileBytes(dir + QLatin1Char('/') + name + QStringLiteral(".crt")), QSsl::Pem);
}

QSslKey readTestKey(const QString &dir, const QString &name)
{
    // The algorithm must match the one in ecKey, or the key loads as null.
    return QSslKey(fileBytes(dir + QLatin1Char('/') + name + QStringLiteral(".key")), QSsl::Ec, QSsl::Pem);
}

} // namespace vx::test
