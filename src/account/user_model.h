#pragma once

#include "api/user.h"
#include "core/async.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace vx {

class ApiClient;
class PreferenceStore;
class VpnController;

// Secure-store key and preferences of the user.
inline constexpr auto kSecureUserKey = "user";
inline constexpr auto kPrefIsNewUser = "isNewUser";
inline constexpr auto kPrefUserNeverPurchased = "userNeverPurchased";
// Analytics user property of the user type.
inline constexpr auto kUserTypeProperty = "user_type";

// User types.
inline constexpr auto kUserTypeAnonymous = "anonymous";
inline constexpr auto kUserTypeGuest = "guest";
inline constexpr auto kUserTypeNew = "new";
inline constexpr auto kUserTypeFree = "free";
inline constexpr auto kUserTypeFreePurchased = "free_purchased";

// Reasons of an account answer that still holds a signed-in user.
inline constexpr auto kReasonNotTime = "not time";
inline constexpr auto kReasonNotFlow = "not flow";
// The backend's refusals that end the session on this device.
inline constexpr auto kReasonInvalidToken = "invalid token";
inline constexpr auto kReasonInvalidUser = "invalid user";

inline constexpr auto kAdminRole = "admin";

// The process-wide current user (none when signed out), written only by UserModel::setUser.
const std::optional<User> &currentUser();

// The message text of an error as pages show it: the message of a MessageError
// or an ApiException, what() of another std::exception; empty when there is none.
QString userErrorMessage(std::exception_ptr error);

// Hooks into modules that UserModel calls but does not own. Each is filled by
// its owner; until then it is empty and the call is skipped with the stated
// default. Tests plug in their own.
struct UserModelSeams
{
    // NodeService: whether its raw node list is non-empty (empty hook: false),
    // and the re-check of the node selection.
    std::function<bool()> hasNodeList;
    std::function<QCoro::Task<>(bool retest, bool reselectIfEmpty)> revalidateSelection;
    // Adverts: re-evaluates the advert rotation for the current user type.
    std::function<void()> precacheAdMedia;
    // Store models provided to the view tree.
    std::function<void()> resetAccessModel;
    std::function<void()> resetStoreModel;
    // Router: whether a page is on screen (empty hook: none).
    std::function<bool()> pageOnScreen;
    // Dialog host: shows the device-logged-out popup (brand error image, red
    // title) and completes when it closes. Empty hook: no popup.
    std::function<QCoro::Task<>(QString title, QString message)> deviceLoggedOutDialog;
};

UserModelSeams &userModelSeams();
// Back to all hooks empty (tests).
void resetUserModelSeams();

// The account endpoints the model calls: by default those of the registered
// ApiClient; tests may plug in their own.
struct UserEndpoints
{
    std::function<QCoro::Task<User>(QString token, bool devices, bool used, std::optional<QString> node)>
        fetchUser;
    std::function<QCoro::Task<User>(QString token, QString tokenId)> deleteToken;
    std::function<QCoro::Task<User>()> fetchGuestUser;
};

using UserErrorCallback = std::function<void(std::exception_ptr error)>;
using UserSuccessCallback = std::function<void(const User &user)>;

// How an account operation ended. Every operation completes with one of these.
struct UserResult
{
    bool ok = false;
    // Nothing was done: a refresh inside its minimum interval, a second
    // operation while one holds `busy`, a sign-out without a chosen host.
    bool skipped = false;
    // The failure ended the session on this device (device-logged-out popup
    // and sign-out); the error callback was not called.
    bool signedOut = false;
    std::optional<User> user;  // the record of a success
    std::exception_ptr error;  // the error as handed to the error callback
    QString message;           // its message text
};

struct RefreshUserOptions
{
    std::optional<QString> token;  // default: the current record's token, else ""
    bool devices = false;
    bool used = false;
    std::optional<QString> node;
    // Skip the whole call when the last successful refresh is more recent than this.
    std::optional<std::chrono::milliseconds> minimumInterval;
    // Set isNewUser and userNeverPurchased before the new record is applied (after a sign-up).
    bool markAsNew = false;
    bool useErrorMessage = true;
    // The caller holds `busy` and this refresh completes its operation: clear it at the end.
    bool endsBusyOperation = false;
    UserSuccessCallback onSuccess;
    UserErrorCallback onError;
};

struct RevokeTokenOptions
{
    std::optional<QString> token;  // default: the current record's token, else ""
    UserSuccessCallback onSuccess;
    UserErrorCallback onError;
};

struct LogoutOptions
{
    // Do not ask the backend to revoke the token (automatic sign-outs: the token is dead).
    bool skipRevoke = false;
    std::function<void()> onDone;
};

struct UserErrorOptions
{
    bool useErrorMessage = true;
    bool notify = true;
};

