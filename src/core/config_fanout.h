#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// Where configuration and translations reach operations of other modules.
// installServiceHooks (app/service_wiring.h) fills the hooks whose operations
// exist (the host lists' hook is filled from the start); an empty hook is a no-op with the stated default answer. Tests plug in
// their own. Callers copy a hook before calling it, so replacing a hook while
// a call runs is safe.
struct ConfigFanout
{
    // Endpoints: the configurations response map and the translations map of
    // one language. Failures are thrown. Empty: the call fails.
    std::function<QCoro::Task<QJsonObject>(QString host, std::optional<bool> fallBackToCache,
                                           QString state)>
        fetchConfigurations;
    std::function<QCoro::Task<QVariantMap>(QString lang)> fetchTranslations;

    // Hosts.
    std::function<void()> applyConfiguredHubLists;

    // Tunnel, nodes and regions.
    std::function<void()> applyInternetTestConfig;
    std::function<void(QString lang)> refreshRegionNames;

    // App shell.
    std::function<QCoro::Task<>()> scheduleConfiguredNotifications;
    std::function<bool()> isBackgroundRun;
    std::function<bool()> hasNavigatorContext;
    std::function<void()> refreshWindowTitle;
    std::function<void()> refreshTrayMenu;

    // Home and content screens.
    std::function<void()> buildHomeMenus;
    std::function<QCoro::Task<bool>(QString lang)> loadAds;
    std::function<QCoro::Task<bool>(QString lang)> loadTours;
    std::function<void()> clearExcludedAdmobUnits;

    // Analytics and telemetry.
    std::function<void()> applySessionTimeout;
    std::function<void(const QVariantMap &events)> setTelemetryLogEvents;
    std::function<void(const QString &token)> initTelemetryAgent;
    std::function<void()> beforeLanguageChange;
    std::function<void()> afterLanguageChange;

    // Account: the current user's fields ("token", "uid", "name"; "" when
    // signed out), the signed-in test, the device-logged-out popup and sign-out.
    std::function<QString(const QString &field)> currentUserField;
    std::function<bool()> isAccountValid;
    std::function<QCoro::Task<>(QString title, QString message)> showDeviceLoggedOutPopup;
    std::function<QCoro::Task<>(bool keepToken)> logout;
    // The message text of an error; empty hook: what() of a std::exception.
    std::function<QString(std::exception_ptr error)> errorMessageOf;
};

ConfigFanout &configFanout();
// Back to the default hooks (tests): all empty but applyConfiguredHubLists.
void resetConfigFanout();

} // namespace vx
