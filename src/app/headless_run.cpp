/*
 * Runs the application without a window: it reads the command line, starts an event loop and
 * detaches one coroutine, which either does a single background fetch and quits or repeats the
 * foreground work at an interval. HeadlessServices owns the services of the process and is also
 * the BackgroundServices that its own BackgroundWork calls back into. Its setUp() has to complete
 * before work() or showSoonDue() is used, because the pointers they follow are filled there. Small
 * classes answer for the pages, notices and tap targets that such a run lacks.
 */
#include "app/headless_run.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/country_settings.h"
#include "api/host_selection.h"
#include "api/host_state.h"
#include "api/hub_discovery.h"
#include "app/app_main.h"
#include "app/background_work.h"
#include "app/config_consumers.h"
#include "app/host_environment.h"
#include "desktop/local_notifications.h"
#include "desktop/notification_wiring.h"
#include "app/service_registration.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/page_presence.h"
#include "config/config_endpoints.h"
#include "config/config_loader.h"
#include "config/translation_loader.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "core/session.h"
#include "core/telemetry.h"
#include "core/telemetry_agent.h"
#include "platform/analytics_service.h"
#include "core/service_locator.h"
#include "platform/desktop_notifications.h"
#include "platform/device_identity.h"
#include "platform/in_app_purchase.h"
#include "platform/notification_scheduler.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "vpn/node_service.h"
#include "vpn/vpn_controller.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTextStream>

namespace vx {

namespace {

using namespace std::chrono_literals;

// A run stays this long for the notifications it planned to show soon.
constexpr std::chrono::minutes kShowHorizon{2};

// Tells the tunnel controller, the user model and the configuration loader that no page is
// showing.
class NoPages final : public PagePresence
{
public:
    bool pageOnScreen() const override { return false; }
};

// Completes at once, so code awaiting the notice goes on although nobody can close it.
class NoDeviceLoggedOutNotice final : public DeviceLoggedOutNotice
{
public:
    QCoro::Task<> showDeviceLoggedOut() override { co_return; }
};

// Without a window a tap has nothing to open into.
class NoTapTarget final : public NotificationTapTarget
{
public:
    void openLocation(const QString &) override { logDebug(QStringLiteral("Notification tap without a window")); }
    void runAction(const QString &) override { logDebug(QStringLiteral("Notification tap without a window")); }
    void openExternalLink(const QUrl &) override { logDebug(QStringLiteral("Notification tap without a window")); }
};

// The signed-in user as the configuration requests see it.
class UserSession final : public Session
{
public:
    // Keeps a reference and asks the user model at every call, so the session can be created while
    // the user is still loading and gives the loaded values afterwards.
    explicit UserSession(UserModel &user) : m_user(user) {}
    QString token() const override { return m_user.token(); }
    QString userId() const override { return m_user.userId(); }
    QString userName() const override { return m_user.userName(); }
    bool isAccountValid() const override { return m_user.isAccountValid(); }
    // Without a window nobody is told; the client ends the session at its next start.
    bool endsSession(std::exception_ptr) override { return false; }
    QCoro::Task<> endSessionAfterDeviceLoggedOut() override { co_return; }

private:
    UserModel &m_user;
};

// What an applied configuration changes in a run without a window: no region names, no
// translations; the notifications are planned before the refresh completes.
class HeadlessConsumers final : public ProcessConfigConsumers
{
public:
    using ProcessConfigConsumers::ProcessConfigConsumers;
    void refreshRegionNames(const QString &) override {}
    // A window-less run drives no tunnel, so it has no internet check to configure.
    void applyInternetTestConfig() override {}
};

// The services of one headless process, built at the first run and kept for the next ones.
class HeadlessServices final : public BackgroundServices
{
public:
    // Only keeps the name. The work that can fail is left to setUp(), whose callers catch its
    // exceptions.
    explicit HeadlessServices(QString logFileName)
        : m_logFileName(std::move(logFileName))
    {
    }

