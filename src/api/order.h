#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

#include "api/ordered_json.h"

namespace vx {

// One purchase or access record. Amounts are integer cents.
struct Order
{
    std::optional<QString> app;
    std::optional<QString> oid;
    std::optional<QString> pid;
    std::optional<QString> type = QString();
    std::optional<QString> state;      // lower case
    std::optional<QString> payNum;
    std::optional<QDateTime> payTime;
    qint64 time = 0;
    std::optional<QDateTime> end;
    qint64 secondsLeft = 0;            // whole seconds from reading until end, never below 0
    qint64 flow = 0;
    qint64 link = 0;
    QString name;                      // resolved in the reading language
    std::optional<QJsonObject> payAmount;
    qint64 rmb = 0;

    // "Order " + the text form of orderToJson.
    QString toString() const;
};

// Reads an order map; the name is resolved in lang and secondsLeft counted from now.
Order parseOrder(const QJsonObject &map, const QString &lang,
                 const QDateTime &now = QDateTime::currentDateTimeUtc());

// Keys in the fixed order app, oid, pid, name, type, state, payNum, payTime,
// payAmount, rmb, time, end, flow, link.
OrderedJson orderToJson(const Order &order);

} // namespace vx
