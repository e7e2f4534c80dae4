#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

struct Plan;
class EventLog;
class PaymentMethodPicker;

inline constexpr auto kEventPaymentSelected = "payment_selected";
inline constexpr qint64 kDefaultMaxExtraDevices = 20;

// A configured list of payment methods: lower case, split at "|", each trimmed, empty parts and
// repeats left out.
QStringList paymentMethodList(const QString &configured);

// The "link" of a payment or coupon request: the devices above the plan's own, as text.
QString extraDeviceText(qint64 devices, qint64 planLink);

// The devices a checkout may add above a plan's own: the configured text (kConfigMaxExtraDevices) as
// a whole number, never below 0; kDefaultMaxExtraDevices when absent or no whole number.
qint64 configuredMaxExtraDevices(const QString &configured);
// A checkout's device count stays between the devices the plan covers and those plus the extra
// devices allowed; a plan whose bound does not fit takes no more devices.
bool canAddDevice(const Plan &plan, qint64 devices, qint64 maxExtraDevices);
bool canRemoveDevice(const Plan &plan, qint64 devices);

// The configured payment methods as the checkout offers them: the configuration's text of a key.
struct PaymentMethodTexts
{
    QString methods;      // kConfigPaymentMethods
    QString recommended;  // kConfigRecommendedPaymentMethods
};
// The payment method dialog over the configured methods, the recommended ones marked. A choice
// made while the asking page is still there (pageAlive) is logged as kEventPaymentSelected and
// returned; none otherwise.
QCoro::Task<std::optional<QString>> choosePaymentMethod(PaymentMethodPicker &picker, EventLog &events,
                                                        PaymentMethodTexts configured, std::function<bool()> pageAlive);

// Whether a pay answer asks for a QR code ("mode" "qrcode" in any case).
bool isQrPayment(const QJsonObject &answer);

// The pay address of an answer as analytics may see it: scheme, host and any port that is no
// default one, never the path or query; the first 20 characters of an address that is none.
QString payUrlForAnalytics(const QString &payUrl);

// The pay address the browser may open: an https address with a host; none for anything else.
std::optional<QUrl> openablePayUrl(const QString &payUrl);

// Whether a coupon answer accepted every code: its "invalid_coupons" is absent, null or empty.
bool couponsAccepted(const QJsonObject &answer);

} // namespace vx
