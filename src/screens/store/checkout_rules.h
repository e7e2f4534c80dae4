#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vx {

// A configured list of payment methods: lower case, split at "|", each trimmed, empty parts and
// repeats left out.
QStringList paymentMethodList(const QString &configured);

// The "link" of a payment or coupon request: the devices above the plan's own, as text.
QString extraDeviceText(qint64 devices, qint64 planLink);
// The devices a plan's price covers: its "link", and at least this one device (a plan that
// names none is bought for one).
qint64 includedDevices(qint64 planLink);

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
