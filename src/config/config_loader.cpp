/*
 * Fetches the configuration when it is due, applies it and keeps it fresh. refreshConfig() asks
 * the freshness cache whether to fetch, stores and marks the response, then hands it to
 * applyRemoteConfig(), which updates the values and host state before telling the consumers.
 * Applying also sets the refresh interval and starts the timer, whose ticks lead back to
 * refreshConfig(). An in-flight flag in the freshness cache keeps fetches from overlapping.
 */
#include "config/config_loader.h"

#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "config/config_endpoints.h"
#include "config/translation_loader.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "core/page_presence.h"
#include "core/remote_config.h"
#include "core/time_text.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

#include <QJsonDocument>

#include <algorithm>

namespace vx {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kDefaultCheckPeriod = 60s;
// "nextConfig" lies this much before the next due refresh, so a background run
// fetches a little early.
constexpr int kNextConfigLeadMinutes = 3;

// Only meaningful inside a catch block. The exception pointer keeps the exception alive after the
// handler ends.
ConfigRefreshError errorFromCurrentException()
{
    return ConfigRefreshError{std::current_exception(), describeCurrentException()};
}


} // namespace

ConfigLoader::ConfigLoader(ConfigEndpoints &endpoints, RemoteConfig &config, HostState &hosts, LocaleModel &locale,
                           TranslationLoader &translations, const PagePresence &screen, ConfigConsumers &consumers,
                           PreferenceStore &preferences, ClockSource clock, SecureValues &secure)
    : m_endpoints(endpoints)
    , m_config(config)
    , m_hosts(hosts)
    , m_locale(locale)
    , m_translations(translations)
    , m_screen(screen)
    , m_consumers(consumers)
    , m_preferences(preferences)
    , m_clock(std::move(clock))
    , m_secure(secure)
    , m_checkPeriod(kDefaultCheckPeriod)
{
    // The lambda holds this without a context object; the timer is a member, so the connection
    // ends with the loader.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { startDetached(timedRefresh()); });
}

ConfigLoader::~ConfigLoader() = default;

const ConfigValues &ConfigLoader::values() const
{
    return m_config;
}

QCoro::Task<> ConfigLoader::applyRemoteConfig(QJsonObject response, QString lang, bool awaitNotifications)
{
    if (lang.isEmpty())
        lang = m_locale.language();

    // Must come first: the API version, the telemetry settings and the refresh interval below are
    // read from m_config.
    m_config.apply(response, lang);
    m_hosts.setApiVersion(m_config.value(QString::fromLatin1(kConfigApiVersion), QString::fromLatin1(kDefaultApiVersion)));
    m_hosts.setApiMode(m_hosts.hostKindOf(m_hosts.chosenHost()));
    m_consumers.applyInternetTestConfig();
    m_consumers.buildHomeMenus();
    startDetached(applyTelemetryConfig());

    // Without a "last_modified" the stamps stay as they are.
    m_hosts.freshness().applyServerStamps(response.value(QLatin1String("last_modified")), true);

    // Language-bound content, only with a page up and a host to ask.
    if (m_screen.pageOnScreen() && m_hosts.hostChosen()) {
        startDetached(m_translations.loadTranslations(lang));
        m_consumers.refreshRegionNames(lang);
        m_consumers.reloadAdverts(lang);
        m_consumers.loadTours();
        m_locale.notifyListeners();
    }

    m_consumers.applyHubLists();
    m_consumers.applySessionTimeout();
    updateSchedule();

    // The planning starts with this call. awaitNotifications only decides whether its completion,
    // and any exception, reaches the caller.
    QCoro::Task<> scheduling = m_consumers.scheduleConfiguredNotifications();
    if (awaitNotifications)
        co_await std::move(scheduling);
    else
        startDetached(std::move(scheduling));
}

QCoro::Task<std::optional<ConfigRefreshError>> ConfigLoader::refreshConfig(RefreshConfigOptions options)
{
    const QString lang = m_locale.language();
    const QString flag = QString::fromLatin1(kConfigPath);

    RefetchOptions refetch;
    refetch.lang = lang;
    refetch.maxAge = options.maxAge;
    refetch.checkServerStamp = options.useServerStamps;

    // Only the in-flight flag keeps two refreshes apart.
    if (m_hosts.freshness().needsRefetch(flag, m_clock(), refetch) && m_hosts.freshness().beginInFlight(flag)) {
        std::optional<ConfigRefreshError> failure;
        {
            // Released at the end of this block, on success and failure alike. The recursive call
            // further down relies on that: with the flag still taken it would not fetch.
            ScopeExit endFlight([this, &flag] { m_hosts.freshness().endInFlight(flag); });
            try {
                const QJsonObject response =
                    co_await m_endpoints.fetchConfigurations(options.host, options.fallBackToCache, options.state);
                startDetached(m_secure.writeValue(secure::serverConfig,
                                                QString::fromUtf8(QJsonDocument(response).toJson(QJsonDocument::Compact))));
                MarkFetchedOptions mark;
                mark.lang = lang;
                // Marked before applying, because updateSchedule() reads this fetch time for
                // "nextConfig". The mark stays even if applying throws.
                m_hosts.freshness().markFetched(m_hosts, flag, m_clock(), mark);
                m_config.byLanguage().insert(lang, response);
                co_await applyRemoteConfig(response, lang, options.awaitNotifications);
            } catch (...) {
                failure = errorFromCurrentException();
            }
        }
        if (failure)
            co_return failure;

        // The language changed during the fetch: fetch the new one's too.
        if (m_locale.language() != lang) {
            // The stamp check, maxAge and reapplyCached keep their defaults for the second
            // language. The call repeats itself if the language changes yet again.
            RefreshConfigOptions again;
            again.host = options.host;
            again.fallBackToCache = options.fallBackToCache;
            again.state = options.state;
            again.awaitNotifications = options.awaitNotifications;
            co_return co_await refreshConfig(again);
        }
        co_return std::nullopt;
    }

    // Reached when nothing is due or another refresh is running. Without reapplyCached, or without
    // a stored response for the language, the answer is nullopt.
    std::optional<ConfigRefreshError> failure;
    if (options.reapplyCached) {
        const auto it = m_config.byLanguage().constFind(lang);
        if (it != m_config.byLanguage().cend()) {
            try {
                // Copied out before the await, since an insert by another refresh could invalidate
                // the iterator.
                const QJsonObject cached = *it;
                co_await applyRemoteConfig(cached, lang, options.awaitNotifications);
            } catch (...) {
                failure = errorFromCurrentException();
            }
        }
    }
    co_return failure;
}

