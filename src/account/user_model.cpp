/*
 * Holds the signed-in user's record and keeps storage, analytics, telemetry and the tunnel in step
 * with it. Records arrive from the secure store at load or from AccountEndpoints, and pass through
 * setUser, which announces what changed; the callers save the record and emit changed()
 * themselves. Requests that suspend compare m_signOuts before and after, so an answer that arrives
 * after a sign-out is not taken in. Failures go through handleUserError, which makes the message
 * and, when the backend refused the session, starts the notice and the sign-out. The busy flag
 * lets one account operation run at a time.
 */
#include "account/user_model.h"

#include "core/latin1.h"
#include "vpn/node_service.h" // node list freshness path

#include "api/api_client.h"
#include "api/api_exception.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "platform/analytics_service.h"
#include "core/app_statics.h"
#include "core/byte_size.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "core/telemetry.h"
#include "core/time_text.h"
#include "core/translation.h"
#include "vpn/vpn_controller.h"

#include <QJsonObject>

namespace vx {

namespace {

QCoro::Task<> refreshForRegionTest(QPointer<UserModel> user, RefreshUserOptions options)
{
    if (user)
        co_await user->refreshUser(std::move(options));
}

bool isDeadSessionText(const QString &text)
{
    return text == QLatin1String(kReasonInvalidToken) || text == QLatin1String(kReasonInvalidUser);
}

// Only the backend's refusal ends a session; an "error" answer (a transport
// failure, a time-out, a server error) never does, whatever its text.
bool isSessionEndingRefusal(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MessageError &) {
        // A MessageError alone is not enough: its text must also be one of the two dead-session
        // reasons.
        return namesDeadSession(error);
    } catch (...) {
        return false;
    }
}

// A JSON scalar as text ("" when absent).
QString scalarText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return value.toVariant().toString();
    return {};
}

} // namespace

// Returns "" for a null pointer, an exception of unknown type or an error without text;
// handleUserError takes that as the sign to use its translated fallback. Handlers are tried in
// order, so the one for std::exception has to stay below the specific ones.
QString userErrorMessage(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const MessageError &e) {
        return e.message().value_or(QString());
    } catch (const ApiException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

bool namesDeadSession(std::exception_ptr error)
{
    if (!error)
        return false;
    // The message is compared first, then the separate reason of an ApiException, so an error with
    // some other message still counts if its reason matches. True here does not yet end a session;
    // isSessionEndingRefusal also requires a MessageError.
    if (isDeadSessionText(userErrorMessage(error)))
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return isDeadSessionText(e.reason().value_or(QString()));
    } catch (...) {
        return false;
    }
}

QCoro::Task<User> ApiAccountEndpoints::fetchUser(QString token, bool devices, bool used,
                                                 std::optional<QString> node)
{
    co_return co_await m_api.fetchUser(std::move(token), devices, used, std::move(node));
}

QCoro::Task<User> ApiAccountEndpoints::deleteToken(QString token, QString tokenId)
{
    co_return co_await m_api.deleteToken(std::move(token), std::move(tokenId));
}

QCoro::Task<User> ApiAccountEndpoints::fetchGuestUser()
{
    co_return co_await m_api.fetchGuestUser();
}

QCoro::Task<User> ApiAccountEndpoints::switchPlan(QString token, QString oid)
{
    co_return co_await m_api.requestPlanSwitch(token, oid);
}

UserModel::UserModel(AccountEndpoints &endpoints, const HostState &hosts, PreferenceStore &preferences,
                     VpnController &vpn, PagePresence &pages, DeviceLoggedOutNotice &notice, ClockSource clock,
                     AnalyticsService &analytics, const Translator &texts, SecureValues &secure,
                     TelemetryAttributes &telemetry, QObject *parent)
    : QObject(parent)
    , m_endpoints(endpoints)
    , m_hosts(hosts)
    , m_preferences(preferences)
    , m_vpn(vpn)
    , m_pages(pages)
    , m_notice(notice)
    , m_clock(std::move(clock))
    , m_analytics(analytics)
    , m_texts(texts)
    , m_secure(secure)
    , m_telemetry(telemetry)
{
}

UserModel::~UserModel() = default;

QCoro::Task<> UserModel::load()
{
    // The model can be destroyed while the store is being read. The guard is checked before the
    // gate, a member, is touched.
    QPointer<UserModel> self(this);
    co_await loadSavedUser();
    if (!self)
        co_return;
    // Opened after the saved record is in place, and also when there was none, so those in
    // waitLoaded() continue either way.
    m_loaded.open();
}

