#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "api/ordered_json.h"
#include "core/time_text.h"

namespace vx {

// MD5 of the text's UTF-8 bytes as 32 lower-case hex digits.
QString md5Hex(const QString &text);

// Map form: puts "timestamp" (the clock's now, in ms) into body and answers the signature of
// the key-sorted compact JSON followed by the salt.
QString signRequest(QJsonObject &body, const ClockSource &clock);
// The same for a body that keeps its entries' order: "timestamp" joins at the end (or keeps
// its place); the signature is the same as for the sorted map.
QString signRequest(OrderedJson &body, const ClockSource &clock);
// Query form: answers the suffix "?timestamp=...&sign=..." (or "&timestamp=...") for a
// percent-encoded path and query.
QString signRequest(const QString &pathAndQuery, const ClockSource &clock);

// The same with an explicit time, for callers that stamp several things at once.
QString signRequestAt(QJsonObject &body, qint64 timestampMs);
QString signRequestAt(OrderedJson &body, qint64 timestampMs);
QString signRequestAt(const QString &pathAndQuery, qint64 timestampMs);

// The shared values, from the build settings "api_sign_salt" and "api_query_sign_table"
// (eleven characters replacing "&", then "0" to "9").
QByteArray signingSalt();
QByteArray querySignTable();

} // namespace vx
