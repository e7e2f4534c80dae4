#pragma once

#include "config/config_endpoints.h"
#include "config/config_loader.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/page_presence.h"
#include "core/session.h"
#include "core/translation.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <stdexcept>

namespace vx::test {

// The configuration and translation endpoints under a test's control: they
// note what was asked, answer the queued responses (or throw) and can hold a
// fetch until released.
class FakeConfigEndpoints : public ConfigEndpoints
{
public:
    QCoro::Task<QJsonObject> fetchConfigurations(QString, std::optional<bool>, QString) override
    {
        configLanguages << (language ? language->language() : QString());
        ++configsInProgress;
        if (holdConfig)
            co_await releaseConfig.wait();
        --configsInProgress;
        if (failConfig)
            throw std::runtime_error("server unavailable");
        co_return configResponses.isEmpty() ? QJsonObject{} : configResponses.takeFirst();
    }

    QCoro::Task<QVariantMap> fetchTranslations(QString lang) override
    {
        translationLanguages << lang;
        if (holdTranslations)
            co_await releaseTranslations.wait();
        if (translationFailure)
            std::rethrow_exception(translationFailure);
        co_return QVariantMap{{"greeting", "server " + lang}, {"farewell", "server bye " + lang}};
    }

    QList<QJsonObject> configResponses;
    QStringList configLanguages;
    // The language the configurations are asked in (the test's locale model), if any.
    const LanguageSource *language = nullptr;
    bool failConfig = false;
    bool holdConfig = false;
    Notifier releaseConfig;
    int configsInProgress = 0;

    QStringList translationLanguages;
    std::exception_ptr translationFailure;
    bool holdTranslations = false;
    Notifier releaseTranslations;
};

class FakeScreen : public PagePresence
{
public:
    bool pageOnScreen() const override { return onScreen; }
    bool onScreen = false;
};

// A session that notes the failures it is handed and answers as the test says.
class FakeSession : public Session
{
public:
    QString token() const override { return accountValid ? QStringLiteral("tok") : QString(); }
    QString userId() const override { return {}; }
    QString userName() const override { return {}; }
    bool isAccountValid() const override { return accountValid; }
    bool endsSession(std::exception_ptr error) override
    {
        handed << error;
        return ends;
    }
    QCoro::Task<> endSessionAfterDeviceLoggedOut() override { co_return; }

    bool accountValid = true;
    bool ends = false;
    QList<std::exception_ptr> handed;
};

// Notes every consequence of an applied configuration, in order.
class RecordingConsumers : public ConfigConsumers
{
public:
    void applyInternetTestConfig() override { note(QStringLiteral("internet test")); }
    void buildHomeMenus() override { note(QStringLiteral("menus")); }
    void reloadAdverts(const QString &lang) override { note(QStringLiteral("adverts:") + lang); }
    void loadTours() override { note(QStringLiteral("tours")); }
    void applyHubLists() override { note(QStringLiteral("hubs")); }
    void applySessionTimeout() override { note(QStringLiteral("session")); }
    void refreshRegionNames(const QString &lang) override { note(QStringLiteral("regions:") + lang); }
    void setTelemetryLogEvents(const QVariantMap &events) override { telemetryEvents = events; }
    void initTelemetryAgent(const QString &token) override { telemetryTokens << token; }
    // Notes the call; with holdNotifications the planning ends only when released.
    QCoro::Task<> scheduleConfiguredNotifications() override
    {
        note(QStringLiteral("notifications"));
        if (holdNotifications)
            co_await releaseNotifications.wait();
        ++notificationsPlanned;
    }

    void note(const QString &call)
    {
        if (beforeNote)
            beforeNote();
        calls << call;
    }

    QStringList calls;
    std::function<void()> beforeNote;
    QVariantMap telemetryEvents;
    QStringList telemetryTokens;
    bool holdNotifications = false;
    Notifier releaseNotifications;
    int notificationsPlanned = 0;
};

} // namespace vx::test