QCoro::Task<std::optional<User>> UserModel::waitLoaded()
{
    co_await m_loaded.wait();
    co_return std::optional<User>(m_user); // a copy: co_return of an lvalue would move from it
}

QCoro::Task<std::optional<User>> UserModel::loadSavedUser()
{
    QPointer<UserModel> self(this);
    const QJsonValue stored = co_await m_secure.readJsonValue(secure::user);
    if (!self)
        co_return std::nullopt;
    if (stored.isObject()) {
        const User user = userFromStoredJson(stored.toObject());
        // A record without its session (left by an older build's sign-out) signs nobody in.
        if (!user.data.isEmpty()) {
            // Taken in without saving, since the record has just come from the store.
            setUser(user);
            Q_EMIT changed();
        }
    }
    co_return std::optional<User>(m_user); // a copy: co_return of an lvalue would move from it
}

// A plain function, not a coroutine: the user is turned into text before it returns. Callers can
// therefore start the write detached with a user that is about to go out of scope; as a coroutine
// it would hold a dangling reference.
QCoro::Task<bool> UserModel::saveUser(const User &user)
{
    return m_secure.writeValue(secure::user, userToJson(user).toJsonText());
}

QString UserModel::reason() const
{
    return m_user ? m_user->data.value(QLatin1String("reason")).toString() : QString();
}

// Needs a uid other than "" and "0", a name and a token. After that either the status is "ok" or
// the reason is one of two that still count as a valid account. So uid "7" with status "error" and
// kReasonNotTime is valid, while uid "0" with status "ok" is not.
bool UserModel::isAccountValid() const
{
    if (!m_user)
        return false;
    const QString uid = m_user->uid.value_or(QString());
    if (uid.isEmpty() || uid == QLatin1String("0"))
        return false;
    if (m_user->name.value_or(QString()).isEmpty() || m_user->token.isEmpty())
        return false;
    const QString why = reason();
    return m_user->data.value(QLatin1String("status")).toString() == QLatin1String("ok")
           || why == QLatin1String(kReasonNotTime) || why == QLatin1String(kReasonNotFlow);
}

bool UserModel::isAdminUser() const
{
    return m_user && m_user->hasRole(latin1(kAdminRole));
}

QString UserModel::planType() const
{
    return m_user ? m_user->type : QString::fromLatin1(nodeTypeFree);
}

// Started and left to run: the caller gets no result, and listeners hear of a new record through
// changed().
void UserModel::refreshUserForNode(std::optional<QString> node)
{
    RefreshUserOptions options;
    options.used = true;
    options.node = std::move(node);
    startDetached(refreshForRegionTest(this, std::move(options)));
}

// The first match wins: no valid account, then the new-user flag, then the plan. A plan counts as
// free when its reason is one of the two below, less than a second is left or the type is empty.
// Free is split once more by past purchases: an expired plan with userNeverPurchased() false gives
// kUserTypeFreePurchased.
QString UserModel::userTypeOf() const
{
    if (!isAccountValid())
        return latin1(m_user ? kUserTypeGuest : kUserTypeAnonymous);
    if (isNewUser())
        return latin1(kUserTypeNew);
    const QString why = reason();
    QString type = m_user->type;
    if (why == QLatin1String(kReasonNotTime) || why == QLatin1String(kReasonNotFlow)
        || remainingTime() < std::chrono::seconds(1) || type.isEmpty())
        type = latin1(kUserTypeFree);
    if (type == QLatin1String(kUserTypeFree) && !userNeverPurchased())
        return latin1(kUserTypeFreePurchased);
    return type;
}

std::chrono::milliseconds UserModel::remainingTime() const
{
    if (!m_user || !m_user->endTime || !m_user->endTime->isValid())
        return std::chrono::milliseconds(0);
    const qint64 left = m_clock().msecsTo(*m_user->endTime);
    // Anything under a second, negative values included, becomes 0: 999 ms gives 0 and 1000 ms
    // stays 1000. Callers can compare with one second and never see a negative time.
    return std::chrono::milliseconds(left < 1000 ? 0 : left);
}

QString UserModel::remainingDataText() const
{
    const QString none = QStringLiteral("0 B");
    if (!m_user)
        return none;
    // A missing flow means unlimited, which differs from a flow of 0 or less; that is shown as "0
    // B".
    if (!m_user->flow)
        return QStringLiteral("∞");
    if (*m_user->flow > 0) {
        const QString formatted = formatByteSize(*m_user->flow);
        return formatted.isEmpty() ? none : formatted;
    }
    return none;
}

