#pragma once

#include "api/user.h"
#include "core/async.h"
#include "core/page_presence.h"
#include "core/translation.h"
#include "core/session.h"
#include "core/time_text.h"
#include "vpn/node_service.h"
#include "core/storage_keys.h"
#include "vpn/region_selection.h"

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

class HostState;

class AnalyticsService;
class ApiClient;
class PreferenceStore;
class SecureValues;
class TelemetryAttributes;
class VpnController;

// Secure-store key and preferences of the user.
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

// The message text of an error as pages show it: the message of a MessageError
// or an ApiException, what() of another std::exception; empty when there is none.
QString userErrorMessage(std::exception_ptr error);
// Whether the failure names a dead session ("invalid token", "invalid user"): in its message
// (userErrorMessage) or, for an "error" answer, in the server's reason. Only a refusal naming it
// ends the session by the account's rule (Session::endsSession).
bool namesDeadSession(std::exception_ptr error);

// The account endpoints the model calls.
class AccountEndpoints
{
public:
    virtual ~AccountEndpoints() = default;
    virtual QCoro::Task<User> fetchUser(QString token, bool devices, bool used, std::optional<QString> node) = 0;
    virtual QCoro::Task<User> deleteToken(QString token, QString tokenId) = 0;
    virtual QCoro::Task<User> fetchGuestUser() = 0;
    // Makes another order of the account the current one; only an "ok" answer gives a user.
    virtual QCoro::Task<User> switchPlan(QString token, QString oid) = 0;
};

// The account endpoints of the API client.
class ApiAccountEndpoints final : public AccountEndpoints
{
public:
    explicit ApiAccountEndpoints(ApiClient &api) : m_api(api) {}
    QCoro::Task<User> fetchUser(QString token, bool devices, bool used, std::optional<QString> node) override;
    QCoro::Task<User> deleteToken(QString token, QString tokenId) override;
    QCoro::Task<User> fetchGuestUser() override;
    QCoro::Task<User> switchPlan(QString token, QString oid) override;

private:
    ApiClient &m_api;
};

// The app's popup telling the user that this device was signed out; completes when it closes.
class DeviceLoggedOutNotice
{
public:
    virtual ~DeviceLoggedOutNotice() = default;
    virtual QCoro::Task<> showDeviceLoggedOut() = 0;
};

// How an account operation ended. Every operation completes with one of these.
struct UserResult
{
    bool ok = false;
    // Nothing was done: a refresh inside its minimum interval, a second
    // operation while one holds `busy`, an answer that arrived after a sign-out.
    bool skipped = false;
    // The failure ended the session on this device (device-logged-out popup and sign-out).
    bool signedOut = false;
    std::optional<User> user;  // the record of a success
    std::exception_ptr error;  // the failure, with a message a page can show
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
    // The caller holds `busy` and this refresh completes its operation: clear it at the end.
    bool endsBusyOperation = false;
};

// What the store models ask of the account beyond the session.
class AccountRecord
{
public:
    virtual ~AccountRecord() = default;
    virtual std::optional<User> currentUser() const = 0;
    virtual void setUserNeverPurchased(bool value) = 0;
    virtual void setIsNewUser(bool value) = 0;
    virtual QCoro::Task<UserResult> refreshUser(RefreshUserOptions options = {}) = 0;
};

