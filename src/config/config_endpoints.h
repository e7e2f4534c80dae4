/*
 * Separates the configuration code from the API client: callers such as ConfigLoader hold the
 * abstract endpoints, and the implementation below passes each request to the client.
 */
#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class ApiClient;

// The backend's configuration and translation endpoints. Failures are thrown.
class ConfigEndpoints
{
public:
    virtual ~ConfigEndpoints() = default;
    // nullopt for fallBackToCache is distinct from false and is handed on as it is.
    virtual QCoro::Task<QJsonObject> fetchConfigurations(QString host, std::optional<bool> fallBackToCache,
                                                         QString state) = 0;
    virtual QCoro::Task<QVariantMap> fetchTranslations(QString lang) = 0;
};

// The endpoints of the API client.
class ApiConfigEndpoints : public ConfigEndpoints
{
public:
    explicit ApiConfigEndpoints(ApiClient &client) : m_client(client) {}
    QCoro::Task<QJsonObject> fetchConfigurations(QString host, std::optional<bool> fallBackToCache,
                                                 QString state) override;
    QCoro::Task<QVariantMap> fetchTranslations(QString lang) override;

private:
    // Not owned; it must outlive this object and its pending requests.
    ApiClient &m_client;
};

} // namespace vx
