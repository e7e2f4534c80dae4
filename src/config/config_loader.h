#pragma once

#include <QJsonObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/time_text.h"

namespace vx {

class ConfigEndpoints;
class HostState;
class LocaleModel;
class PagePresence;
class PreferenceStore;
class RemoteConfig;
class ConfigValues;
class SecureValues;
class TranslationLoader;

// What an applied configuration changes outside its own values. The
// composition root forwards each to the service that owns it.
class ConfigConsumers
{
public:
    virtual ~ConfigConsumers() = default;
    // Reads the internet check's settings ("internet_test_status").
    virtual void applyInternetTestConfig() = 0;
    // Merges the configured hub lists into the saved ones.
    virtual void applyHubLists() = 0;
    virtual void applySessionTimeout() = 0;
    virtual void refreshRegionNames(const QString &lang) = 0;
    virtual void setTelemetryLogEvents(const QVariantMap &events) = 0;
    virtual void initTelemetryAgent(const QString &token) = 0;
    // Plans the configured local notifications anew.
    virtual QCoro::Task<> scheduleConfiguredNotifications() = 0;
    // Rebuilds the configured menus; not waited for.
    virtual void buildHomeMenus() = 0;
    // Loads the adverts of the language when due, and has the screens rebuild once they are
    // new; not waited for.
    virtual void reloadAdverts(const QString &lang) = 0;
    // Loads the guided tours of the current language when due; not waited for.
    virtual void loadTours() = 0;
};

struct RefreshConfigOptions
{
    QString host;
    bool useServerStamps = false;
    std::optional<bool> fallBackToCache;
    bool reapplyCached = false;
    std::optional<std::chrono::milliseconds> maxAge;
    QString state;
    // Complete only after the configured notifications are planned.
    bool awaitNotifications = false;
};

// The error a refresh answers with: the exception of the fetch and its text.
struct ConfigRefreshError
{
    std::exception_ptr error;
    QString message;
};

// Fetches the backend's configuration, applies it to the values of
// core/remote_config.h and hands what it changes to the services that follow
// it; refreshes it periodically.
class ConfigLoader
{
public:
    ConfigLoader(ConfigEndpoints &endpoints, RemoteConfig &config, HostState &hosts, LocaleModel &locale, TranslationLoader &translations,
                 const PagePresence &screen, ConfigConsumers &consumers, PreferenceStore &preferences,
                 ClockSource clock, SecureValues &secure);
    ~ConfigLoader();

    // The configuration it applies to.
    const ConfigValues &values() const;

    // Applies a configuration response as the one of lang (empty: the locale model's language).
    // awaitNotifications: complete only after the configured notifications are planned.
    QCoro::Task<> applyRemoteConfig(QJsonObject response, QString lang = {}, bool awaitNotifications = false);

    // Fetches and applies the configuration when it is due. Never throws: answers
    // nullopt on success or when nothing was due, else the error of the fetch.
    QCoro::Task<std::optional<ConfigRefreshError>> refreshConfig(RefreshConfigOptions options = {});
    // An answer announced a newer configuration: fetches it, trusting the stamps.
    QCoro::Task<> refreshWithServerStamps();

    // The periodic check (every 60 seconds by default; refetch when older than the interval).
    void startRefreshTimer();
    void stopRefreshTimer();
    bool refreshTimerActive() const { return m_timer.isActive(); }
    // Zero restores 60 seconds.
    void setCheckPeriod(std::chrono::milliseconds period);
    // A run without a window refreshes once: the periodic check never starts.
    void setPeriodicRefresh(bool enabled);
    // 0 until the first application.
    int refreshMinutes() const { return m_refreshMinutes; }

    // Telemetry switches and token from the configuration. Never throws.
    QCoro::Task<> applyTelemetryConfig();

private:
    // Restarts the timer when the interval changed and writes "nextConfig".
    void updateSchedule();
    QCoro::Task<> timedRefresh();

    ConfigEndpoints &m_endpoints;
    RemoteConfig &m_config;
    HostState &m_hosts;
    LocaleModel &m_locale;
    TranslationLoader &m_translations;
    const PagePresence &m_screen;
    ConfigConsumers &m_consumers;
    PreferenceStore &m_preferences;
    ClockSource m_clock;
    SecureValues &m_secure;
    int m_refreshMinutes = 0;
    std::chrono::milliseconds m_checkPeriod;
    bool m_periodic = true;
    QTimer m_timer;
};

} // namespace vx
