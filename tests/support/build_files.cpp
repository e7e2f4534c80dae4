#include "support/build_files.h"

#include "app/app_main.h"
#include "core/app_statics.h"
#include "core/build_settings.h"
#include "core/service_locator.h"
#include "platform/analytics_sink.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vx::test {

QString builtFile(const char *relative)
{
    // VX_BINARY_DIR must be a string literal, since it is joined to the slash at compile time.
    return QStringLiteral(VX_BINARY_DIR "/") + QLatin1String(relative);
}

QString clientProgram()
{
    return builtFile("src/velmorix");
}

QString profileSeedProgram()
{
    return builtFile("tools/profile_seed/profile_seed");
}

bool pointSettingsAtStandin(QProcessEnvironment &environment, const QString &path, const QString &standinUrl,
                            bool ipServices)
{
    QJsonObject settings{{QStringLiteral("hub_builtin_hosts"), QJsonArray()},
                         {QStringLiteral("hub_channel_hosts"), QJsonObject()},
                         {QStringLiteral("hub_builtin_needles"), QJsonArray()}};
    if (ipServices) {
        for (const char *key : {"ip_details_url", "ip_echo_url", "ip_country_url"})
            settings.insert(QLatin1String(key), standinUrl);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(settings).toJson()) < 0)
        return false;
    // Set only after the write, so an answer of false leaves the caller's environment as it was.
    environment.insert(QStringLiteral("VELMORIX_SETTINGS_FILE"), path);
    return true;
}

void prepareInProcessClient(const QString &analyticsFile)
{
    // These variables come first so that they are in place when prepareApplication runs.
    qputenv("VELMORIX_SECURE_BACKEND", "file");
    qputenv("VELMORIX_TUNNEL", "simulated");
    qputenv("VELMORIX_ANALYTICS_FILE", QFile::encodeName(analyticsFile));
    prepareApplication();
}

void askOnlyStandin(const QString &standinUrl)
{
    BuildSettings::overrideValue("hub_builtin_hosts", QJsonArray());
    BuildSettings::overrideValue("hub_channel_hosts", QJsonObject());
    BuildSettings::overrideValue("hub_builtin_needles", QJsonArray());
    for (const char *key : {"ip_details_url", "ip_echo_url", "ip_country_url"})
        BuildSettings::overrideValue(QString::fromLatin1(key), standinUrl);
}

QString freshRootProcess(const QString &folder)
{
    // Counts over the whole process, not per folder: the first call names sink1.jsonl and the
    // second sink2.jsonl, even in another folder.
    static int roots = 0;
    const QString sink = QDir(folder).filePath(QStringLiteral("sink%1.jsonl").arg(++roots));
    ServiceLocator::instance().reset();
    resetAppStatics();
    qputenv(analyticsSinkVariable, QFile::encodeName(sink));
    return sink;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace vx::test