// The preference is read once and then answered from the member. This fills the cache even from
// const methods, so a changed preference is not seen until the flag is set through this class.
bool UserModel::readFlag(std::optional<bool> &flag, BoolPref key) const
{
    if (!flag)
        flag = m_preferences.value(key);
    return *flag;
}

bool UserModel::isNewUser() const
{
    return readFlag(m_isNewUser, pref::isNewUser);
}

bool UserModel::userNeverPurchased() const
{
    return readFlag(m_userNeverPurchased, pref::userNeverPurchased);
}

void UserModel::setIsNewUser(bool value)
{
    setFlag(m_isNewUser, pref::isNewUser, value);
}

void UserModel::setUserNeverPurchased(bool value)
{
    setFlag(m_userNeverPurchased, pref::userNeverPurchased, value);
}

void UserModel::setFlag(std::optional<bool> &flag, BoolPref key, bool value)
{
    // Worked out before the flag changes, to see whether the user type moves. If it doesn't, the
    // new value lives in memory only and is not written to the preferences.
    const QString before = userTypeOf();
    flag = value;
    const QString after = userTypeOf();
    if (after == before)
        return;
    announceUserType(after);
    startDetached(storeFlag(key, value));
}

// False is stored by removing the key, so a later read gets the preference's value for an absent
// key.
QCoro::Task<> UserModel::storeFlag(BoolPref key, bool value)
{
    if (value)
        co_await m_preferences.set(key, true);
    else
        co_await m_preferences.remove(key);
}

// setUser looks for this property among the analytics properties to find out whether a type was
// announced before.
void UserModel::announceUserType(const QString &type)
{
    m_analytics.setUserProperty(latin1(kUserTypeProperty), type);
    m_telemetry.setAttributes({{latin1(kUserTypeProperty), type}});
    Q_EMIT userTypeChanged(type);
}

// Replaces the record in memory and passes the change on. It neither saves the record nor emits
// changed(), so each caller has to do what it needs of the two.
void UserModel::setUser(std::optional<User> user)
{
    // The old uid and type, and the new uid, must be read before the move below: it overwrites
    // m_user and leaves the parameter moved from.
    const std::optional<QString> oldUid = m_user ? m_user->uid : std::nullopt;
    const std::optional<QString> newUid = user ? user->uid : std::nullopt;
    const bool uidChanged = oldUid != newUid;
    const QString typeBefore = userTypeOf();

    m_user = std::move(user);
    Q_EMIT recordChanged();
    const QString typeAfter = userTypeOf();

    const QVariantMap properties = m_analytics.userProperties();
    // Also entered with an unchanged uid when analytics has none yet, so the first call reports
    // even a signed-out state. Empty values are sent for a missing name or uid.
    if (uidChanged || !properties.contains(QStringLiteral("uid"))) {
        m_analytics.setAnalyticsUserId(newUid.value_or(QString()));
        const std::optional<QString> name = m_user ? m_user->name : std::nullopt;
        m_telemetry.setAttributes({{QStringLiteral("name"), name ? QVariant(*name) : QVariant()},
                                   {QStringLiteral("uid"), newUid ? QVariant(*newUid) : QVariant()}});
    }
    if (typeAfter != typeBefore || !properties.contains(latin1(kUserTypeProperty))) {
        MarkFetchedOptions everyLanguage;
        everyLanguage.allLanguages = true;
        m_hosts.freshness().markFetched(m_hosts, latin1(kNodeListPath), m_clock(), everyLanguage);
        announceUserType(typeAfter);
    }
    // Once raised, m_planHasTime keeps later records from asking for the selection check again.
    if (!m_planHasTime && remainingTime() >= std::chrono::seconds(1)) {
        // Otherwise the flag stays off and the next setUser tries again.
        if (m_pages.pageOnScreen() && m_nodeListPresent) {
            m_planHasTime = true;
            Q_EMIT selectionCheckDue(true, true);
        }
    }
    // Passed on with every record, not just a new uid, because a refresh can bring a new token for
    // the same user.
    m_vpn.setTunnelUser(m_user ? std::optional<TunnelUser>(TunnelUser{m_user->token, m_user->name.value_or(QString()),
                                                                       m_user->uid.value_or(QString())})
                               : std::nullopt);
    // Comes after setTunnelUser, so the push finds the new user in place. A running tunnel is left
    // alone.
    if (uidChanged && m_vpn.useNativeTunnel() && !m_vpn.tunneled())
        startDetached(m_vpn.pushTunnelToken());
}

void UserModel::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    Q_EMIT busyChanged();
}