    // Sets up its own log file and the services the runs need; throws when that fails.
    QCoro::Task<> setUp()
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.setAllowReassignment(true);
        // The loggers come before the other steps, so that what those steps log reaches this run's
        // file.
        createLoggers(supportDirectory(), m_logFileName);
        logMessage(QStringLiteral("----------PROD LOGS----------"));
        logDebug(QStringLiteral("----------DEBUG LOGS----------"));

        // The store is registered before anything reads it: the brand preferences, the secure
        // store's account and build() all depend on saved values.
        const std::shared_ptr<PreferenceStore> store = createPreferenceStore();
        co_await registerPreferenceStore(store);
        loadBrandPreferences({store->get(pref::app),
                              store->value(pref::isChannelAndSourceReset)});
        // The saved app word is known now: the secure store moves to its account.
        m_secure.appWordChanged();
        // The type lists name what each service waits for: analytics needs the package
        // information, the telemetry agent the preference store. build() runs only after
        // allReady(), when all of them have been set up.
        locator.registerSingletonAsync<PackageInfo>(&queryPackageInfo);
        locator.registerSingletonAsync<AnalyticsService>(
            [analytics = &m_analytics] { return startAnalyticsService(*analytics); }, {typeid(PackageInfo)});
        locator.registerSingletonAsync<TelemetryAgent>(&createTelemetryAgent, {typeid(PreferenceStore)});
        co_await locator.allReady();
        build(store);
    }

    // Called at the start of every run, so a repeated foreground run reads the device information
    // and the saved hosts again. The schedule flag is ignored: both kinds of run prepare alike.
    QCoro::Task<> prepare(bool) override
    {
        // A run without a window drives no tunnel.
        co_await collectDeviceInfo(DeviceInfoSources{m_identity, *m_countries, m_hosts, *m_preferences,
                                                     m_locale, nullptr, m_purchases, m_analytics, m_secure, m_telemetry});
        // build() only started the loading. Without this wait adminHost() could judge a user that
        // is not loaded yet, and the requests could go out without the user's token.
        co_await m_user->waitLoaded();
        co_await loadSavedHostLists(m_hosts, *m_preferences, m_secure);
        co_await m_notifications->initNotificationsOnce();
    }

    QString chosenHost() const override { return m_hosts.chosenHost(); }

    QString adminHost() const override
    {
        if (!m_user->isAdminUser())
            return {};
        return m_preferences->value(pref::host);
    }

    QStringList savedHosts() const override { return m_hosts.savedHosts(); }

    QCoro::Task<bool> refreshConfig(QString host, QString stateCode) override
    {
        // A run needs to know whether this very host answered, since a failure makes it try the
        // next one; the cache is therefore no substitute here. Awaiting the notifications keeps
        // the promise of BackgroundServices that they are planned on completion, so showSoonDue()
        // finds them in the scheduler.
        RefreshConfigOptions options;
        options.host = host;
        options.state = stateCode;
        options.fallBackToCache = false;
        options.awaitNotifications = true;
        const std::optional<ConfigRefreshError> failure = co_await m_config->refreshConfig(options);
        if (failure)
            logMessage(QStringLiteral("[BackgroundFetch] configuration not fetched: ") + failure->message);
        co_return !failure;
    }

    QCoro::Task<> recheckHostsSilently() override { co_await m_discovery->discoverHubHosts(DiscoveryOptions{}); }

    BackgroundWork &work() { return *m_work; }

