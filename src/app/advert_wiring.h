/*
 * Declares the adapters through which the advert model and the advert views reach the backend, the
 * user, the web-content hosts and the client's services. Each implements an interface from the
 * content or ui headers, so that code depends on the interface and not on the services. The
 * adapters own nothing: they hold references, and the objects behind them must outlive the
 * adapters.
 */
#pragma once

#include "content/ads_model.h"
#include "ui/ad_view_state.h"

namespace vx {

// Forward declarations are enough because the classes below hold these types by reference; the
// source file includes the full headers.
class ActionDispatcher;
class AnalyticsService;
class HostState;
class ApiClient;
class ImageStore;
class ConfigValues;
class LocaleModel;
class UserModel;

// The advert feed of the backend.
class ApiAdsFeed final : public AdsFeedSource
{
public:
    explicit ApiAdsFeed(ApiClient &api) : m_api(api) {}
    // The language is taken by value and moved on into the client's call.
    QCoro::Task<QList<QJsonObject>> fetchAdsFeed(QString language) override;

private:
    ApiClient &m_api;
};

// The signed-in user as the adverts' audience.
class UserAdAudience final : public AdAudience
{
public:
    explicit UserAdAudience(const UserModel &user) : m_user(user) {}
    QString userType() const override;
    bool isAdminUser() const override;

private:
    // The user model is asked on each call and nothing is cached, so a change of user shows in the
    // next answer.
    const UserModel &m_user;
};

// References of feed items made absolute against the web-content hosts of this moment.
class WebContentAdRewriter final : public AdContentRewriter
{
public:
    WebContentAdRewriter(HostState &hosts, const LanguageSource &language, const ConfigValues &config)
        : m_hosts(hosts), m_language(language), m_config(config)
    {
    }
    QString htmlBody(const QString &html) const override;
    QString reference(const QString &text, bool officialBase) const override;
    QString textContent(const QString &html) const override;

private:
    // Not const, unlike its neighbours: the const methods above can still hand it on as a mutable
    // object, since their constness does not reach through a reference.
    HostState &m_hosts;
    const LanguageSource &m_language;
    const ConfigValues &m_config;
};

// What advert views reach: analytics, the allow-listed link opener, the configuration, the
// translations and the picture store.
class ClientAdViewServices final : public AdViewServices
{
public:
    ClientAdViewServices(AnalyticsService &analytics, ActionDispatcher &actions, const LocaleModel &locale,
                         ImageStore &images, const ConfigValues &config)
        : m_analytics(analytics), m_actions(actions), m_locale(locale), m_images(images), m_config(config)
    {
    }
    void logEvent(const QString &name, const QVariantMap &parameters) override;
    // Returns before the link has been opened, and no result comes back.
    void openAdLink(const QString &link, const QVariantMap &parameters) override;
    std::optional<QString> configValue(const QString &key) const override;
    QString translate(const QString &key, const QVariantMap &parameters) const override;
    QUrl keptImage(const QUrl &remote) const override;
    QCoro::Task<bool> fetchImage(QUrl remote) override;

private:
    AnalyticsService &m_analytics;
    ActionDispatcher &m_actions;
    const LocaleModel &m_locale;
    ImageStore &m_images;
    const ConfigValues &m_config;
};

} // namespace vx
