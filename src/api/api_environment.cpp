#include "api/api_environment.h"

#include "core/build_settings.h"
#include "core/logging.h"


namespace vx {

QString requestLanguage(const LanguageSource &source)
{
    const QString lang = source.language();
    return lang.isEmpty() ? QStringLiteral("en") : lang;
}


QList<QSslCertificate> caCertificatesOfSetting(const QString &key)
{
    const QString file = BuildSettings::string(key);
    if (file.isEmpty())
        return {};
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(file);
    // Nothing more is trusted then, so connections that need it fail; the log says why.
    if (certificates.isEmpty())
        logMessage(QStringLiteral("build settings: no certificate in %1 (%2)").arg(file, key));
    return certificates;
}

QList<QSslCertificate> configuredExtraCaCertificates()
{
    return caCertificatesOfSetting(QStringLiteral("api_extra_ca_file"));
}

} // namespace vx
