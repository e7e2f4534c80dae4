#include "core/remote_config.h"

#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/config_fanout.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "core/service_locator.h"
#include "core/time_text.h"
#include "core/translation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <stdexcept>

namespace vx {

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultRefreshMinutes = 15;
constexpr int kDefaultPopupDisplayLimit = 3;
// "nextConfig" lies this much before the next due refresh, so a background run
// fetches a little early.
constexpr int kNextConfigLeadMinutes = 3;

struct ConfigState
{
    QHash<QString, QString> config;
    QVariantMap updateInfo;
    QHash<QString, QJsonObject> byLanguage;
    QString apiVersion = QStringLiteral("3");
    std::optional<QString> apiMode;
    bool appReviewMode = false;
    bool couponEnabled = false;
    QString officialWeb;
    int popupDisplayLimit = kDefaultPopupDisplayLimit;
    int refreshMinutes = 0;
    std::chrono::milliseconds checkPeriod = 60s;
    QTimer *timer = nullptr;
};

ConfigState &state()
{
    static ConfigState s;
    return s;
}

std::optional<int> parseInt(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QJsonObject objectAt(const QJsonObject &object, const char *first, const char *second = nullptr)
{
    QJsonValue v = object.value(QLatin1String(first));
    if (second)
        v = v.toObject().value(QLatin1String(second));
    return v.toObject();
}

QCoro::Task<> runNotifyingWhenLoaded(QString lang)
{
    const auto load = configFanout().loadAds;
    if (!load)
        co_return;
    if (co_await load(lang))
        translationServiceOf().notifyListeners();
}

QCoro::Task<> runLoadTours(QString lang)
{
    const auto load = configFanout().loadTours;
    if (load)
        co_await load(lang);
}

QCoro::Task<> runLoadTranslations(QString lang)
{
    co_await translationServiceOf().loadTranslations(lang);
}

QCoro::Task<> runScheduleNotifications()
{
    const auto schedule = configFanout().scheduleConfiguredNotifications;
    if (schedule)
        co_await schedule();
}

QCoro::Task<> runSetPref(QString key, QString value)
{
    if (PreferenceStore *prefs = preferencesIfReady())
        co_await prefs->setPrefString(key, value);
}

QCoro::Task<> runWriteSecure(QString key, QString value)
{
    co_await writeSecure(key, value);
}

QCoro::Task<> runTimedRefresh()
{
    RefreshConfigOptions options;
    options.maxAge = std::chrono::minutes(state().refreshMinutes);
    if (const auto failure = co_await refreshConfig(options))
        logMessage(QStringLiteral("config refresh failed: %1").arg(failure->message));
}

ConfigRefreshError errorFromCurrentException()
{
    return ConfigRefreshError{std::current_exception(), describeCurrentException()};
}

QString variantText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    return value.toVariant().toString();
}

} // namespace

QHash<QString, QString> &remoteConfig()
{
    return state().config;
}

QString configValue(const QString &key, const QString &fallback)
{
    const auto it = remoteConfig().constFind(key);
    return (it == remoteConfig().cend() || it->isNull()) ? fallback : *it;
}

bool isTruthy(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    const QString text = value.toString().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("on");
}

QRegularExpression configPattern(const QString &key, const QString &fallbackPattern)
{
    const QString pattern = configValue(key);
    if (!pattern.isEmpty()) {
        QRegularExpression candidate(pattern);
        if (candidate.isValid())
            return candidate;
        logMessage(QStringLiteral("config pattern %1 is not valid; using the built-in one").arg(key));
    }
    return QRegularExpression(fallbackPattern);
}

QVariantMap &updateInfo()
{
    return state().updateInfo;
}

QHash<QString, QJsonObject> &configByLanguage()
{
    return state().byLanguage;
}

QString apiVersion() { return state().apiVersion; }
void setApiVersion(const QString &version) { state().apiVersion = version; }

QString apiMode()
{
    if (!state().apiMode)
        state().apiMode = hostKindOf(HostState::instance().chosenHost());
    return *state().apiMode;
}

void setApiMode(const QString &mode) { state().apiMode = mode; }

QString hostKindOf(const QString &host)
{
    if (host.isEmpty() || host.startsWith(QLatin1String("http")))
        return apiVersion();
    return QString::fromLatin1(socketApiMode);
}

bool appReviewMode() { return state().appReviewMode; }
bool couponEnabled() { return state().couponEnabled; }
QString officialWeb() { return state().officialWeb; }
int popupDisplayLimit() { return state().popupDisplayLimit; }
int configRefreshMinutes() { return state().refreshMinutes; }

std::pair<QString, QString> normalizeConfigEntry(const QString &key, const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return {key, QString()};
    QString text;
    if (value.isObject())
        text = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    else if (value.isArray())
        text = QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    else
        text = variantText(value);
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    return {key, text};
}