// The user of this client: nobody, a guest or a signed-in account. Answers the
// questions other parts ask of the user, keeps the record in the secure store,
// refreshes it, signs out, and turns failures of account operations into either
// the device-logged-out sign-out or the caller's error.
class UserModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool accountValid READ isAccountValid NOTIFY changed)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY changed)
    Q_PROPERTY(bool adminUser READ isAdminUser NOTIFY changed)
    Q_PROPERTY(QString userType READ userTypeOf NOTIFY changed)
    Q_PROPERTY(QString userName READ userName NOTIFY changed)
    Q_PROPERTY(QString remainingDataText READ remainingDataText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // Takes ApiClient, PreferenceStore and VpnController from the service
    // locator and starts loading the saved user.
    explicit UserModel(QObject *parent);
    ~UserModel() override;

    // The process instance, provided to every view.
    static UserModel &instance();
    static UserModel *create(QQmlEngine *, QJSEngine *);

    void setEndpoints(UserEndpoints endpoints) { m_endpoints = std::move(endpoints); }

    // Completes with the current user (or none) once the saved user has been read.
    QCoro::Task<std::optional<User>> waitLoaded();
    bool isLoaded() const { return m_loaded; }

    const std::optional<User> &user() const { return m_user; }
    bool hasUser() const { return m_user.has_value(); }
    QString userName() const { return m_user ? m_user->name.value_or(QString()) : QString(); }

    bool isAccountValid() const;
    bool isAdminUser() const;
    QString userTypeOf() const;
    std::chrono::milliseconds remainingTime() const;
    QString remainingDataText() const;

    bool planHasTime() const { return m_planHasTime; }
    void setPlanHasTime(bool value) { m_planHasTime = value; }
    bool busy() const { return m_busy; }
    // Operations of other parts that hold `busy` take it here; false when it is held already.
    bool tryBeginBusy();
    void endBusy();
    QStringList keptRoles() const { return m_keptRoles; }
    std::optional<QDateTime> lastRefreshAt() const { return m_lastRefreshAt; }

    bool isNewUser() const;
    bool userNeverPurchased() const;
    void setIsNewUser(bool value);
    void setUserNeverPurchased(bool value);

    // Makes the record current (none: signed out); does not notify.
    void setUser(std::optional<User> user);
    // Writes the record under "user"; a failed write is ignored.
    QCoro::Task<> saveUser(User user);
    QCoro::Task<std::optional<User>> loadSavedUser();

    QCoro::Task<UserResult> refreshUser(RefreshUserOptions options = {});
    QCoro::Task<UserResult> revokeToken(QString tokenId, RevokeTokenOptions options = {});
    // false when it did nothing (no API host has answered in this run).
    QCoro::Task<bool> logout(LogoutOptions options = {});
    // Guest sign-in: the guest record becomes current and is saved.
    QCoro::Task<UserResult> signInAsGuest(UserErrorCallback onError = {}, std::function<void()> onSuccess = {});

    // Ends a failed account operation: the backend's "invalid token" or
    // "invalid user" for a signed-in user starts the device-logged-out sign-out;
    // anything else goes to onError and notifies.
    UserResult handleUserError(std::exception_ptr error, const UserErrorCallback &onError = {},
                               UserErrorOptions options = {});
    // The device-logged-out popup, then a sign-out without revoking the token.
    QCoro::Task<> logoutAfterDeviceLoggedOut();

    void notifyListeners() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
    void busyChanged();

private:
    QCoro::Task<> loadInitialUser();
    QCoro::Task<> revokeAfterLogout(QString tokenId, QString token);
    // Menus, adverts, analytics and telemetry follow a new user type.
    void announceUserType(const QString &type);
    void setFlag(std::optional<bool> &flag, const char *prefKey, bool value);
    bool readFlag(std::optional<bool> &flag, const char *prefKey) const;
    QString reason() const;
    void setBusy(bool value);

    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<PreferenceStore> m_preferences;
    std::shared_ptr<VpnController> m_vpn;
    UserEndpoints m_endpoints;

    bool m_loaded = false;
    Notifier m_loadedNotifier;
    bool m_planHasTime = true;
    std::optional<User> m_user;
    // Read from the preferences at first use.
    mutable std::optional<bool> m_isNewUser;
    mutable std::optional<bool> m_userNeverPurchased;
    bool m_busy = false;
    std::optional<QDateTime> m_lastRefreshAt;
    QStringList m_keptRoles;
    bool m_deviceLogoutRunning = false;
    // Counts sign-outs, so an answer that was asked for before one is not applied after it.
    quint64 m_signOuts = 0;
};

// Installs the model into the hooks of the configuration, the tunnel and the
// audience checks: current user fields and tunnel user, the signed-in test,
// the device-logged-out popup, sign-out, error messages and the user type.
// model null: the process instance (looked up at each call).
void installUserModelHooks(UserModel *model = nullptr);

} // namespace vx
