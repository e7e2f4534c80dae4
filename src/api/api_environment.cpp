#include "api/api_environment.h"

#include "core/app_statics.h"

#include "core/build_settings.h"

#include <optional>

namespace vx {

namespace {
std::optional<QList<QSslCertificate>> &extraCas()
{
    static std::optional<QList<QSslCertificate>> cas;
    return cas;
}
} // namespace

QString apiCurrentLanguage()
{
    const QString lang = currentLanguage();
    return lang.isEmpty() ? QStringLiteral("en") : lang;
}


void setExtraCaCertificates(const QList<QSslCertificate> &certificates) { extraCas() = certificates; }

QList<QSslCertificate> extraCaCertificates()
{
    if (!extraCas()) {
        const QString file = BuildSettings::string(QStringLiteral("api_extra_ca_file"));
        extraCas() = file.isEmpty() ? QList<QSslCertificate>{} : QSslCertificate::fromPath(file);
    }
    return *extraCas();
}

} // namespace vx