QCoro::Task<> applyRemoteConfig(QJsonObject response, ApplyConfigOptions options)
{
    ConfigState &s = state();
    const ConfigFanout fanout = configFanout();
    const QString lang = options.lang.isEmpty() ? currentLanguage() : options.lang;

    // 1. The entries, in the current shape or the older "const"/"kv" one.
    const QJsonObject entries = response.contains(QLatin1String("config"))
                                    ? objectAt(response, "config")
                                    : objectAt(response, "const", "kv");
    QHash<QString, QString> config;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        auto [key, value] = normalizeConfigEntry(it.key(), it.value());
        config.insert(key, value);
    }
    // 2.
    config.insert(QString::fromLatin1(kConfigCurrentLang), lang);
    s.config = std::move(config);

    // 3. "isUpdating" belongs to the update flow and outlives the record.
    const QJsonObject update = response.contains(QLatin1String("app_update"))
                                   ? objectAt(response, "app_update")
                                   : objectAt(response, "const", "update");
    QVariantMap info;
    info.insert(QString::fromLatin1(kUpdateIsUpdating),
                s.updateInfo.value(QString::fromLatin1(kUpdateIsUpdating), false).toBool());
    for (auto it = update.begin(); it != update.end(); ++it)
        info.insert(it.key(), it.value().toVariant());
    s.updateInfo = std::move(info);

    // 4-9. Derived values.
    s.apiVersion = configValue(QString::fromLatin1(kConfigApiVersion), QStringLiteral("3"));
    s.apiMode = hostKindOf(HostState::instance().chosenHost());
    s.appReviewMode = isRemoteFeatureEnabled(QString::fromLatin1(kConfigAppReviewSwitch));
    s.couponEnabled = isTruthy(configValue(QString::fromLatin1(kConfigEnableCoupon), QStringLiteral("false")));
    s.officialWeb = configValue(QString::fromLatin1(kConfigOfficialWebDomain), QString(""));
    s.popupDisplayLimit = parseInt(configValue(QString::fromLatin1(kConfigPopupDisplayLimit)))
                              .value_or(kDefaultPopupDisplayLimit);

    // 10-12.
    if (fanout.applyInternetTestConfig)
        fanout.applyInternetTestConfig();
    startDetached(applyTelemetryConfig());
    if (fanout.buildHomeMenus)
        fanout.buildHomeMenus();

    // 13. Without a "last_modified" the stamps stay as they are.
    applyServerStamps(response.value(QLatin1String("last_modified")), true);

    // 14. Language-bound content, only with a view up and a host to ask.
    if (fanout.hasNavigatorContext && fanout.hasNavigatorContext() && HostState::instance().hostChosen()) {
        startDetached(runLoadTranslations(lang));
        startDetached(runNotifyingWhenLoaded(lang));
        if (fanout.refreshRegionNames)
            fanout.refreshRegionNames(lang);
        startDetached(runLoadTours(lang));
        translationServiceOf().notifyListeners();
    }

    // 15-17.
    if (fanout.applyConfiguredHubLists)
        fanout.applyConfiguredHubLists();
    if (fanout.applySessionTimeout)
        fanout.applySessionTimeout();
    updateConfigSchedule();

    // 18-19. Only the completion of 18 becomes the result, when asked for.
    QCoro::Task<> scheduling = runScheduleNotifications();
    if (fanout.clearExcludedAdmobUnits)
        fanout.clearExcludedAdmobUnits();
    if (options.awaitNotifications)
        co_await std::move(scheduling);
    else
        startDetached(std::move(scheduling));
}

QCoro::Task<> applySavedServerConfig()
{
    const QJsonValue saved = co_await readSecureJson(QString::fromLatin1(kSecureServerConfig));
    if (saved.isObject())
        co_await applyRemoteConfig(saved.toObject());
}

QCoro::Task<std::optional<ConfigRefreshError>> refreshConfig(RefreshConfigOptions options)
{
    const QString lang = currentLanguage();
    const QString flag = QString::fromLatin1(kConfigPath);

    RefetchOptions refetch;
    refetch.lang = lang;
    refetch.maxAge = options.maxAge;
    refetch.checkServerStamp = options.useServerStamps;

    // Only the in-flight flag keeps two refreshes apart.
    if (needsRefetch(flag, refetch) && beginInFlight(flag)) {
        std::optional<ConfigRefreshError> failure;
        try {
            const auto fetch = configFanout().fetchConfigurations;
            if (!fetch)
                throw std::runtime_error("configurations endpoint not available");
            const QJsonObject response = co_await fetch(options.host, options.fallBackToCache, options.state);

            startDetached(runWriteSecure(
                QString::fromLatin1(kSecureServerConfig),
                QString::fromUtf8(QJsonDocument(response).toJson(QJsonDocument::Compact))));
            MarkFetchedOptions mark;
            mark.lang = lang;
            markFetched(flag, mark);
            state().byLanguage.insert(lang, response);

            ApplyConfigOptions apply;
            apply.lang = lang;
            apply.awaitNotifications = options.awaitNotifications;
            co_await applyRemoteConfig(response, apply);
        } catch (...) {
            failure = errorFromCurrentException();
        }
        endInFlight(flag);
        if (failure)
            co_return failure;

        // The language changed during the fetch: fetch the new one's too.
        if (currentLanguage() != lang) {
            RefreshConfigOptions again;
            again.host = options.host;
            again.fallBackToCache = options.fallBackToCache;
            again.awaitNotifications = options.awaitNotifications;
            again.state = options.state;
            co_return co_await refreshConfig(again);
        }
        co_return std::nullopt;
    }

    std::optional<ConfigRefreshError> failure;
    if (options.reapplyCached) {
        const auto it = state().byLanguage.constFind(lang);
        if (it != state().byLanguage.cend()) {
            try {
                ApplyConfigOptions apply;
                apply.lang = lang;
                apply.awaitNotifications = options.awaitNotifications;
                co_await applyRemoteConfig(*it, apply);
            } catch (...) {
                failure = errorFromCurrentException();
            }
        }
    }
    co_return failure;
}

