#pragma once

#include "api/user.h"

#include <QDateTime>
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

class PreferenceStore;

// What the start page and the start-up completion ask of the hosts, the account, the backend
// data, the tunnel, notifications and links. The composition root implements it over the real
// services; tests pass their own.
class StartupWork
{
public:
    using ErrorCallback = std::function<void(std::exception_ptr)>;
    using HostErrorsCallback = std::function<void(QVariantList hostErrors)>;

    virtual ~StartupWork() = default;

    // Hosts.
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
    // Shows the failure records of a discovery and completes when the dialog is closed; nothing
    // for an empty list. isMounted: whether the page is still there.
    virtual QCoro::Task<> showHostFailureDialog(QVariantList hostErrors, std::function<bool()> isMounted) = 0;

    // The account.
    virtual QCoro::Task<> waitUserLoaded() = 0;
    virtual std::optional<User> currentUser() const = 0;
    virtual bool isAccountValid() const = 0;
    virtual bool isAdminUser() const = 0;
    virtual QStringList keptRoles() const = 0;
    virtual std::chrono::milliseconds remainingTime() const = 0;
    virtual QString remainingDataText() const = 0;
    virtual void clearPlanActive() = 0;
    // The user refresh; a dead session is handled by the account itself, every other failure
    // goes to onError.
    virtual QCoro::Task<> refreshUser(ErrorCallback onError) = 0;
    // Sign-out without revoking the token on the server.
    virtual QCoro::Task<> logout() = 0;

    // Backend data.
    virtual QCoro::Task<> applyRemoteConfig(QJsonObject config) = 0;
    virtual QCoro::Task<> refreshConfig() = 0;
    virtual QCoro::Task<> loadTranslations() = 0;
    virtual QCoro::Task<> registerDevice() = 0;
    // The preferences the start-up reads and writes.
    virtual PreferenceStore &preferences() = 0;
    virtual QCoro::Task<> refreshNodes(bool retestSelection) = 0;
    virtual QCoro::Task<> refreshAccesses(QString token) = 0;

    // The tunnel.
    virtual QCoro::Task<> disconnectTunnel() = 0;
    virtual void setGlobalMode(bool global) = 0;
    virtual QCoro::Task<> pushRoutingMode() = 0;
    virtual bool nativeTunnelPresent() const = 0;
    virtual QCoro::Task<> requestTunnelAccess() = 0;

    // The notification permission question, asked only while the page is mounted.
    virtual QCoro::Task<> askNotificationPermissionIfNeeded(std::function<bool()> isMounted) = 0;
    // Connects to the desktop's notification service; force: the consent was just given.
    virtual QCoro::Task<> initNotificationsOnce(bool force) = 0;

    // The first navigation of the finished start-up; started, not awaited.
    virtual void handleIncomingLink(QUrl link, bool startup) = 0;

    // The app word changes (telemetry context).
    virtual void beforeAppContextChange() = 0;
    virtual void afterAppContextChange() = 0;
    // The look follows a changed app word, on screen too.
    virtual void refreshTheme() = 0;

    // The file deletion's retries wait through this.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds delay) = 0;
    // The wall clock the launch is stamped with and old purchase records are pruned by.
    virtual QDateTime now() const = 0;
};

} // namespace vx