QCoro::Task<> ConfigLoader::refreshWithServerStamps()
{
    RefreshConfigOptions options;
    options.useServerStamps = true;
    if (const auto failure = co_await refreshConfig(options))
        logMessage(QStringLiteral("config refresh failed: %1").arg(failure->message));
}

QCoro::Task<> ConfigLoader::timedRefresh()
{
    RefreshConfigOptions options;
    // Ticks come more often than fetches: with a 30-minute interval and the default period, the
    // timer asks every 60 seconds, but this age limit is 30 minutes.
    options.maxAge = std::chrono::minutes(m_refreshMinutes);
    if (const auto failure = co_await refreshConfig(options))
        logMessage(QStringLiteral("config refresh failed: %1").arg(failure->message));
}

void ConfigLoader::startRefreshTimer()
{
    // Stopping first makes the period count from now. With periodic refresh off, this call only
    // stops the timer.
    m_timer.stop();
    if (m_periodic)
        m_timer.start(m_checkPeriod);
}

void ConfigLoader::setPeriodicRefresh(bool enabled)
{
    // Enabling does not start the timer; that takes a call to startRefreshTimer().
    m_periodic = enabled;
    if (!enabled)
        m_timer.stop();
}

void ConfigLoader::stopRefreshTimer()
{
    m_timer.stop();
}

void ConfigLoader::setCheckPeriod(std::chrono::milliseconds period)
{
    // Negative periods also fall back to the default. A running timer keeps its old period until
    // it is next started.
    m_checkPeriod = period.count() > 0 ? period : kDefaultCheckPeriod;
}

void ConfigLoader::updateSchedule()
{
    const int minutes = configuredRefreshMinutes(m_config);
    // m_refreshMinutes begins at 0, so the first non-zero interval starts the timer. An unchanged
    // interval leaves it alone, so repeated applications do not push the next tick back.
    if (minutes != m_refreshMinutes) {
        m_refreshMinutes = minutes;
        startRefreshTimer();
    }

    const std::optional<QDateTime> last = m_hosts.freshness().fetchTimeOf(QString::fromLatin1(kConfigPath), m_locale.language());
    const QDateTime base = last.value_or(m_clock());
    // Short intervals would put the date before the fetch itself: never earlier than it.
    const int lead = std::max(minutes - kNextConfigLeadMinutes, 0);
    // With 30 minutes the lead is 27, giving the fetch time plus 1620 seconds; with 2 minutes it
    // is 0, giving the fetch time itself.
    startDetached(m_preferences.set(pref::nextConfig, formatTimeText(base.addSecs(lead * 60))));
}

QCoro::Task<> ConfigLoader::applyTelemetryConfig()
{
    try {
        const QJsonDocument events = QJsonDocument::fromJson(
            m_config.value(QString::fromLatin1(kConfigNewRelicLogEvents), QStringLiteral("{}")).toUtf8());
        // Text that is not a JSON object leaves the current switches untouched.
        if (events.isObject())
            m_consumers.setTelemetryLogEvents(events.object().toVariantMap());

        const QString token = m_config.value(QString::fromLatin1(kConfigNewRelicToken), QStringLiteral("{}"));
        if (token.isEmpty())
            co_return;
        const std::optional<QString> saved = co_await m_secure.readValue(secure::newRelicToken);
        // An unchanged token ends here, so repeated refreshes do not initialise the agent again.
        if (saved && *saved == token)
            co_return;
        startDetached(m_secure.writeValue(secure::newRelicToken, token));
        // A token that is not a JSON object parses to an empty one, and the agent is then given an
        // empty string.
        const QJsonObject parsed = QJsonDocument::fromJson(token.toUtf8()).object();
        m_consumers.initTelemetryAgent(parsed.value(QLatin1String("macosToken")).toString());
    } catch (...) {
        // Telemetry never disturbs the configuration.
    }
}

} // namespace vx