void startConfigRefreshTimer()
{
    const auto background = configFanout().isBackgroundRun;
    if (background && background())
        return;
    ConfigState &s = state();
    if (!s.timer) {
        s.timer = new QTimer();
        QObject::connect(s.timer, &QTimer::timeout, [] { startDetached(runTimedRefresh()); });
    }
    s.timer->stop();
    s.timer->start(s.checkPeriod);
}

void stopConfigRefreshTimer()
{
    if (state().timer)
        state().timer->stop();
}

bool configRefreshTimerActive()
{
    return state().timer && state().timer->isActive();
}

void setConfigCheckPeriod(std::chrono::milliseconds period)
{
    state().checkPeriod = period.count() > 0 ? period : std::chrono::milliseconds(60s);
}

void updateConfigSchedule()
{
    ConfigState &s = state();
    int minutes = parseInt(configValue(QString::fromLatin1(kConfigUpdateInterval)))
                      .value_or(kDefaultRefreshMinutes);
    if (minutes < 1)
        minutes = kDefaultRefreshMinutes;
    if (minutes != s.refreshMinutes) {
        s.refreshMinutes = minutes;
        startConfigRefreshTimer();
    }

    const std::optional<QDateTime> last = fetchTimeOf(QString::fromLatin1(kConfigPath), currentLanguage());
    const QDateTime base = last.value_or(currentTime());
    // Short intervals would put the date before the fetch itself: never earlier than it.
    const int lead = std::max(minutes - kNextConfigLeadMinutes, 0);
    startDetached(runSetPref(QString::fromLatin1(kPrefNextConfig), formatTimeText(base.addSecs(lead * 60))));
}

bool isVersionListed(const QString &key, const QJsonObject &record)
{
    if (!record.contains(key))
        return false;
    const QString text = variantText(record.value(key));
    if (text.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0)
        return true;
    const QString version = appVersion();
    const QStringList parts = text.split(QLatin1Char('|'));
    return std::any_of(parts.cbegin(), parts.cend(), [&](const QString &p) { return p == version; });
}

bool isRemoteFeatureEnabled(const QString &key)
{
    try {
        const QJsonDocument doc = QJsonDocument::fromJson(configValue(key, QStringLiteral("{}")).toUtf8());
        if (!doc.isObject())
            return false;
        const QJsonObject record = doc.object();
        if (!isTruthy(record.value(QLatin1String("status")).toVariant()))
            return false;
        const QString ch = channel();
        const QString bundle = bundleId();
        const QString sep = QStringLiteral("::");
        const QStringList keys{ch, bundle, ch + sep + bundle, QStringLiteral("macos"),
                               QStringLiteral("macos") + sep + bundle};
        for (const QString &k : keys) {
            if (isVersionListed(k, record))
                return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

QCoro::Task<> applyTelemetryConfig()
{
    try {
        const ConfigFanout fanout = configFanout();
        const QJsonDocument events = QJsonDocument::fromJson(
            configValue(QString::fromLatin1(kConfigNewRelicLogEvents), QStringLiteral("{}")).toUtf8());
        if (events.isObject() && fanout.setTelemetryLogEvents)
            fanout.setTelemetryLogEvents(events.object().toVariantMap());

        const QString token = configValue(QString::fromLatin1(kConfigNewRelicToken), QStringLiteral("{}"));
        if (token.isEmpty())
            co_return;
        const std::optional<QString> saved = co_await readSecure(QString::fromLatin1(kSecureNewRelicToken));
        if (saved && *saved == token)
            co_return;
        co_await writeSecure(QString::fromLatin1(kSecureNewRelicToken), token);
        const QJsonObject parsed = QJsonDocument::fromJson(token.toUtf8()).object();
        if (fanout.initTelemetryAgent)
            fanout.initTelemetryAgent(parsed.value(QLatin1String("macosToken")).toString());
    } catch (...) {
        // Telemetry never disturbs the configuration.
    }
}

void resetRemoteConfigState()
{
    ConfigState &s = state();
    delete s.timer;
    s = ConfigState{};
}

} // namespace vx