// The user of this client: nobody, a guest or a signed-in account. Answers the
// questions other parts ask of the user, keeps the record in the secure store,
// refreshes it, signs out, and owns the rule that decides which failures end the session.
class UserModel : public QObject, public Session, public AccountRecord, public NodeUser, public RegionUser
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
    // Reads nothing of the stores until load.
    UserModel(AccountEndpoints &endpoints, const HostState &hosts, PreferenceStore &preferences, VpnController &vpn,
              PagePresence &pages, DeviceLoggedOutNotice &notice, ClockSource clock, AnalyticsService &analytics,
              const Translator &texts, SecureValues &secure, TelemetryAttributes &telemetry,
              QObject *parent = nullptr);
    ~UserModel() override;

    // Defined by the composition root: QML gets the root's instance.
    static UserModel *create(QQmlEngine *, QJSEngine *);

    // Reads the saved user, once the stores follow the saved brand.
    QCoro::Task<> load();
    // Completes with the current user (or none) once the saved user has been read.
    QCoro::Task<std::optional<User>> waitLoaded();
    bool isLoaded() const { return m_loaded.isOpen(); }

    const std::optional<User> &user() const { return m_user; }
    std::optional<User> currentUser() const override { return m_user; }
    bool hasUser() const { return m_user.has_value(); }
    QString userName() const override { return m_user ? m_user->name.value_or(QString()) : QString(); }
    QString userId() const override { return m_user ? m_user->uid.value_or(QString()) : QString(); }

    QString token() const override { return m_user ? m_user->token : QString(); }
    bool isAccountValid() const override;
    bool isAdminUser() const override;
    QString userTypeOf() const override;
    std::chrono::milliseconds remainingTime() const;
    QString remainingDataText() const;

    bool planHasTime() const { return m_planHasTime; }
    void setPlanHasTime(bool value) { m_planHasTime = value; }
    // Whether the node state holds a node list: the composition root follows the node service's
    // nodeListChanged with it. The selection is checked again only over a list.
    void setNodeListPresent(bool present) { m_nodeListPresent = present; }
    bool busy() const { return m_busy; }
    // Operations of other parts that hold `busy` take it here; false when it is held already.
    bool tryBeginBusy();
    void endBusy();
    std::optional<QDateTime> lastRefreshAt() const { return m_lastRefreshAt; }

    bool isNewUser() const;
    bool userNeverPurchased() const;
    void setIsNewUser(bool value) override;
    void setUserNeverPurchased(bool value) override;

    // Makes the record current (none: signed out); does not notify.
    void setUser(std::optional<User> user);
    // Writes the record under "user"; a failed write is ignored.
    // The store reads it back at once; whoever starts the write need not wait for the file.
    QCoro::Task<bool> saveUser(const User &user);
    QCoro::Task<std::optional<User>> loadSavedUser();

    QCoro::Task<UserResult> refreshUser(RefreshUserOptions options = {}) override;
    // token: default the current record's token, else "".
    QCoro::Task<UserResult> revokeToken(QString tokenId, std::optional<QString> token = std::nullopt);
    // skipRevoke: do not ask the backend to revoke the token (automatic sign-outs: the token is
    // dead). false when it did nothing (no API host has answered in this run).
    QCoro::Task<bool> logout(bool skipRevoke = false);
    // Makes the order oid the current plan: the switched user becomes current and is saved. A
    // refusal changes nothing.
    QCoro::Task<UserResult> switchPlan(QString oid);
    // Guest sign-in: the guest record becomes current and is saved.
    QCoro::Task<UserResult> signInAsGuest();

    // The region test's view: the record's plan type ("free" without one), and a refresh with the
    // used traffic and the node ("name|type"), started and not waited for.
    bool hasUserRecord() const override { return m_user.has_value(); }
    QString planType() const override;
    void refreshUserForNode(std::optional<QString> node) override;

    // Ends a failed account operation: a failure that ends the session starts the
    // device-logged-out sign-out; any other is returned for the caller to report.
    UserResult handleUserError(std::exception_ptr error);
    bool endsSession(std::exception_ptr error) override;
    QCoro::Task<> endSessionAfterDeviceLoggedOut() override;

    void notifyListeners() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
    // The record was replaced (setUser), before the model notifies its views.
    void recordChanged();
    // The user type changed (or was announced for the first time); what is chosen by it
    // (adverts) is chosen again.
    void userTypeChanged(const QString &type);
    void busyChanged();
    // A sign-out dropped the session: what was loaded for it goes.
    void signedOut();
    // The plan has time again while a page is on screen: the node selection is checked again.
    void selectionCheckDue(bool retest, bool clearWhenEmpty);

private:
    QCoro::Task<> revokeAfterLogout(QString tokenId, QString token);
    // Analytics and telemetry follow a new user type.
    void announceUserType(const QString &type);
    void setFlag(std::optional<bool> &flag, BoolPref key, bool value);
    // Stores a flag as true, or removes its preference.
    QCoro::Task<> storeFlag(BoolPref key, bool value);
    bool readFlag(std::optional<bool> &flag, BoolPref key) const;
    QString reason() const;
    void setBusy(bool value);

    AccountEndpoints &m_endpoints;
    const HostState &m_hosts;
    PreferenceStore &m_preferences;
    VpnController &m_vpn;
    PagePresence &m_pages;
    DeviceLoggedOutNotice &m_notice;
    ClockSource m_clock;
    AnalyticsService &m_analytics;
    const Translator &m_texts;
    SecureValues &m_secure;
    TelemetryAttributes &m_telemetry;

    Latch m_loaded;
    bool m_planHasTime = true;
    bool m_nodeListPresent = false;
    std::optional<User> m_user;
    // Read from the preferences at first use.
    mutable std::optional<bool> m_isNewUser;
    mutable std::optional<bool> m_userNeverPurchased;
    bool m_busy = false;
    std::optional<QDateTime> m_lastRefreshAt;
    bool m_deviceLogoutRunning = false;
    // Counts sign-outs, so an answer that was asked for before one is not applied after it.
    quint64 m_signOuts = 0;
};

} // namespace vx