    // Shows the notifications that fall due within the horizon, then completes.
    QCoro::Task<> showSoonDue()
    {
        // The limit is fixed once, before the loop, so notifications planned while waiting cannot
        // prolong the stay. With the two-minute horizon, one due in 90 seconds is waited for and
        // one due in 121 seconds is left.
        const QDateTime until = m_clock().addSecs(std::chrono::seconds(kShowHorizon).count());
        // The next time is asked for again after each showing, as the schedule has changed by
        // then; an invalid time means that nothing is left. The loop relies on showDue() taking
        // what it showed out of the schedule, or it would not end.
        for (QDateTime next = m_scheduler->nextDue(); next.isValid() && next <= until; next = m_scheduler->nextDue()) {
            const qint64 wait = m_clock().msecsTo(next);
            // A notification that is already overdue is shown without sleeping.
            if (wait > 0)
                co_await sleepFor(std::chrono::milliseconds(wait));
            co_await m_scheduler->showDue();
        }
    }

private:
    // Creates the services in the order of their dependencies. Most constructors take references
    // to objects made further up, so moving a line above what it uses would dereference a null
    // pointer.
    void build(std::shared_ptr<PreferenceStore> store)
    {
        m_preferences = std::move(store);
        m_countries = std::make_unique<CountrySettings>(*m_preferences, m_clock);
        m_vpn = std::make_shared<VpnController>(*m_preferences, m_device, m_pages, m_analytics, m_locale, m_telemetry,
                                                *m_remoteConfig);
        // The analytics pointer shares ownership of the whole pair while pointing at the service
        // inside it, so the client keeps both alive even if it outlives this object.
        m_api = std::make_shared<ApiClient>(m_identity, m_tunnel, *m_countries, *m_preferences,
                                            std::shared_ptr<AnalyticsService>(m_analyticsPair, &m_analytics),
                                            m_sharedHosts, m_remoteConfig, m_sharedLocale, configuredExtraCaCertificates(), m_clock,
                                            m_timers, m_secure, m_sharedTelemetry);
        // A run without a window drives no tunnel and reports no user or device to host selection.
        m_hostEnvironment = std::make_unique<ProcessHostEnvironment>(*m_preferences);
        m_hostSelection = std::make_unique<HostSelection>(m_hosts, *m_api, *m_hostEnvironment, m_analytics, m_secure,
                                                          m_telemetry);
        m_discovery = std::make_unique<HubDiscovery>(*m_hostSelection, *m_remoteConfig);

        m_accountEndpoints = std::make_unique<ApiAccountEndpoints>(*m_api);
        m_user = std::make_unique<UserModel>(*m_accountEndpoints, m_hosts, *m_preferences, *m_vpn, m_pages, m_notice,
                                             m_clock, m_analytics, m_locale, m_secure, m_telemetry);
        // Loading goes on by itself while the remaining services are built; prepare() waits for
        // its end.
        startDetached(m_user->load());
        m_audience = std::make_unique<UserModelAudience>(*m_user);
        m_service = std::make_unique<FreedesktopNotifications>(QDBusConnection::sessionBus(),
                                                               QCoreApplication::applicationName());
        m_scheduler = std::make_unique<NotificationScheduler>(*m_service, m_clock);
        m_notifications = std::make_unique<LocalNotifications>(*m_preferences, *m_service, *m_scheduler, *m_audience,
                                                               m_tapTarget, m_events, *m_remoteConfig, m_clock);

        // The configuration of the user's language.
        const QString lang = m_preferences->value(pref::langCode);
        // An empty or unsupported saved code leaves the system's language, with which the locale
        // model was created.
        if (LocaleModel::isSupportedLanguage(lang))
            m_locale.setLanguage(lang);
        m_session = std::make_unique<UserSession>(*m_user);
        m_endpoints = std::make_unique<ApiConfigEndpoints>(*m_api);
        m_consumers = std::make_unique<HeadlessConsumers>(m_hosts, *m_notifications, m_analytics, m_secure, m_telemetry,
                                                         *m_remoteConfig);
        m_translations = std::make_unique<TranslationLoader>(m_locale, *m_endpoints, m_hosts, *m_session, m_clock);
        m_config = std::make_unique<ConfigLoader>(*m_endpoints, *m_remoteConfig, m_hosts, m_locale, *m_translations, m_pages,
                                                  *m_consumers, *m_preferences, m_clock, m_secure);
        // The runs themselves set the pace here: the single fetch, or the foreground loop with its
        // interval.
        m_config->setPeriodicRefresh(false);
        // The work refers back to this object, so it must not be used after the services are gone.
        // As the last member it is destroyed first.
        m_work = std::make_unique<BackgroundWork>(*this, *m_preferences, m_events, m_clock);
    }

