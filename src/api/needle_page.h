#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class ApiClient;

// The words around each encrypted host list on a needle page.
inline constexpr const char *kNeedleStartMarker = "dnVxbmVlZGxl";
inline constexpr const char *kNeedleEndMarker = "L3Z1cW5lZWRsZQ";

// The text content of an HTML fragment: comments and tags dropped, character references decoded.
QString htmlToText(const QString &html);
// Each backslash-"u"-four-hex-digits escape replaced by its character.
QString replaceUnicodeEscapes(const QString &text);

// The hosts of every block of a page, first-seen order, no repeats and no empty pieces
// (a block that does not decrypt gives none).
QStringList extractNeedleHosts(const QString &pageText);

// The hosts of a page, or ApiException when the page could not be fetched.
QCoro::Task<QStringList> fetchNeedleHosts(ApiClient &client, QString pageUrl,
                                          std::optional<std::chrono::milliseconds> timeout);
// The same, empty on any failure.
QCoro::Task<QStringList> tryFetchNeedleHosts(ApiClient &client, QString pageUrl,
                                             std::optional<std::chrono::milliseconds> timeout = std::nullopt);

} // namespace vx
