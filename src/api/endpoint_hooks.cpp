/*
 * Connects the configuration and translation loaders to the API client by way of two small
 * coroutines. They look the client up on each call, so installing the hooks stores no client
 * pointer.
 */
#include "api/endpoint_hooks.h"

#include "api/api_client.h"
#include "core/config_fanout.h"

#include <stdexcept>

namespace vx {

namespace {

ApiClient &registeredClient()
{
    ApiClient *client = apiClient();
    // This check runs inside the coroutine, so a missing client surfaces when the loader awaits
    // the task.
    if (!client)
        throw std::runtime_error("API client not registered");
    return *client;
}

QCoro::Task<QJsonObject> fetchConfigurationsOfClient(QString host, std::optional<bool> fallBackToCache, QString state)
{
    co_return co_await registeredClient().fetchConfigurations(host, fallBackToCache, state);
}

QCoro::Task<QVariantMap> fetchTranslationsOfClient(QString lang)
{
    co_return co_await registeredClient().fetchTranslations(lang);
}

} // namespace

void installEndpointHooks()
{
    configFanout().fetchConfigurations = &fetchConfigurationsOfClient;
    configFanout().fetchTranslations = &fetchTranslationsOfClient;
}

} // namespace vx