// Nothing suspends between the test and the set, so two coroutines on the same thread can't both
// get true. Whoever gets true must see that busy ends, through endBusy() or a refresh with
// endsBusyOperation.
bool UserModel::tryBeginBusy()
{
    if (m_busy)
        return false;
    setBusy(true);
    return true;
}

// Does not check who holds busy, so only the holder may call it.
void UserModel::endBusy()
{
    setBusy(false);
}

QCoro::Task<UserResult> UserModel::refreshUser(RefreshUserOptions options)
{
    const QDateTime startedAt = m_clock();
    // The interval runs from the start of the last accepted refresh. With 60000 ms and a start at
    // 12:00:00, a call at 12:00:59 returns the current user as ok and skipped, and one at 12:01:00
    // goes out.
    if (options.minimumInterval && m_lastRefreshAt
        && m_lastRefreshAt->addMSecs(options.minimumInterval->count()) > startedAt) {
        UserResult skipped;
        skipped.ok = true;
        skipped.skipped = true;
        skipped.user = m_user;
        co_return skipped;
    }
    const QString token = options.token.value_or(m_user ? m_user->token : QString());
    // A counter rather than a look at m_user: after a sign-out and a new sign-in during the await,
    // a user would be present again, but not the one this request was for.
    const quint64 signOuts = m_signOuts;
    std::optional<User> fresh;
    std::exception_ptr failure;
    try {
        fresh = co_await m_endpoints.fetchUser(token, options.devices, options.used, options.node);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (options.endsBusyOperation)
            setBusy(false);
        co_return handleUserError(failure);
    }
    if (signOuts != m_signOuts) {
        // Signed out while the answer was on its way: it must not sign the user in again.
        if (options.endsBusyOperation)
            setBusy(false);
        UserResult dropped;
        dropped.skipped = true;
        co_return dropped;
    }
    if (options.markAsNew) {
        // The flags come before setUser, so the new record is announced at once as a new user and
        // not first under its plan type.
        setIsNewUser(true);
        setUserNeverPurchased(true);
    }
    setUser(*fresh);
    startDetached(saveUser(*fresh));
    if (options.markAsNew) {
        // Marked while nobody was signed in, the type did not move and nothing was stored: the
        // sign-up's flags must outlive this run all the same.
        co_await storeFlag(pref::isNewUser, true);
        co_await storeFlag(pref::userNeverPurchased, true);
    }
    // Reached only when the answer was taken in, so a failed or dropped refresh does not hold back
    // the next one.
    m_lastRefreshAt = startedAt;
    const QString why = fresh->data.value(QLatin1String("reason")).toString();
    if (why == QLatin1String(kReasonNotTime) || why == QLatin1String(kReasonNotFlow))
        startDetached(m_vpn.disconnectTunnel());
    // Released before changed(), so that a listener can begin an operation of its own from its
    // slot.
    if (options.endsBusyOperation)
        setBusy(false);
    Q_EMIT changed();
    UserResult done;
    done.ok = true;
    done.user = fresh;
    co_return done;
}

