#include "api/api_client.h"

#include <stdexcept>

namespace vx {

QCoro::Task<QJsonObject> ApiClient::fetchConfigurations(QString, std::optional<bool>, QString)
{
    throw std::logic_error("fetchConfigurations: not built yet");
    co_return {};
}

QCoro::Task<QVariantMap> ApiClient::fetchTranslations(QString)
{
    throw std::logic_error("fetchTranslations: not built yet");
    co_return {};
}

QCoro::Task<QList<QJsonObject>> ApiClient::fetchTourFeed(QString, bool)
{
    throw std::logic_error("fetchTourFeed: not built yet");
    co_return {};
}

QCoro::Task<QList<QJsonObject>> ApiClient::fetchAdsFeed(QString, bool)
{
    throw std::logic_error("fetchAdsFeed: not built yet");
    co_return {};
}

QCoro::Task<QList<QJsonObject>> ApiClient::fetchFaqFeed(QString, bool)
{
    throw std::logic_error("fetchFaqFeed: not built yet");
    co_return {};
}

QCoro::Task<QList<QJsonObject>> ApiClient::fetchTopSitesFeed(QString, bool)
{
    throw std::logic_error("fetchTopSitesFeed: not built yet");
    co_return {};
}

QCoro::Task<QJsonObject> ApiClient::fetchNodeRegions(QString)
{
    throw std::logic_error("fetchNodeRegions: not built yet");
    co_return {};
}

QCoro::Task<QJsonObject> ApiClient::fetchRegionExtras()
{
    throw std::logic_error("fetchRegionExtras: not built yet");
    co_return {};
}

QCoro::Task<QJsonArray> ApiClient::fetchNodes(QString, QString)
{
    throw std::logic_error("fetchNodes: not built yet");
    co_return {};
}

QCoro::Task<> ApiClient::registerDevice()
{
    throw std::logic_error("registerDevice: not built yet");
    co_return;
}

QCoro::Task<User> ApiClient::fetchGuestUser()
{
    throw std::logic_error("fetchGuestUser: not built yet");
    co_return {};
}

QCoro::Task<User> ApiClient::deleteToken(QString, QString)
{
    throw std::logic_error("deleteToken: not built yet");
    co_return {};
}

} // namespace vx
