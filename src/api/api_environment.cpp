#include "api/api_environment.h"

#include "core/time_text.h"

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

ApiEnvironment &apiEnvironment()
{
    static ApiEnvironment environment;
    return environment;
}

QString apiCurrentLanguage()
{
    const auto &f = apiEnvironment().currentLanguage;
    const QString lang = f ? f() : QString();
    return lang.isEmpty() ? QStringLiteral("en") : lang;
}

QString apiDeviceId()
{
    const auto &f = apiEnvironment().deviceId;
    return f ? f() : QString();
}

qint64 apiNowMs()
{
    return currentTime().toMSecsSinceEpoch();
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
