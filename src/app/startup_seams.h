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

    // Hosts. real: host selection and discovery over the process-wide host state.
    std::function<void(QStringList hosts)> setSavedHosts;
    std::function<void(QStringList pages)> setSavedNeedlePages;
    // One probe of a host: its result map ("mark" when the host is usable).
    std::function<QCoro::Task<QVariantMap>(QString host)> probeHost;
    // Chooses the host as the one that answered.
    std::function<void(QString host)> setChosenDomain;
    std::function<bool()> hostChosen;
    std::function<QString()> chosenHost;
    // Whether the host (default: the chosen one) is listed, and the "test_hub" parameter.
    std::function<void(std::optional<QString> host)> updateTestHubFlag;
    std::function<void(bool keepSavedList, std::function<void()> onChosen, HostErrorsCallback onErrors)>
        discoverHubHosts;
    // Shows the failure records of a discovery and completes when the dialog is closed and its
    // follow-up has run; nothing for an empty list. isMounted: whether the page is still there.
    std::function<QCoro::Task<>(QVariantList hostErrors, std::function<bool()> isMounted)> showHostFailureDialog;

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

    // Notifications: the permission question (asked only while the page is mounted) and the set-up.
    std::function<QCoro::Task<>(std::function<bool()> isMounted)> askNotificationPermissionIfNeeded;
    std::function<QCoro::Task<>(bool force)> initNotificationsOnce;

    // Links: the first navigation of the finished start-up (with {"initialized": true}) and the
    // link's pushed words; started, not awaited.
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
