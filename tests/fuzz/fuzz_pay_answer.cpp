// The backend's answer to a payment: followed as both checkouts follow it, with and without the
// payment page, then read back as the payment page's arguments.
#include "harness.h"

#include "platform/event_log.h"
#include "screens/store/checkout_rules.h"
#include "screens/store/pay_answer.h"
#include "screens/shared/store_ports.h"
#include "ui/route_pages.h"
#include "ui/route_table.h"

#include <QJsonDocument>
#include <QUrl>

#include <qcoro/qcorotask.h>

using namespace vx;

namespace {

// Records what would open; every address opens.
class Opener final : public PayLinkOpener
{
public:
    QList<QUrl> opened;
    QCoro::Task<bool> openPayLink(QUrl url) override
    {
        opened << url;
        co_return true;
    }
};

class Events final : public EventLog
{
public:
    QList<QVariantMap> logged;
    void logEvent(const QString &, const QVariantMap &parameters) override { logged << parameters; }
};

class Notices final : public StoreNotices
{
public:
    int showBusy() override { return 1; }
    void closeBusy(int) override {}
    void showFailure(const QString &, const QString &) override {}
    void showSuccess(const QString &) override {}
    QCoro::Task<bool> confirm(QString, QString) override { co_return false; }
    QCoro::Task<bool> showShopNotice(QString, bool) override { co_return false; }
    void promptAccountRequired() override {}
    void showPageTour(const QString &) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonObject answer = QJsonDocument::fromJson(fuzz::bytesOf(data, size)).object();
    static const fuzz::KeyTexts texts;
    for (const bool paymentPage : {true, false}) {
        Opener links;
        Events events;
        Notices notices;
        PayAnswerPorts ports{links, events, notices, texts, paymentPage, [] { return true; }};
        const std::optional<QVariantMap> args = QCoro::waitFor(followPayAnswer(answer, QStringLiteral("alipay"), ports));
        for (const QUrl &url : links.opened) {
            if (url.scheme() != QLatin1String("https") || url.host().isEmpty())
                fuzz::fail(QStringLiteral("a pay answer opens ") + url.toString());
        }
        // Analytics see the scheme, host and port of a pay address, never its path or query.
        const QUrl payUrl(answer.value(QLatin1String("payurl")).toVariant().toString(), QUrl::StrictMode);
        if (payUrl.isValid() && !payUrl.scheme().isEmpty() && !payUrl.host().isEmpty()) {
            for (const QVariantMap &parameters : events.logged) {
                const QUrl logged(parameters.value(QStringLiteral("url")).toString());
                if (logged.hasQuery() || !logged.path().isEmpty() || logged.hasFragment())
                    fuzz::fail(QStringLiteral("analytics see the path or query of ") + payUrl.toString());
            }
        }
        if (!args)
            continue;
        // The client's own navigation to the payment page: its arguments read whole.
        RouteInput input{*args, true, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)};
        const QVariantMap page = paymentPendingArguments(input);
        if (!paymentPage && links.opened.isEmpty())
            fuzz::fail(QStringLiteral("a browser payment goes on without opening its address"));
        (void)page;
    }
    (void)payUrlForAnalytics(answer.value(QLatin1String("payurl")).toString());
    (void)couponsAccepted(answer);
    return 0;
}
