#pragma once

#include "api/user.h"
#include "core/clock.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class ConfigValues;
class PreferenceStore;

// The roles the start page, the start-up completion and the host re-check take, one role each.
// The composition root passes the adapters of startup_adapters.h; tests pass their own.

// The API hosts: the saved lists, one probe, the chosen host and a discovery.
class HostSearch
{
public:
    using HostErrorsCallback = std::function<void(QVariantList hostErrors)>;

    virtual ~HostSearch() = default;
    virtual void setSavedHosts(QStringList hosts) = 0;
    virtual void setSavedNeedlePages(QStringList pages) = 0;
    // One probe of a host: its result map ("mark" when the host is usable).
    virtual QCoro::Task<QVariantMap> probeHost(QString host) = 0;
    // Chooses the host as the one that answered.
    virtual void setChosenDomain(QString host) = 0;
    virtual bool hostChosen() const = 0;
    virtual QString chosenHost() const = 0;
    // Whether the host (default: the chosen one) is listed, and the "test_hub" parameter.
    virtual void updateTestHubFlag(std::optional<QString> host) = 0;
    // Starts a discovery; onChosen for each chosen host, onErrors with the failure records.
    virtual void discoverHubHosts(bool keepSavedList, std::function<void()> onChosen, HostErrorsCallback onErrors) = 0;
};

// The dialogs the start-up shows over its page.
class StartupDialogs
{
public:
    virtual ~StartupDialogs() = default;
    // Shows the failure records of a discovery and completes when the dialog is closed; nothing
    // for an empty list. isMounted: whether the page is still there.
    virtual QCoro::Task<> showHostFailureDialog(QVariantList hostErrors, std::function<bool()> isMounted) = 0;
    // The notification permission question, asked only while the page is mounted.
    virtual QCoro::Task<> askNotificationPermissionIfNeeded(std::function<bool()> isMounted) = 0;
};

// The signed-in user's record as the start-up reads it.
class SessionRecord
{
public:
    virtual ~SessionRecord() = default;
    virtual std::optional<User> currentUser() const = 0;
    virtual bool isAccountValid() const = 0;
    virtual bool isAdminUser() const = 0;
    virtual std::chrono::milliseconds remainingTime() const = 0;
    virtual QString remainingDataText() const = 0;
};

// Keeping the session current: its load, its refresh and its end.
class SessionUpkeep
{
public:
    using ErrorCallback = std::function<void(std::exception_ptr)>;

    virtual ~SessionUpkeep() = default;
    virtual QCoro::Task<> waitUserLoaded() = 0;
    // The user refresh; a dead session is handled by the account itself, every other failure
    // goes to onError.
    virtual QCoro::Task<> refreshUser(ErrorCallback onError) = 0;
    // Sign-out without revoking the token on the server.
    virtual QCoro::Task<> logout() = 0;
    // The plan ran out: the node selection is checked again once it has time.
    virtual void clearPlanActive() = 0;
};

// What the start-up loads from the backend.
class BackendData
{
public:
    virtual ~BackendData() = default;
    virtual QCoro::Task<> applyRemoteConfig(QJsonObject config) = 0;
    virtual QCoro::Task<> refreshConfig() = 0;
    virtual QCoro::Task<> loadTranslations() = 0;
    virtual QCoro::Task<> registerDevice() = 0;
    virtual QCoro::Task<> refreshNodes(bool retestSelection) = 0;
    virtual QCoro::Task<> refreshAccesses(QString token) = 0;
};

// The tunnel as the start-up sets it up.
class StartupTunnel
{
public:
    virtual ~StartupTunnel() = default;
    virtual QCoro::Task<> disconnectTunnel() = 0;
    virtual void setGlobalMode(bool global) = 0;
    virtual QCoro::Task<> pushRoutingMode() = 0;
    // The native library drives the tunnel.
    virtual bool nativeTunnelPresent() const = 0;
    virtual QCoro::Task<> requestTunnelAccess() = 0;
};

// The desktop's notification service.
class NotificationStart
{
public:
    virtual ~NotificationStart() = default;
    // Connects to the service; force: the consent was just given.
    virtual QCoro::Task<> initNotificationsOnce(bool force) = 0;
};

// The link the finished start-up opens.
class LaunchLinks
{
public:
    virtual ~LaunchLinks() = default;
    // The first navigation of the finished start-up; started, not awaited.
    virtual void handleIncomingLink(QUrl link, bool startup) = 0;
};

// A change of the app word: the telemetry context and the look follow it.
class AppContext
{
public:
    virtual ~AppContext() = default;
    virtual void beforeAppContextChange() = 0;
    virtual void afterAppContextChange() = 0;
    // The look follows a changed app word, on screen too.
    virtual void refreshTheme() = 0;
};

// The roles the start page takes, all of which it uses. The referenced objects outlive it.
struct StartupWork
{
    HostSearch &hosts;
    StartupDialogs &dialogs;
    SessionRecord &session;
    SessionUpkeep &upkeep;
    BackendData &data;
    StartupTunnel &tunnel;
    NotificationStart &notifications;
    LaunchLinks &links;
    AppContext &context;
    // The preferences the start-up reads and writes.
    PreferenceStore &preferences;
    // The launch is stamped with it and the file deletion's retries wait through it.
    Clock &clock;
    // The backend's configuration (the default routing mode).
    const ConfigValues &config;
};

} // namespace vx
