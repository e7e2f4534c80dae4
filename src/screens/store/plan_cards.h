#pragma once

#include "api/plan.h"
#include "core/translation.h"

#include <QVariantMap>

namespace vx {

// What one plan card shows, every text ready: "id", "vip", "selected", "title", "priceText",
// "listPriceText" (struck through; "" when no discount shows), "discountText", "unitPriceText",
// "durationText", "displayDaysText" (struck through), "bonusText", "devicesText", "dataText" and
// "badgeText" (the ribbon); an empty text is not shown.
QVariantMap planCardMap(const Plan &plan, const Translator &texts, bool vip, bool selected);
// The text of a translation key with its {{name}} values filled.
QString translated(const Translator &texts, const char *key, const QVariantMap &params = {});

// The devices line of a plan or an order: "plan_device" for one, else "plan_device_plural".
QString planDevicesText(const Translator &texts, qint64 link);

} // namespace vx
