#pragma once

#include "core/translation.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

inline constexpr auto kEventPaymentLink = "payment_link";
inline constexpr auto kEventLaunchUrlPaymentLink = "launch_url_payment_link";

class EventLog;
class PayLinkOpener;
class StoreNotices;

// What following a pay answer needs: where the address opens, the events, the failure popup,
// and whether the payment page exists and the asking page is still shown.
struct PayAnswerPorts
{
    PayLinkOpener &links;
    EventLog &events;
    StoreNotices &notices;
    const Translator &texts;
    bool paymentPage = false;
    std::function<bool()> pageShown;
};

// Follows a pay answer as both checkouts do: the pay address is opened in the browser, or kept
// for the payment page's QR code. The payment page's arguments ("payment", "qrcode"); none when
// the answer leads nowhere (the failure popup then says why, while the page is shown).
QCoro::Task<std::optional<QVariantMap>> followPayAnswer(QJsonObject answer, QString method, PayAnswerPorts ports);

} // namespace vx
