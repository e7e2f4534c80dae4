#pragma once

#include "api/user.h"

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

// What the start page and the access model call in modules that live elsewhere (hosts, the
// user model, the node service, notifications, adverts, links). Each hook is named after the
// operation it stands for; resetStartupSeams() fills every hook that has a real operation in
// the program already, and the others with neutral stand-ins (noted per hook). The integrator
// wires the missing ones here; tests plug in scripted ones. Callers copy a hook into a named
// variable before awaiting it.
struct StartupSeams
{
    using ErrorCallback = std::function<void(std::exception_ptr)>;
    using HostErrorsCallback = std::function<void(QVariantList hostErrors)>;

    // Hosts. real: the saved lists and the chosen host (HostState). Stand-ins: a probe answers
    // nothing, discovery reports no records at once (the start-up goes on with the host it has).
    std::function<void(QStringList hosts)> setSavedHosts;
    std::function<void(QStringList pages)> setSavedNeedlePages;
    std::function<QCoro::Task<QVariantMap>(QString host)> probeHost;
    std::function<void(QString host)> setChosenDomain;   // real: HostState, answered
    std::function<bool()> hostChosen;                    // real: HostState
    std::function<QString()> chosenHost;                 // real: HostState
    std::function<void(std::optional<QString> host)> updateTestHubFlag;
    std::function<void(bool keepSavedList, std::function<void()> onChosen, HostErrorsCallback onErrors)>
        discoverHubHosts;
    // Shows the failure records of a discovery and completes when the dialog is closed;
    // nothing for an empty list. Stand-in: completes at once.
    std::function<QCoro::Task<>(QVariantList hostErrors)> showHostFailureDialog;

    // User model. real: the process UserModel.
    std::function<QCoro::Task<>()> waitUserLoaded;
    std::function<std::optional<User>()> currentUser;
    std::function<bool()> isAccountValid;
    std::function<bool()> isAdminUser;
    std::function<QStringList()> keptRoles;
    std::function<std::chrono::milliseconds()> remainingTime;
    std::function<QString()> remainingDataText;
    std::function<void()> clearPlanActive;
    // The user refresh with the device-logged-out handling off: every failure goes to onError.
    std::function<QCoro::Task<>(ErrorCallback onError)> refreshUser;
    // Sign-out without revoking the token on the server.
    std::function<QCoro::Task<>()> logout;
    std::function<void(bool value)> setUserNeverPurchased;
    std::function<void(bool value)> setIsNewUser;
    // The device-logged-out popup, then the sign-out.
    std::function<QCoro::Task<>()> logoutAfterDeviceLoggedOut;
    // Whether a page of the view tree is mounted (errors are shown there). Stand-in: true.
    std::function<bool()> hasNavigatorContext;

    // Backend data. real: the configuration, translations, device registration and accesses.
    std::function<QCoro::Task<>(QJsonObject config)> applyRemoteConfig;
    std::function<QCoro::Task<>()> refreshConfig;
    std::function<QCoro::Task<>()> loadTranslations;
    std::function<QCoro::Task<>()> registerDevice;
    std::function<QCoro::Task<>(bool retestSelection)> refreshNodes;  // real: NodeService
    std::function<QCoro::Task<>(QString token)> refreshAccesses;

    // Tunnel. real: the registered VpnController.
    std::function<QCoro::Task<>()> disconnectTunnel;
    std::function<void(bool global)> setGlobalMode;
    std::function<QCoro::Task<>()> pushRoutingMode;
    std::function<bool()> nativeTunnelPresent;
    std::function<QCoro::Task<>()> requestTunnelAccess;

    // Adverts. Stand-ins: never loading, nothing shown.
    std::function<std::optional<bool>()> adsFeedLoading;  // nullopt: never loaded
    std::function<QCoro::Task<>(QString event)> showInterstitialAd;

    // Notifications. real: initNotificationsOnce; the permission question is a stand-in.
    std::function<QCoro::Task<>()> askNotificationPermissionIfNeeded;
    std::function<QCoro::Task<>(bool force)> initNotificationsOnce;

    // Links: the first navigation of the finished start-up. Stand-in: the router goes to the
    // link's location with {"initialized": true}.
    std::function<void(QUrl link, bool startup)> handleIncomingLink;

    // The app word changes (telemetry context). real: the telemetry agent's hooks.
    std::function<void()> beforeAppContextChange;
    std::function<void()> afterAppContextChange;

    // The start-up's waits (the launch advert's 500 ms polls, the file deletion's 1 s retries).
    std::function<QCoro::Task<>(std::chrono::milliseconds delay)> sleep;
};

StartupSeams &startupSeams();
// Back to the defaults described above.
void resetStartupSeams();

} // namespace vx
