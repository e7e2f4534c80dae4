/*
 * Lists the devices signed in to an account and revokes their tokens, with the rows built from
 * m_tokens. In sign-in mode the tokens come from the route and revoking runs the login callback;
 * otherwise changes of the user model trigger a fetch, and revoking goes through that model.
 * unbind marks a row as loading and hands its id to revoke, which finds the row again after
 * waiting and removes either the row or the mark. Both coroutines check that the page still exists
 * before they touch its state.
 */
#include "screens/account/device_list_page_state.h"

#include "account/user_model.h"
#include "api/freshness_cache.h"
#include "ui/route_pages.h"
#include "core/async.h"
#include "core/translation.h"
#include "platform/device_identity.h"
#include "screens/account/account_page_ports.h"
#include "screens/account/login_page_state.h"

#include <QPointer>

namespace vx {

namespace {

// Platform words the backend sends, shown translated.
[[maybe_unused]] constexpr const char *kPlatformWords[] = {trKey("macos"), trKey("windows"), trKey("linux"),
                                                           trKey("android"), trKey("ios")};

// Every value of an entry is read as text; an absent or null one stays absent.
QString textOf(const QVariantMap &entry, const char *key)
{
    const QVariant value = entry.value(QLatin1String(key));
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

} // namespace

QString deviceLastUsedText(const Translator &texts, const QVariant &lastUsed)
{
    // Stays empty for an absent value and for text that can't be parsed, and both lead to the
    // "unavailable" line.
    std::optional<QDateTime> time;
    if (lastUsed.isValid() && !lastUsed.isNull())
        time = parseServerTime(lastUsed.toString());
    // The limit is midnight in local time: 2000-01-01 00:00 UTC seen five hours west of UTC is
    // 1999/12/31 19:00 and counts as unknown, as does any time in 1970.
    const QDateTime local = time ? time->toLocalTime() : QDateTime();
    // Times before 2000 are placeholders of devices that never reported a use.
    const bool known = time && local >= QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    TrOptions options;
    options.defaultText = QStringLiteral("");
    options.params = {{QStringLiteral("last_used"),
                       time ? local.toString(QStringLiteral("yyyy/MM/dd HH:mm")) : QString()}};
    return known ? texts.translate(QStringLiteral("device_last_used"), options)
                 : texts.translate(QStringLiteral("device_last_used_unavailable"), options);
}

DeviceListPageState::DeviceListPageState(UserModel &user, const DeviceIdentity &device,
                                         AccountNavigation &navigation, AccountNotices &notices,
                                         AccountFollowUp &events, const Translator &texts, QVariantMap args,
                                         QObject *parent)
    : PageState(parent)
    , m_user(user)
    , m_device(device)
    , m_navigation(navigation)
    , m_notices(notices)
    , m_events(events)
    , m_texts(texts)
{
    // The type must match exactly and the callback must not be empty. Anything else leaves m_login
    // invalid, and the page works in its fetching mode. m_login is set nowhere else, so the mode
    // stays fixed for the life of the page.
    const QVariant login = args.value(QStringLiteral("login"));
    if (login.metaType() == QMetaType::fromType<DeviceLoginCallback>() && login.value<DeviceLoginCallback>())
        m_login = login;
    m_tokens = args.value(QStringLiteral("tokens")).toList();
}

void DeviceListPageState::onStart()
{
    // loading() includes the model's busy state, so its changes are passed on as loading changes.
    // This is needed in both modes and therefore comes before the return.
    connect(&m_user, &UserModel::busyChanged, this, &DeviceListPageState::loadingChanged);
    // A sign-in mode page shows the list it was given and nothing else.
    if (signInMode())
        return;
    connect(&m_user, &UserModel::changed, this, &DeviceListPageState::accountChanged);
    // A fetch that had to wait for a busy model starts from this signal once the model is free.
    connect(&m_user, &UserModel::busyChanged, this, &DeviceListPageState::accountChanged);
    // Covers an account that was signed in before the page opened and may send no further signal.
    accountChanged();
}

QVariantList DeviceListPageState::devices() const
{
    // Rows keep the order of m_tokens, so the index of a row is the index unbind() expects.
    QVariantList rows;
    const QString thisDevice = m_device.deviceId();
    for (const QVariant &value : m_tokens) {
        const QVariantMap entry = value.toMap();
        const QString name = textOf(entry, "device_name");
        const QString platform = textOf(entry, "platform");
        const QString device = textOf(entry, "device");
        // An entry without a device id is never taken for this device, even if the local id is
        // empty too.
        const bool current = !device.isEmpty() && device == thisDevice;
        QString system;
        // The version is shown only after a platform: "macos" with "14.2" becomes the translated
        // word, a space and 14.2, while a version alone leaves the text empty.
        if (!platform.isEmpty()) {
            TrOptions asSent;
            asSent.defaultText = platform;
            system = m_texts.translate(platform, asSent) + QLatin1Char(' ') + textOf(entry, "device_os_version");
        }
        rows.append(QVariantMap{
            {QStringLiteral("name"), name.isEmpty() ? m_texts.translate(QStringLiteral("unknown_device")) : name},
            {QStringLiteral("model"), textOf(entry, "device_model")},
            {QStringLiteral("system"), system},
            {QStringLiteral("lastUsed"), deviceLastUsedText(m_texts, entry.value(QStringLiteral("last_used")))},
            {QStringLiteral("current"), current},
            // Signing in, this device holds no session: an entry of it is a stale token (its
            // revoke lost on the way), which must go for the sign-in to finish.
            {QStringLiteral("revocable"), !current || signInMode()},
            {QStringLiteral("loading"), entry.value(QStringLiteral("loading")).toBool()},
        });
    }
    return rows;
}

bool DeviceListPageState::loading() const
{
    return m_loading || m_user.busy();
}

void DeviceListPageState::setLoading(bool value)
{
    if (value == m_loading)
        return;
    m_loading = value;
    Q_EMIT loadingChanged();
}

int DeviceListPageState::rowOf(const QString &id) const
{
    // Gives the first match, or -1 once the token is gone from the list.
    for (int i = 0; i < m_tokens.size(); ++i) {
        if (textOf(m_tokens.at(i).toMap(), "id") == id)
            return i;
    }
    return -1;
}

void DeviceListPageState::accountChanged()
{
    if (isDisposed())
        return;
    const bool signedIn = m_user.isAccountValid();
    // Only the step from signed out to signed in asks for a refresh, and the request is kept until
    // it can run. A sign-in seen while the model is busy sets the flag and returns; the later
    // busyChanged finds it still set and fetches.
    m_refreshPending = m_refreshPending || (!m_wasSignedIn && signedIn);
    m_wasSignedIn = signedIn;
    if (!signedIn || !m_refreshPending || m_user.busy())
        return;
    setLoading(true);
    // Cleared before the fetch starts, because the fetch itself can make the model signal and come
    // back here, which would otherwise start a second one.
    m_refreshPending = false;
    startDetached(fetch());
}

QCoro::Task<> DeviceListPageState::fetch()
{
    QPointer<DeviceListPageState> self(this);
    BusyGuard loading(this, &DeviceListPageState::setLoading);
    AccountNotices &notices = m_notices;
    AccountNavigation &navigation = m_navigation;
    RefreshUserOptions options;
    options.devices = true;
    const UserResult result = co_await m_user.refreshUser(options);
    if (!self || isDisposed())
        co_return;
    loading.release();
    if (result.ok && result.user) {
        m_tokens = result.user->tokens.toVariantList();
        Q_EMIT devicesChanged();
        co_return;
    }
    // Another operation held the account: the next change tries again.
    if (result.skipped) {
        m_refreshPending = true;
        co_return;
    }
    if (result.signedOut)
        co_return;
    // Without a result there is no list to show, so the page closes after the notice. A skipped or
    // signed-out result has returned before this point.
    notices.showFailure(QString(), result.message);
    navigation.back();
}

void DeviceListPageState::unbind(int row)
{
    if (row < 0 || row >= m_tokens.size())
        return;
    QVariantMap entry = m_tokens.at(row).toMap();
    // A row already being revoked ignores further presses.
    if (entry.value(QStringLiteral("loading")).toBool())
        return;
    const QString id = textOf(entry, "id");
    entry.insert(QStringLiteral("loading"), true);
    // The entry is a copy, so the mark takes effect only once it is written back.
    m_tokens[row] = entry;
    Q_EMIT devicesChanged();
    m_events.logEvent(QString::fromLatin1(kEventDeviceUnbind),
                      {{QStringLiteral("type"), signInMode() ? QStringLiteral("max reached") : QStringLiteral("user action")}});
    startDetached(revoke(id));
}

QCoro::Task<> DeviceListPageState::revoke(QString id)
{
    QPointer<DeviceListPageState> self(this);
    // Stays false in sign-in mode, as the callback reports no result: if the page is still open
    // afterwards, the row gets its button back.
    bool removed = false;
    if (signInMode()) {
        // The sign-in shows its own busy popup, failure and navigation.
        co_await m_login.value<DeviceLoginCallback>()(id);
    } else {
        AccountNotices &notices = m_notices;
        const UserResult result = co_await m_user.revokeToken(id);
        removed = result.ok;
        if (!result.ok && !result.skipped && !result.signedOut && self && !self->isDisposed())
            notices.showFailure(QStringLiteral("unbind_error_title"), QString());
    }
    if (!self || isDisposed())
        co_return;
    // The index may have moved during the wait. If row 0 is removed while the token of row 2 is
    // being revoked, that token is now found at row 1.
    const int row = rowOf(id);
    if (row < 0)
        co_return;
    if (removed) {
        m_tokens.removeAt(row);
    } else {
        // The button is back for another try.
        QVariantMap entry = m_tokens.at(row).toMap();
        // An absent mark reads as false in devices(), so removing it is enough.
        entry.remove(QStringLiteral("loading"));
        m_tokens[row] = entry;
    }
    Q_EMIT devicesChanged();
}

} // namespace vx
