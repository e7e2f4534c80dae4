#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRegularExpressionMatch>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

using QueryParams = QList<QPair<QString, QString>>;
// Answers "PROXY host:port" or "DIRECT" for a URL.
using ProxySelector = std::function<QString(const QUrl &)>;

struct DispatchOptions
{
    std::optional<QJsonObject> params;
    QString lang;                        // empty: the current language
    QString kind;                        // "post", "get", "1", the socket mode or a version
    bool commonParams = true;
    bool useGivenHost = false;
    QString host;
    bool sign = true;
    std::optional<std::chrono::milliseconds> timeout;
};

struct GetQueryOptions
{
    bool quiet = false;
    QString lang;
    QString host;
    int retries = 3;
    ProxySelector proxySelector;
    std::optional<std::chrono::milliseconds> timeout;
};

// The single client of the backend. Every call ends in a map holding "data" or "error";
// transport failures and bad statuses never raise.
class ApiClient : public QObject
{
    Q_OBJECT

public:
    explicit ApiClient(QObject *parent = nullptr);

    QCoro::Task<QVariantMap> dispatchApiRequest(QString path, DispatchOptions options = {});

    QCoro::Task<QVariantMap> postJson(QString path, bool commonParams, bool sign, bool useGivenHost,
                                      QString host, std::optional<QJsonObject> params, QString lang,
                                      std::optional<std::chrono::milliseconds> timeout);
    QCoro::Task<QVariantMap> getQuery(QString path, bool commonParams, bool sign, bool useGivenHost,
                                      GetQueryOptions options = {});
    QCoro::Task<QVariantMap> sendSocketRequest(QString path, bool commonParams, bool sign, bool useGivenHost,
                                               QString host, std::optional<QJsonObject> params, QString lang,
                                               std::optional<std::chrono::milliseconds> timeout);
};

// The registered client, or null while none is registered.
ApiClient *apiClient();

// The path for the mode (default: the current API mode); empty paths count as absent.
QString pickByHostKind(const QString &currentPath, const QString &legacyPath = {},
                       const QString &socketPath = {}, const QString &mode = {});

// "app", "version", "lang", "platform", "device", "channel" in this order.
QueryParams commonParameters(const QString &lang = {});
// Names from configuration "req_append_clipboard_data" ("|"-separated) that have a launch value.
QueryParams clipboardDataParams();

QString querySeparator(const QString &url);
QString joinQueryParams(const QueryParams &params);
QString joinQueryParams(const QJsonObject &params);
QString appendQueryParams(const QueryParams &params, const QString &separator);
// The text form of a parameter value in a query.
QString queryValueText(const QJsonValue &value);
// The name of the first parameter whose value cannot travel intact in a query ("&", "=", "#", "+").
std::optional<QString> firstUnsafeQueryParam(const QueryParams &params);

ProxySelector localProxySelector();

// Appends the elements of a list value to result; other values are ignored.
void collectListResult(QJsonArray &result, const QString &key, const QJsonValue &value);
// Replacement for a "\\uXXXX" match (group 1: the hex digits): the character, or "".
QString decodeUnicodeEscapes(const QRegularExpressionMatch &match);

// The whole-URL percent-encoding of a path with query.
QString encodeUrlPath(const QString &pathPart);

} // namespace vx
