#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "api/ordered_json.h"

namespace vx {

// The App Store price of a plan, built by the store when a product is matched to the plan.
struct IapPrice
{
    QString id;
    QString title;
    QString priceText;
    QString priceMap;  // text form of the prices in cents by currency: {"rmb": 3000, "usd": 499}
    bool isSubscription = false;
    std::optional<int> periodCount;
    std::optional<QString> periodUnit;
};

// One purchasable plan as the plans endpoint delivers it. Prices are integer cents.
struct Plan
{
    std::optional<QString> id;
    std::optional<QString> pid;
    std::optional<QString> type = QString();
    std::optional<QString> method = QString();
    std::optional<QString> rawName = QString();  // plain text, or JSON text of names by language
    double weight = 100.0;
    std::optional<QJsonObject> price;
    qint64 rmb = 0;
    qint64 rmbDisplay = 0;
    qint64 time = 0;
    qint64 timeDisplay = 0;
    bool showDiscountRate = false;
    bool showUnitPrice = false;
    bool popular = false;
    bool recommended = false;
    qint64 bonusTime = 0;
    qint64 flow = 0;
    qint64 link = 0;
    std::optional<QString> desc;
    QStringList productIds;  // App Store builds only
    std::optional<IapPrice> iapPrice;  // set by the store once a product is matched

    // The display name in the language: a plain name as it is, else the language's
    // entry of the JSON names, else "cn", else "".
    QString name(const QString &lang) const;
    // "Plan " + the text form of planToJson.
    QString toString() const;
};

Plan parsePlan(const QJsonObject &map);

// Keys in the fixed order id, pid, name, weight, price, method, rmb, rmb_display,
// time_display, show_discount_rate, show_unit_price, popular, recommended, time,
// bonusTime, flow, link, desc.
OrderedJson planToJson(const Plan &plan);

} // namespace vx
