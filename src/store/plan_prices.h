#pragma once

#include "api/plan.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vx {

// The numbers and texts a plan shows, all from integer cents: no amount passes through floating
// point, so 1990 cents always reads as 19.9.

inline constexpr auto kDefaultCurrency = "rmb";

// The price map's entry for the currency ("cny" reads as "rmb") in cents; none when the map has
// no such entry or it is no number.
std::optional<qint64> priceInCurrency(const std::optional<QJsonObject> &price,
                                      const QString &currency = QString::fromLatin1(kDefaultCurrency));
// The plan's price in the currency in cents; 0 when it has none.
qint64 planPriceCents(const Plan &plan, const QString &currency = QString::fromLatin1(kDefaultCurrency));
// Cents as money in the currency's short style: its symbol (the code itself when none is known)
// before the number, thousands grouped with commas, no trailing zeros after the point.
QString formatMoney(qint64 cents, const QString &currency = QString::fromLatin1(kDefaultCurrency));
// The plan's price text: the App Store's text when asked for in-app prices and the plan has one;
// otherwise amountCents (default: the plan's price) in the currency (default "rmb"). Empty for a
// negative amount: nothing sells at such a price, so the caller shows it as not available.
QString formatPlanPrice(const Plan &plan, bool inApp = false, std::optional<qint64> amountCents = std::nullopt,
                        const QString &currency = QString());
// The list price (before discount) in cents; none without a real (above zero) list price.
std::optional<qint64> originalPriceCents(const Plan &plan);
QString formatListPrice(const Plan &plan, bool inApp);
// Whether a struck-through list price shows: only a real list price that differs from a price
// that can be sold (not negative).
bool hasDiscount(const Plan &plan, bool inApp);
// The share of the list price taken off, rounded, kept within 0 to 100; 0 when the price is
// negative or the figures are too large to compute.
int percentOff(const Plan &plan);
// The remaining price in tenths of the full one: 25 off gives "7.5", 20 gives "8".
QString formatDiscountRate(int percentOff);
// Whole days of service (the App Store's subscription period with in-app prices).
qint64 planDays(const Plan &plan, bool inApp);
// The price per day; a plan shorter than a day shows its whole price.
QString formatUnitPrice(const Plan &plan, qint64 days);
bool isPlanRecommended(const Plan &plan);
// The price of devices on the plan, cut to whole cents: the plan's price covers its own link
// count of devices (a plan without one covers one device). None when the price is negative or
// the total does not fit: such a plan shows no total and cannot be bought.
std::optional<qint64> totalPriceCents(const Plan &plan, qint64 devices);
// The devices a plan's price covers: its "link", and at least this one device (a plan that
// names none is bought for one).
qint64 includedDevices(qint64 planLink);
// The most devices the plan may be bought for: the devices it covers plus the extra devices
// allowed; none when that does not fit, and the plan cannot be bought.
std::optional<qint64> maxDeviceCount(const Plan &plan, qint64 extraDevices);

} // namespace vx
