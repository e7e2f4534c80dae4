#include "api/api_environment.h"

#include "core/build_settings.h"


namespace vx {

QString requestLanguage(const LanguageSource &source)
{
    const QString lang = source.language();
    return lang.isEmpty() ? QStringLiteral("en") : lang;
}


QList<QSslCertificate> configuredExtraCaCertificates()
{
    const QString file = BuildSettings::string(QStringLiteral("api_extra_ca_file"));
    return file.isEmpty() ? QList<QSslCertificate>{} : QSslCertificate::fromPath(file);
}

} // namespace vx
