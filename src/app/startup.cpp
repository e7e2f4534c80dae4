/*
 * Brings the client up in one coroutine, runStartup, which awaits its steps in turn: services,
 * hooks, clipboard parameters, window service, device information, tunnel, window and tray, root
 * view. The replaceable steps, the engine and the desktop shell live in function-local statics, so
 * runRootApp can hand the loaded window to the shell created just before it. A late or failed
 * clipboard read and a failed tray set-up are logged and passed over. An exception from another
 * awaited step ends the run in the outer catch, before the root view is attached.
 */
#include "app/startup.h"

#include "core/launch_params.h"
#include "app/notifications.h"
#include "app/qml_module.h"
#include "app/service_wiring.h"
#include "app/app_main.h"
#include "app/desktop_shell.h"
#include "app/dialog_host.h"
#include "app/tray_window.h"
#include "config/config_loader.h"
#include "core/locale_model.h"
#include "core/page_presence.h"
#include "platform/analytics_service.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/service_locator.h"
#include "app/service_registration.h"
#include "vpn/vpn_controller.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace vx {

namespace {

// Read once at the start of each wait, so a new value counts from the next wait on.
std::chrono::milliseconds &clipboardTimeout()
{
    static std::chrono::milliseconds timeout{kClipboardWait};
    return timeout;
}

// A QPointer turns null by itself when the engine is destroyed, for instance along with the
// application object that is its parent.
QPointer<QQmlApplicationEngine> &rootEngine()
{
    static QPointer<QQmlApplicationEngine> engine;
    return engine;
}

// What the update check asks of the running client.
class ShellUpdateHost final : public UpdateHost
{
public:
    bool pageOnScreen() const override
    {
        const ConfigServices &services = configServices();
        // The screen service is null until installServiceHooks has run; until then the answer is
        // false.
        return services.screen && services.screen->pageOnScreen();
    }

    QCoro::Task<> refreshConfig(std::chrono::milliseconds maxAge) override
    {
        ConfigLoader *config = configServices().config.get();
        if (!config)
            co_return;
        RefreshConfigOptions options;
        options.maxAge = maxAge;
        co_await config->refreshConfig(options);
    }

    void openLink(const QString &link, const QString &eventName) override
    {
        // Logged before the attempt to open, so the event is sent for a link that then fails to
        // open as well.
        if (AnalyticsService *service = analytics())
            service->logEvent(eventName, {{QStringLiteral("url"), linkForAnalytics(QUrl(link))}});
        if (!openWebLink(link))
            logDebug(QStringLiteral("Update link not opened"));
    }

    void logEvent(const QString &name) override
    {
        if (AnalyticsService *service = analytics())
            service->logEvent(name);
    }
};

ShellUpdateHost &shellUpdateHost()
{
    static ShellUpdateHost host;
    return host;
}

// Empty until a start-up reaches the window step; later runs reuse the same shell.
std::unique_ptr<DesktopShell> &desktopShell()
{
    static std::unique_ptr<DesktopShell> shell;
    return shell;
}

QCoro::Task<> defaultRegisterServices()
{
    return registerServices();
}

void ensureUiBinding()
{
    // The cast gives null both without an application object and with a plain QCoreApplication, so
    // either case throws.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("no GUI application object");
}

// A desktop window has no orientation lock and no system overlay; these steps keep their place.
void lockPortraitOrientations() {}
void setLightOverlayStyle() {}

// State shared by the reader, the timer and the waiting coroutine. Each holds it through a
// shared_ptr, because the reader or the timer can still be running when the wait is over.
struct ClipboardRace
{
    bool done = false;
    bool timedOut = false;
    qint64 finishedAfterMs = 0;
    QElapsedTimer clock;
    Notifier notifier;
};

QCoro::Task<> readClipboardFor(std::shared_ptr<ClipboardRace> race)
{
    co_await loadClipboardLaunchParams();
    race->done = true;
    // Taken when the read ends, not when the waiter resumes, so a slow wake-up does not make a
    // punctual read late. If the read throws, done stays false and the timer ends the wait.
    race->finishedAfterMs = race->clock.elapsed();
    race->notifier.notifyAll();
}

// Waits for the clipboard parameters at most the time limit; the read itself goes on after it.
QCoro::Task<> loadClipboardWithinLimit()
{
    auto race = std::make_shared<ClipboardRace>();
    race->clock.start();
    const auto limit = clipboardTimeout();
    // Armed before the read starts, so time the read spends blocking counts against the limit.
    // When the read wins, the timer still fires later and only sets a flag in the shared state.
    QTimer::singleShot(limit, QCoreApplication::instance(), [race] {
        race->timedOut = true;
        race->notifier.notifyAll();
    });
    startDetached(readClipboardFor(race));
    // A read that finished without suspending skips the wait. With done set and the default limit
    // of 1000 ms, a finish at 1000 ms passes and one at 1001 ms throws.
    while (!race->done && !race->timedOut)
        co_await race->notifier.wait();
    // A platform clipboard read can block the event loop past the limit; it counts as late too.
    if (!race->done || race->finishedAfterMs > limit.count())
        throw std::runtime_error("TimeoutException: clipboard launch parameters not read within "
                                 + std::to_string(limit.count()) + " ms");
}

QCoro::Task<> notificationsThenLaunch()
{
    // The launch notification is handled only after initialisation succeeds; an exception there
    // skips it.
    co_await initNotificationsOnce();
    co_await handleLaunchNotification();
}

} // namespace

