/*
 * Forwards both requests to the API client and passes its answers and exceptions on unchanged.
 */
#include "config/config_endpoints.h"

#include "api/api_client.h"

namespace vx {

QCoro::Task<QJsonObject> ApiConfigEndpoints::fetchConfigurations(QString host, std::optional<bool> fallBackToCache,
                                                                  QString state)
{
    co_return co_await m_client.fetchConfigurations(host, fallBackToCache, state);
}

// lang stays in the coroutine frame until the client has answered.
QCoro::Task<QVariantMap> ApiConfigEndpoints::fetchTranslations(QString lang)
{
    co_return co_await m_client.fetchTranslations(lang);
}

} // namespace vx
