#pragma once

#include "api/plan.h"
#include "core/translation.h"

#include <QVariantMap>

#include <optional>

namespace vx {

// What one plan card shows, every text ready: "id", "vip", "selected", "title", "priceText",
// "listPriceText" (struck through; "" when no discount shows), "discountText", "unitPriceText",
// "durationText", "displayDaysText" (struck through), "bonusText", "devicesText", "dataText" and
// "badgeText" (the ribbon); an empty text is not shown.
QVariantMap planCardMap(const Plan &plan, const Translator &texts, bool vip, bool selected);
// The text of a translation key with its {{name}} values filled.
QString translated(const Translator &texts, const char *key, const QVariantMap &params = {});

// A money text, or the "not available" text for an amount that cannot be shown (an empty text, or
// none: a negative price or a total that does not fit).
QString moneyOrUnavailable(const Translator &texts, const QString &money);
QString moneyOrUnavailable(const Translator &texts, std::optional<qint64> cents);

// The devices line of a plan or an order: "plan_device" for one, else "plan_device_plural".
QString planDevicesText(const Translator &texts, qint64 link);

} // namespace vx