    QString m_logFileName;
    // The wall clock every service reads.
    const ClockSource m_clock = &systemTime;
    std::shared_ptr<SystemTimers> m_timers = std::make_shared<SystemTimers>();
    // The service sends nothing until the service registration starts it.
    // Shared with the API client.
    std::shared_ptr<AnalyticsPair> m_analyticsPair = std::make_shared<AnalyticsPair>();
    // Bound to the object held by the pointer above, so it has to stay declared after it: members
    // are initialised in the order of declaration. The telemetry, locale and host references below
    // follow the same rule.
    AnalyticsService &m_analytics = m_analyticsPair->service;
    // The run's telemetry, shared with the API client like the analytics service.
    std::shared_ptr<Telemetry> m_sharedTelemetry = std::make_shared<Telemetry>();
    Telemetry &m_telemetry = *m_sharedTelemetry;
    // The run's configuration, shared with the API client like the host state.
    std::shared_ptr<RemoteConfig> m_remoteConfig = std::make_shared<RemoteConfig>();
    // The texts of this run's services, shared with the API client like the host state.
    std::shared_ptr<LocaleModel> m_sharedLocale = std::make_shared<LocaleModel>(QLocale::system(), m_remoteConfig);
    LocaleModel &m_locale = *m_sharedLocale;
    std::shared_ptr<PreferenceStore> m_preferences;
    SecureStore m_secure{&createPlatformSecureStorage};
    DeviceIdentity m_identity;
    PurchaseAvailability m_purchases{nullptr};
    std::unique_ptr<CountrySettings> m_countries;
    // The tunnel holds on to these two.
    NoPages m_pages;
    // Refers to the identity, which is therefore declared earlier.
    IdentityTunnelDevice m_device{m_identity};
    std::shared_ptr<VpnController> m_vpn;
    NoTunnelStatus m_tunnel;
    std::shared_ptr<HostState> m_sharedHosts = std::make_shared<HostState>();
    HostState &m_hosts = *m_sharedHosts;
    std::shared_ptr<ApiClient> m_api;
    std::unique_ptr<ProcessHostEnvironment> m_hostEnvironment;
    std::unique_ptr<HostSelection> m_hostSelection;
    std::unique_ptr<HubDiscovery> m_discovery;
    NoDeviceLoggedOutNotice m_notice;
    NoTapTarget m_tapTarget;
    AnalyticsEventLog m_events{m_analytics};
    std::unique_ptr<ApiAccountEndpoints> m_accountEndpoints;
    std::unique_ptr<UserModel> m_user;
    std::unique_ptr<UserModelAudience> m_audience;
    std::unique_ptr<FreedesktopNotifications> m_service;
    std::unique_ptr<NotificationScheduler> m_scheduler;
    std::unique_ptr<LocalNotifications> m_notifications;
    std::unique_ptr<UserSession> m_session;
    std::unique_ptr<ApiConfigEndpoints> m_endpoints;
    std::unique_ptr<HeadlessConsumers> m_consumers;
    std::unique_ptr<TranslationLoader> m_translations;
    std::unique_ptr<ConfigLoader> m_config;
    std::unique_ptr<BackgroundWork> m_work;
};

// Options and services are taken by value: the coroutine is detached, and its own copies keep them
// alive until it ends.
QCoro::Task<> runBackgroundFetch(HeadlessOptions options, std::shared_ptr<HeadlessServices> services)
{
    try {
        co_await services->setUp();
        co_await services->work().backgroundFetchHeadlessTask(options.taskId, options.timedOut);
        // A timed-out task gets here too, since it returns normally after logging; an exception
        // skips this step.
        co_await services->showSoonDue();
    } catch (...) {
        logMessage(QStringLiteral("[BackgroundFetch] Run ended: ") + describeCurrentException());
    }
    // The task is finished whatever happened in it.
    logDebug(QStringLiteral("[BackgroundFetch] Task finished: ") + options.taskId);
    // A failed run ends with code 0 as well, so only the log tells it from a successful one.
    exitEventLoop(0);
}

// The foreground task's repeat event, until the process is stopped.
QCoro::Task<> runForegroundTask(HeadlessOptions options, std::shared_ptr<HeadlessServices> services)
{
    try {
        // Setting up is done once, outside the loop, and every repetition uses the same services.
        // A failure here ends the process with code 1, as no run could work without them.
        co_await services->setUp();
    } catch (...) {
        logMessage(QStringLiteral("[BackgroundFetch] Services not set up: ") + describeCurrentException());
        exitEventLoop(1);
        co_return;
    }
    for (;;) {
        co_await services->work().runBackgroundWork(QString::fromLatin1(kSourceForeground), false);
        // The pause starts when the run has ended, so the interval is not the distance between two
        // starts: at 60 seconds, a run that takes 10 starts every 70.
        co_await sleepFor(options.interval);
    }
}

} // namespace

