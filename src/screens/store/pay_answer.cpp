/*
 * Takes the server's answer to a pay request and either opens its address in the browser or leaves
 * it for a QR code, then returns the arguments for the payment page. An answer without an address
 * ends first. The browser way has two more exits with a popup, for an address that may not be
 * opened and for one that fails to open. Events receive the shortened address, while the returned
 * map carries the whole answer.
 */
#include "screens/store/pay_answer.h"

#include "platform/event_log.h"
#include "screens/store/checkout_rules.h"
#include "screens/shared/plan_cards.h"
#include "screens/shared/store_ports.h"

namespace vx {

QCoro::Task<std::optional<QVariantMap>> followPayAnswer(QJsonObject answer, QString method, PayAnswerPorts ports)
{
    const QString payUrl = answer.value(QLatin1String("payurl")).toVariant().toString();
    if (payUrl.isEmpty()) {
        ports.notices.showFailure(QStringLiteral("checkout_failed"), translated(ports.texts, trKey("payment_link_missing")));
        co_return std::nullopt;
    }
    // A method named by the answer wins over the one the user chose; the answer is this
    // coroutine's own copy, so the caller's stays as it was.
    if (!answer.contains(QLatin1String("method")))
        answer.insert(QStringLiteral("method"), method);
    const bool qrcode = isQrPayment(answer);
    const QString urlForEvents = payUrlForAnalytics(payUrl);
    // Without the payment page a QR code has nowhere to show: the browser takes the address.
    if (qrcode && ports.paymentPage) {
        ports.events.logEvent(QString::fromLatin1(kEventPaymentLink), {{QStringLiteral("url"), urlForEvents}});
    } else {
        const std::optional<QUrl> url = openablePayUrl(payUrl);
        if (!url) {
            ports.notices.showFailure(QStringLiteral("checkout_failed"), translated(ports.texts, trKey("payment_link_invalid")));
            co_return std::nullopt;
        }
        ports.events.logEvent(QString::fromLatin1(kEventLaunchUrlPaymentLink), {{QStringLiteral("url"), urlForEvents}});
        PayLinkOpener &links = ports.links;
        const bool opened = co_await links.openPayLink(*url);
        // Checked before the result, so that a page left during the wait gets neither a popup nor
        // a follow-up page, even if the address did open.
        if (!ports.pageShown())
            co_return std::nullopt;
        if (!opened) {
            ports.notices.showFailure(QStringLiteral("checkout_failed"), translated(ports.texts, trKey("payment_link_open_failed")));
            co_return std::nullopt;
        }
    }
    // The flag keeps what the answer asked for: it can be true here although the browser took the
    // address.
    co_return QVariantMap{{QStringLiteral("payment"), answer.toVariantMap()}, {QStringLiteral("qrcode"), qrcode}};
}

} // namespace vx
