#pragma once

#include <QJsonObject>
#include <QString>

namespace vx {

// MD5 of the text's UTF-8 bytes as 32 lower-case hex digits.
QString md5Hex(const QString &text);

// Map form: puts "timestamp" into body and answers the signature of the key-sorted body.
QString signRequest(QJsonObject &body);
// Query form: answers the suffix "?timestamp=...&sign=..." (or "&timestamp=...") for a
// percent-encoded path and query.
QString signRequest(const QString &pathAndQuery);

} // namespace vx
