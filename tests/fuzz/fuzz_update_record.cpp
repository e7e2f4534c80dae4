// The update record of the configuration answer ("app_update"): applied as the configuration
// applies it, then decided on for each update mode, with the installer's announced integrity.
#include "harness.h"

#include "core/app_statics.h"
#include "core/remote_config.h"
#include "desktop/update_check.h"

#include <QJsonDocument>

using namespace vx;

// Puts the input into a configuration answer as its update record, applies it, and takes the
// resulting update information through every pairing of two languages and three modes. Each
// decision has to agree with itself, and the installer's integrity is read from the same
// information afterwards.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Input that is no JSON object gives an empty object here, so the checks below run for an
    // empty record too.
    const QJsonObject record = QJsonDocument::fromJson(fuzz::bytesOf(data, size)).object();
    RemoteConfig config;
    config.apply(QJsonObject{{QStringLiteral("app_update"), record}}, QStringLiteral("en"));

    UpdateFacts facts;
    facts.appVersion = QStringLiteral("2.5.0");
    facts.updateInfo = config.updateInfo();
    for (const char *language : {"en", "zh_hans"}) {
        for (const char *mode : {"check", "force", "none"}) {
            // The same facts serve all six rounds; only language and mode are replaced.
            facts.language = QString::fromLatin1(language);
            facts.updateAllChannel = QString::fromLatin1(mode);
            const UpdateDecision decision = decideUpdate(facts);
            if (decision.forced && !decision.offer)
                fuzz::fail(QStringLiteral("an update is forced that is not offered"));
            if (decision.offer && !isVersionOlder(decision.version, facts.appVersion))
                fuzz::fail(QStringLiteral("an update is offered that is not newer"));
            if (!decision.offer && !decision.link.isEmpty())
                fuzz::fail(QStringLiteral("an update not offered has a link"));
        }
    }
    const InstallerIntegrity integrity = announcedIntegrity(facts.updateInfo);
    // An absent size is allowed, so presence is tested before the value is read.
    if (integrity.size && *integrity.size < 0)
        fuzz::fail(QStringLiteral("an installer size below zero is announced"));
    // SHA-256 has 32 bytes, hence 64 hex digits; an empty text means no checksum was announced.
    if (!integrity.sha256Hex.isEmpty() && integrity.sha256Hex.size() != 64)
        fuzz::fail(QStringLiteral("a checksum that is no SHA-256 is announced"));
    return 0;
}