QCoro::Task<UserResult> UserModel::switchPlan(QString oid)
{
    const QDateTime startedAt = m_clock();
    const QString token = m_user ? m_user->token : QString();
    const quint64 signOuts = m_signOuts;
    std::optional<User> switched;
    std::exception_ptr failure;
    try {
        switched = co_await m_endpoints.switchPlan(token, oid);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return handleUserError(failure);
    if (signOuts != m_signOuts) {
        UserResult dropped;
        dropped.skipped = true;
        co_return dropped;
    }
    setUser(*switched);
    startDetached(saveUser(*switched));
    // The answer is a full user record, so it counts as a refresh for minimumInterval as well.
    m_lastRefreshAt = startedAt;
    const QString why = switched->data.value(QLatin1String("reason")).toString();
    if (why == QLatin1String(kReasonNotTime) || why == QLatin1String(kReasonNotFlow))
        startDetached(m_vpn.disconnectTunnel());
    Q_EMIT changed();
    UserResult done;
    done.ok = true;
    done.user = switched;
    co_return done;
}

QCoro::Task<UserResult> UserModel::revokeToken(QString tokenId, std::optional<QString> token)
{
    if (m_busy) {
        UserResult skipped;
        skipped.skipped = true;
        co_return skipped;
    }
    BusyGuard busy(this, &UserModel::setBusy);
    // After a sign-out m_user is already empty, so revokeAfterLogout hands in the token it was
    // given before the record went.
    const QString sent = token.value_or(m_user ? m_user->token : QString());
    const quint64 signOuts = m_signOuts;
    std::optional<User> fresh;
    std::exception_ptr failure;
    try {
        fresh = co_await m_endpoints.deleteToken(sent, tokenId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Released before the error is handled, which may start the sign-out, instead of at the
        // end of the scope.
        busy.release();
        co_return handleUserError(failure);
    }
    // Still the same session: a revocation sent by a sign-out does not sign the user in again.
    const bool take = isAccountValid() && signOuts == m_signOuts;
    if (take) {
        setUser(*fresh);
        startDetached(saveUser(*fresh));
    }
    busy.release();
    if (take)
        Q_EMIT changed();
    // Reports success with the answered user even when that user was not taken in.
    UserResult done;
    done.ok = true;
    done.user = fresh;
    co_return done;
}

QCoro::Task<> UserModel::revokeAfterLogout(QString tokenId, QString token)
{
    co_await revokeToken(tokenId, token);
}

QCoro::Task<bool> UserModel::logout(bool skipRevoke)
{
    // Without a chosen host nothing is touched, and false tells the caller so.
    if (!m_hosts.hostChosen())
        co_return false;
    // Raised before anything else, so requests still under way find a different count and drop
    // their answers.
    ++m_signOuts;
    QString tokenId;
    QString token;
    if (m_user) {
        // Both values are copied out before setUser clears the record. The id may be text or a
        // number in the JSON: 42 becomes "42".
        tokenId = scalarText(m_user->data.value(QLatin1String("token")).toObject().value(QLatin1String("id")));
        token = m_user->token;
    }
    setUser(std::nullopt);
    // Nothing of the account outlives its session, an administrator's roles included. The store
    // forgets it at once; the sign-out does not wait for the file.
    startDetached(m_secure.removeValue(secure::user));
    // A QCoro task runs as soon as it is created, so the disconnect starts here while signedOut
    // and the revocation go ahead without waiting for it. It is awaited further down, so that
    // changed() comes after it.
    std::optional<QCoro::Task<>> disconnecting;
    if (m_vpn.tunneled())
        disconnecting.emplace(m_vpn.disconnectTunnel());
    Q_EMIT signedOut();
    if (!skipRevoke && !tokenId.isEmpty())
        startDetached(revokeAfterLogout(tokenId, token));
    if (disconnecting)
        co_await std::move(*disconnecting);
    Q_EMIT changed();
    co_return true;
}

QCoro::Task<UserResult> UserModel::signInAsGuest()
{
    std::optional<User> guest;
    std::exception_ptr failure;
    try {
        guest = co_await m_endpoints.fetchGuestUser();
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed fetch leaves the current record as it is.
    if (failure)
        co_return handleUserError(failure);
    setUser(*guest);
    startDetached(saveUser(*guest));
    Q_EMIT changed();
    UserResult done;
    done.ok = true;
    done.user = guest;
    co_return done;
}

UserResult UserModel::handleUserError(std::exception_ptr error)
{
    UserResult result;
    result.message = userErrorMessage(error);
    result.error = error;
    // An error without text gets the translated fallback, both as the message and as the error, so
    // code that later reads result.error finds the same text.
    if (result.message.isEmpty()) {
        result.message = m_texts.translate(QStringLiteral("unexpected_error"));
        result.error = std::make_exception_ptr(MessageError(result.message));
    }
    // Asks about the original error, not result.error, which may be the MessageError made above.
    result.signedOut = endsSession(error);
    return result;
}

bool UserModel::endsSession(std::exception_ptr error)
{
    // Needs a refusal, a valid account to sign out and a page on which to show the notice;
    // otherwise the caller just gets the error.
    if (!error || !isSessionEndingRefusal(error) || !isAccountValid() || !m_pages.pageOnScreen())
        return false;
    // The caller is answered now; the popup and the sign-out follow on their own.
    if (!m_deviceLogoutRunning)
        startDetached(endSessionAfterDeviceLoggedOut());
    // Also true while an earlier refusal is still being dealt with, so several requests failing
    // together all report the ended session but share one notice.
    return true;
}

QCoro::Task<> UserModel::endSessionAfterDeviceLoggedOut()
{
    if (m_deviceLogoutRunning)
        co_return;
    // Set before the first suspension and cleared after the sign-out, so refusals arriving while
    // the notice is open don't start a second one.
    m_deviceLogoutRunning = true;
    QPointer<UserModel> self(this);
    try {
        co_await m_notice.showDeviceLoggedOut();
    } catch (...) {
        // The sign-out must happen even when the popup fails.
    }
    if (!self)
        co_return;
    // The backend has already refused this session, so no revocation is sent.
    co_await logout(true);
    m_deviceLogoutRunning = false;
}

} // namespace vx
