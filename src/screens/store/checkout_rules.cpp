/*
 * Turns configured text, device counts and server answers into the decisions, texts and addresses
 * a checkout works with. The functions share no state and need no call order. choosePaymentMethod
 * passes both configured texts through paymentMethodList, so case or spacing cannot keep a
 * recommended method from matching an offered one. A pay address is read in two ways: shortened
 * for events, or checked strictly before it is opened.
 */
#include "screens/store/checkout_rules.h"

#include "api/money.h"
#include "api/plan.h"
#include "platform/event_log.h"
#include "screens/shared/store_ports.h"
#include "store/plan_prices.h"

#include <QJsonArray>

#include <algorithm>

namespace vx {

QStringList paymentMethodList(const QString &configured)
{
    QStringList methods;
    for (const QString &part : configured.toLower().split(QLatin1Char('|'))) {
        const QString method = part.trimmed();
        if (!method.isEmpty() && !methods.contains(method))
            methods.append(method);
    }
    return methods;
}

QString extraDeviceText(qint64 devices, qint64 planLink)
{
    // Never negative: 5 devices on a plan with 3 give "2", while 2 devices on that plan give "0".
    return devices > planLink ? QString::number(devices - planLink) : QStringLiteral("0");
}

qint64 configuredMaxExtraDevices(const QString &configured)
{
    // The default stands in for unreadable text and not for a negative number: a parsed -3 becomes
    // 0, not 20.
    return std::max<qint64>(0, wholeNumberFromText(configured).value_or(kDefaultMaxExtraDevices));
}

bool canAddDevice(const Plan &plan, qint64 devices, qint64 maxExtraDevices)
{
    const std::optional<qint64> most = maxDeviceCount(plan, maxExtraDevices);
    // Strictly below the bound, as this asks about one more device: with a bound of 8, 7 devices
    // may grow and 8 may not.
    return most && devices < *most;
}

bool canRemoveDevice(const Plan &plan, qint64 devices)
{
    return devices > includedDevices(plan.link);
}

QCoro::Task<std::optional<QString>> choosePaymentMethod(PaymentMethodPicker &picker, EventLog &events,
                                                        PaymentMethodTexts configured, std::function<bool()> pageAlive)
{
    const QStringList methods = paymentMethodList(configured.methods);
    const QStringList recommended = paymentMethodList(configured.recommended);
    const std::optional<QString> method = co_await picker.choosePaymentMethod(methods, recommended);
    // The dialog can outlast the page that asked, so the page is checked after the wait and before
    // anything is logged.
    if (!method || !pageAlive())
        co_return std::nullopt;
    events.logEvent(QString::fromLatin1(kEventPaymentSelected), {});
    co_return method;
}

bool isQrPayment(const QJsonObject &answer)
{
    // Going through a variant lets a missing or non-text "mode" compare as plain text; a missing
    // one is empty and so no QR code.
    return answer.value(QLatin1String("mode")).toVariant().toString().toLower() == QLatin1String("qrcode");
}

QString payUrlForAnalytics(const QString &payUrl)
{
    const QUrl url(payUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return payUrl.left(20);
    QString text = url.scheme() + QStringLiteral("://") + url.host();
    // 0 stands for an address without a port. Port 8443 is kept in the text, while 443 and 80 are
    // dropped whatever the scheme.
    const int port = url.port(0);
    if (port != 443 && port != 80 && port != 0)
        text += QLatin1Char(':') + QString::number(port);
    return text;
}

std::optional<QUrl> openablePayUrl(const QString &payUrl)
{
    const QUrl url(payUrl, QUrl::StrictMode);
    // QUrl keeps the scheme in lower case, so an address written with "HTTPS" passes this
    // comparison too.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool couponsAccepted(const QJsonObject &answer)
{
    const QJsonValue invalid = answer.value(QLatin1String("invalid_coupons"));
    if (invalid.isUndefined() || invalid.isNull())
        return true;
    // A value of another type, such as a text or an object, counts as not accepted.
    return invalid.isArray() && invalid.toArray().isEmpty();
}

} // namespace vx