// Gives one of three results: options when everything was understood, an error text when something
// was wrong, or neither when no mode was asked for. The arguments come without the program name,
// which would be refused as unknown.
HeadlessArguments readHeadlessArguments(const QStringList &arguments)
{
    HeadlessArguments result;
    const bool fetch = arguments.contains(QLatin1String(kArgBackgroundFetch));
    const bool foreground = arguments.contains(QLatin1String(kArgForegroundTask));
    if (!fetch && !foreground)
        return result;
    if (fetch && foreground) {
        result.error = QStringLiteral("give one of --background-fetch and --foreground-task");
        return result;
    }
    HeadlessOptions options;
    options.mode = fetch ? HeadlessOptions::Mode::BackgroundFetch : HeadlessOptions::Mode::ForegroundTask;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // An option in last place has no value to take and ends up as an unknown argument.
        const bool hasValue = i + 1 < arguments.size();
        // The mode was settled above, so its flag may stand anywhere. The other options count only
        // in their own mode: an interval given with the background fetch is refused as unknown.
        if (arg == QLatin1String(kArgBackgroundFetch) || arg == QLatin1String(kArgForegroundTask)) {
            continue;
        } else if (fetch && arg == QLatin1String(kArgTimedOut)) {
            options.timedOut = true;
        } else if (fetch && arg == QLatin1String(kArgTaskId) && hasValue) {
            options.taskId = arguments.at(++i);
        } else if (foreground && arg == QLatin1String(kArgInterval) && hasValue) {
            bool ok = false;
            // Moving the index on here keeps the value from being read as an argument of its own.
            // Text, fractions and numbers too large for an int fail the conversion; 0 and negative
            // numbers fail the range check.
            const int seconds = arguments.at(++i).toInt(&ok);
            if (!ok || seconds < 1) {
                result.error = QStringLiteral("--interval takes a whole number of seconds, at least 1");
                return result;
            }
            options.interval = std::chrono::seconds(seconds);
        } else {
            result.error = QStringLiteral("unknown argument: ") + arg;
            return result;
        }
    }
    // Set only after every argument was accepted, so callers can test the options alone.
    result.options = options;
    return result;
}

// Works on the raw arguments, so it needs no application object. It only looks for a mode flag
// after the program name; wrong combinations are left to readHeadlessArguments(), which reports
// them.
bool asksForHeadlessRun(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QLatin1String arg(argv[i]);
        if (arg == QLatin1String(kArgBackgroundFetch) || arg == QLatin1String(kArgForegroundTask))
            return true;
    }
    return false;
}

int runHeadless(int argc, char *argv[])
{
    // The core application needs no display. It has to exist before its arguments are read and
    // before any coroutine waits on a timer.
    QCoreApplication app(argc, argv);
    nameApplication();
    const HeadlessArguments read = readHeadlessArguments(app.arguments().mid(1));
    // Nothing has been set up at this point, so the message goes to the error stream instead of a
    // log, and code 2 marks a wrong command line.
    if (!read.options) {
        QTextStream(stderr) << read.error << Qt::endl;
        return 2;
    }
    const HeadlessOptions options = *read.options;
    const bool fetch = options.mode == HeadlessOptions::Mode::BackgroundFetch;
    // Installed before the coroutine starts, so that errors nobody catches in detached work are
    // logged from the beginning.
    setUncaughtErrorHandler([](const QString &reason) { logMessage(QStringLiteral("[BackgroundFetch] ") + reason); });
    auto services = std::make_shared<HeadlessServices>(
        QString::fromLatin1(fetch ? kBackgroundLogFileName : kForegroundLogFileName));
    startDetached(fetch ? runBackgroundFetch(options, services) : runForegroundTask(options, services));
    return app.exec();
}

} // namespace vx