StartupSteps &startupSteps()
{
    static StartupSteps steps{&defaultRegisterServices, &ensureWindowServiceInitialized,
                              &collectDeviceInfo, &runRootApp};
    return steps;
}

void resetStartupSteps()
{
    startupSteps() = StartupSteps{&defaultRegisterServices, &ensureWindowServiceInitialized,
                                  &collectDeviceInfo, &runRootApp};
}

void setClipboardTimeout(std::chrono::milliseconds timeout)
{
    clipboardTimeout() = timeout;
}

QCoro::Task<> runStartup()
{
    // A copy, so replacing a step during a run affects the next run only.
    const StartupSteps steps = startupSteps();
    try {
        // Inside the try, so a missing GUI application is logged like other failures instead of
        // reaching the caller.
        ensureUiBinding();
        // A clipboard read may take a child process; it runs while the services are set up.
        startClipboardRead();
        lockPortraitOrientations();
        setLightOverlayStyle();

        co_await steps.registerServices();
        // Needs the registered services, and fills the configuration services that the shell's
        // update host reads later.
        installServiceHooks();
        logMessage(QStringLiteral("Ssc"));

        bool clipboardInTime = false;
        QString clipboardError;
        try {
            co_await loadClipboardWithinLimit();
            clipboardInTime = true;
        } catch (...) {
            clipboardError = describeCurrentException();
        }
        if (clipboardInTime) {
            logMessage(QStringLiteral("GCdic"));
        } else {
            logMessage(clipboardError);
            logDebug(clipboardError);
        }

        co_await steps.initWindowService();
        logMessage(QStringLiteral("WI"));
        logMessage(QStringLiteral("Brc"));
        logDebug(QStringLiteral("Service set up"));

        applyLaunchSource();

        co_await steps.collectDeviceInfo();
        logDebug(QStringLiteral("App context init"));

        std::shared_ptr<VpnController> vpn = ServiceLocator::instance().get<VpnController>();
        co_await vpn->initTunnel();
        // tunneled() is read after initTunnel has finished, so the refresh starts from the state
        // it left.
        co_await vpn->refreshTunnelStatus(vpn->tunneled(), true, false);
        logDebug(QStringLiteral("Tunnel Init"));

        // Detached: neither a slow notification set-up nor its failure holds back the window.
        startDetached(notificationsThenLaunch());

        // Null means success; testing isNull still reports a failure whose description is empty
        // but not null.
        QString windowError;
        try {
            if (!desktopShell())
                desktopShell() = std::make_unique<DesktopShell>(*vpn, domainModels().nodes(), LocaleModel::instance(),
                                                                shellUpdateHost(), *DialogHost::instance(),
                                                                &exitEventLoop);
            desktopShell()->setUpWindowAndTray();
        } catch (...) {
            windowError = describeCurrentException();
        }
        if (!windowError.isNull())
            logDebug(QStringLiteral("tray or window set-up failed: ") + windowError);
        logDebug(QStringLiteral("Window set up"));

        logMessage(QStringLiteral("Str()"));
        // Comes after the shell is created, since runRootApp attaches the window only to an
        // existing shell. If creating the shell failed, the root view loads without one.
        steps.runRootApp();
        logMessage(QStringLiteral("r()e"));
    } catch (...) {
        const QString reason = describeCurrentException();
        logMessage(reason);
        logDebug(reason);
        if (AnalyticsService *service = analytics())
            service->logEvent(QStringLiteral("error_app_init"), {{QStringLiteral("reason"), reason}});
    }
}

void onUncaughtAsyncError(const QString &error)
{
    logDebug(error);
    if (AnalyticsService *service = analytics())
        service->logEvent(QStringLiteral("error_app_async"), {{QStringLiteral("reason"), error}});
}

void runRootApp()
{
    ensureUiBinding();
    if (rootViewAttached())
        return;
    auto *engine = new QQmlApplicationEngine(QCoreApplication::instance());
    prepareQmlEngine(*engine);
    engine->load(QUrl(QStringLiteral("qrc:/Velmorix/app/Main.qml")));
    // The engine reports a failed load by having no root objects, not by throwing. It is deleted
    // before rootEngine is set, so rootViewAttached stays false and a later call can try again.
    if (engine->rootObjects().isEmpty()) {
        delete engine;
        throw std::runtime_error("root view failed to load");
    }
    rootEngine() = engine;
    if (desktopShell())
        desktopShell()->attachWindow(qobject_cast<QWindow *>(engine->rootObjects().constFirst()));
}

bool rootViewAttached()
{
    // The engine can outlive its root objects, so both are checked.
    return rootEngine() && !rootEngine()->rootObjects().isEmpty();
}

void detachRootView()
{
    // Deleting null does nothing, so this may be called with no view attached.
    delete rootEngine().data();
    rootEngine() = nullptr;
}

std::optional<bool> &iapStoreEnabledCache()
{
    // An empty optional means no answer has been cached yet, which differs from a cached false.
    static std::optional<bool> cache;
    return cache;
}

void cacheIapStoreEnabled(bool value)
{
    iapStoreEnabledCache() = value;
}

} // namespace vx
