// HTTP answers of the backend: the first line holds the status and the Content-Type
// ("200 application/json; charset=utf-8"), the rest is the body.
#include "harness.h"
#include "core/remote_config.h"

#include "api/api_answers.h"
#include "api/host_state.h"
#include "platform/analytics_backend.h"
#include "platform/analytics_service.h"
#include "core/locale_model.h"
#include "core/telemetry.h"

#include <QUrl>

using namespace vx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray head = lineEnd < 0 ? input : input.left(lineEnd);
    HttpAnswer answer;
    const qsizetype space = head.indexOf(' ');
    answer.status = head.left(space < 0 ? head.size() : space).left(3).toInt();
    if (space >= 0)
        answer.headers.append({"Content-Type", head.mid(space + 1)});
    answer.body = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);

    static const QUrl url(QStringLiteral("https://127.0.0.1:8443/api/v3/user/info?token=t&lang=en"));
    static const HostState hosts;
    // Not started: failures are only mapped, not reported.
    static AnalyticsBackend backend;
    static AnalyticsService analytics(backend);
    static Telemetry telemetry;
    static const LocaleModel texts{QLocale(QLocale::English), std::make_shared<RemoteConfig>()};
    const QVariantMap result = decodeHttpResponse(texts, hosts, analytics, telemetry, QString(), QDateTime::currentDateTimeUtc(), answer,
                                                  QString(), true, true, url);
    // An answer that has "data" is passed on whole, so it may carry an "error" as well.
    if (!result.contains(QStringLiteral("data")) && !result.contains(QStringLiteral("error")))
        fuzz::fail(QStringLiteral("an answer is neither data nor error"));
    return 0;
}
