/*
 * Forwards the home screen's questions and requests to the application's models and services,
 * translating types and missing values on the way. Queries ask the model at the time of the call
 * and nothing is cached, so two calls can give different answers. Changes travel back as Qt signal
 * connections bound to a context object of the caller. Work the caller may wait for is returned as
 * a coroutine task, while link openings and the popup count are started detached and report
 * nothing back.
 */
#include "screens/home/home_services.h"

#include "account/user_model.h"
#include "core/build_settings.h"
#include "core/latin1.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "platform/secure_store.h"
#include "ui/action_dispatcher.h"
#include "api/host_state.h"
#include "core/telemetry.h"
#include "platform/analytics_service.h"
#include "platform/preference_store.h"
#include "screens/home/home_screen_state.h"
#include "content/menu_model.h"
#include "vpn/internet_verifier.h"
#include "vpn/node_service.h"
#include "vpn/region_selection.h"

#include <cmath>

namespace vx {

namespace {

// "" when absent or unreadable: the secure store never fails its caller.
QCoro::Task<QString> homeSecureText(SecureValues &store, SecureKey key)
{
    // The coroutine keeps only a reference to the store, so the store must live until this task
    // has finished.
    QCoro::Task<std::optional<QString>> reading = store.readValue(key);
    const std::optional<QString> text = co_await std::move(reading);
    // A stored empty text and a missing one look the same to the caller.
    co_return text.value_or(QString());
}

// The text is taken by value because the coroutine can outlive the caller's string. The write's
// bool is dropped: waiting for this task tells that the write has ended, not how.
QCoro::Task<> storeHomeSecureText(SecureValues &store, SecureKey key, QString text)
{
    QCoro::Task<bool> writing = store.writeValue(key, std::move(text));
    co_await std::move(writing);
}

// Each link opened from here is marked as coming from outside; final is true only for
// openTypedAddress.
LinkOptions outsideLinkOptions(const QString &event, bool final)
{
    LinkOptions options;
    options.eventName = event;
    options.origin = LinkOrigin::Outside;
    options.final = final;
    return options;
}

} // namespace

bool UserModelHomeAccount::hasUser() const
{
    return m_user.hasUser();
}

bool UserModelHomeAccount::isAccountValid() const
{
    return m_user.isAccountValid();
}

std::chrono::milliseconds UserModelHomeAccount::remainingTime() const
{
    return m_user.remainingTime();
}

QString UserModelHomeAccount::remainingDataText() const
{
    return m_user.remainingDataText();
}

// Decides from the user's flow value: 0 or -5 gives true, 12.5 gives false, and so does an absent,
// infinite or NaN value.
bool UserModelHomeAccount::dataUsedUp() const
{
    const auto &user = m_user.user();
    if (!user)
        return true;
    // Unlimited, or a count that is not a number: nothing says the allowance is gone.
    return user->flow && std::isfinite(*user->flow) && *user->flow <= 0;
}

// None stands for two cases, no user at all and a user without an oid.
std::optional<QString> UserModelHomeAccount::orderId() const
{
    return m_user.user() ? m_user.user()->oid : std::nullopt;
}

std::optional<QString> UserModelHomeAccount::planType() const
{
    if (!m_user.user())
        return std::nullopt;
    // A user without a type gives none as well, which planExpiryNoticeDays counts as the free
    // plan.
    return m_user.user()->type;
}

QCoro::Task<> UserModelHomeAccount::refreshUser(std::optional<QString> node, bool used,
                                                std::optional<std::chrono::milliseconds> minimumInterval)
{
    // The options live in this coroutine's frame, so they stay valid while the refresh is awaited.
    // An absent node or interval is passed on as absent, not replaced by a default here.
    RefreshUserOptions options;
    options.node = std::move(node);
    options.used = used;
    options.minimumInterval = minimumInterval;
    co_await m_user.refreshUser(options);
}

QMetaObject::Connection UserModelHomeAccount::onChanged(QObject *context, std::function<void()> listener)
{
    // The listener takes no arguments, so it has to query the account again to learn what changed.
    return QObject::connect(&m_user, &UserModel::changed, context, std::move(listener));
}

bool NodeServiceHomeNodes::hasSelection() const
{
    return m_nodes.selection().has_value();
}

QString NodeServiceHomeNodes::selectedType() const
{
    // Without a selection the type is an empty string; hasSelection tells that case from a
    // selection whose type is empty.
    return m_nodes.selection() ? m_nodes.selection()->type : QString();
}

// Builds a comparable text for the selected node: name "a" and type "b" give "a|b", a name alone
// gives "a|", a type alone "|b".
std::optional<QString> NodeServiceHomeNodes::selectionKey() const
{
    const auto &selection = m_nodes.selection();
    // A selection can exist without a selected node, so both are checked before the dereference
    // below.
    if (!selection || !selection->selected)
        return std::nullopt;
    const Node &node = *selection->selected;
    // With neither part the key would be a bare "|", equal for all such nodes; none is returned
    // instead.
    if (!node.name && !node.type)
        return std::nullopt;
    return node.name.value_or(QString()) + QLatin1Char('|') + node.type.value_or(QString());
}

QCoro::Task<> NodeServiceHomeNodes::clearNodeSelection()
{
    co_await m_nodes.clearNodeSelection();
}

QCoro::Task<> NodeServiceHomeNodes::refreshNodes(bool retestSelection)
{
    co_await m_nodes.refreshNodes(retestSelection);
}

bool NodeServiceHomeNodes::regionTestRunning() const
{
    // Either kind of test counts, the one the user started or the silent one.
    return m_nodes.interactiveTestRunning() || m_nodes.silentTestRunning();
}

// Returns a list of pairs rather than a map, so the regions keep the order in which regions()
// gives them. A region whose node list is empty still gets its entry.
QList<QPair<QString, QList<NodePtr>>> NodeServiceHomeNodes::enabledRegions(const QString &type) const
{
    const RegionNodes regions = m_nodes.enabledNodes().value(type);
    QList<QPair<QString, QList<NodePtr>>> out;
    for (const QString &region : regions.regions())
        out.append({region, regions.nodes(region)});
    return out;
}

QCoro::Task<> NodeServiceHomeNodes::selectRegionSilently(QString type, QString region, QList<NodePtr> nodes)
{
    // Goes to the region selection, not to the node service as the other methods here do. The
    // arguments are owned by this coroutine and can therefore be moved on.
    co_await m_regions.selectRegion(std::move(type), std::move(region), std::move(nodes), {}, true);
}

std::chrono::milliseconds VerifierHomeInternetCheck::verdictWaitBound() const
{
    return m_verifier.verdictWaitBound();
}

bool HostStateHomeHosts::hostChosen() const
{
    return m_hosts.hostChosen();
}

void AnalyticsHomeEvents::logEvent(const QString &name, const QVariantMap &parameters)
{
    m_analytics.logEvent(name, parameters);
}

void RecorderHomeTelemetry::recordTelemetry(const QString &kind, const QString &message)
{
    // The kind only decides whether to record: with its switch off nothing happens, and with it on
    // the record holds the message but not the kind.
    if (m_telemetry.isLogEventOn(kind))
        m_telemetry.record({{QStringLiteral("message"), message}});
}

QVariantList MenuModelHomeMenus::sideMenuSections() const
{
    return m_menus.sideMenuSections();
}

QVariantList MenuModelHomeMenus::appBarMenuItems() const
{
    return m_menus.appBarMenuItems();
}

QMetaObject::Connection MenuModelHomeMenus::onChanged(QObject *context, std::function<void()> listener)
{
    return QObject::connect(&m_menus, &MenuModel::changed, context, std::move(listener));
}

std::optional<QString> LoadedHomeConfig::configValue(const QString &key) const
{
    // An absent key gives none, and the fallback is left to the caller, as the search bar does
    // with its built-in host pattern.
    return presentConfigValue(m_config, key);
}

int LoadedHomeConfig::popupDisplayLimit() const
{
    // The qualifier is needed: inside this method the plain name would find the method itself,
    // which takes no argument.
    return vx::popupDisplayLimit(m_config);
}

QString LoadedHomeConfig::webSearchAddress() const
{
    // searchInputAddress appends the encoded words directly, so the setting must end where the
    // query value begins: an ending "?q=" and the words "a b" give "?q=a%20b".
    return BuildSettings::string(QStringLiteral("web_search_url"));
}

QMetaObject::Connection LoadedHomeConfig::onApplied(QObject *context, std::function<void()> listener)
{
    // This is the same signal MenuModelHomeMenus::onChanged uses, so a caller connected to both is
    // called twice for one change.
    return QObject::connect(&m_menus, &MenuModel::changed, context, std::move(listener));
}

int StoredHomeRecords::popupCount() const
{
    return int(m_preferences.value(pref::homeNoticePopupCount));
}

void StoredHomeRecords::setPopupCount(int count)
{
    // Returns without waiting for the write, and a failure does not reach the caller.
    startDetached(m_preferences.set(pref::homeNoticePopupCount, count));
}

bool StoredHomeRecords::noticeHidden() const
{
    return m_preferences.value(pref::hideHomeNotice);
}

QMetaObject::Connection StoredHomeRecords::onNoticeHiddenChanged(QObject *context, std::function<void()> listener)
{
    // The store has one signal for its keys, so the lambda filters by key. It owns the listener,
    // because it lives on after this call returns.
    return QObject::connect(&m_preferences, &PreferenceStore::changed, context,
                            [listener = std::move(listener)](const QString &key) {
                                if (key == pref::hideHomeNotice.key())
                                    listener();
                            });
}

QCoro::Task<QString> StoredHomeRecords::closedPopupText()
{
    // Not a coroutine itself: the helper's task is returned as it is and refers to the store, not
    // to this object.
    return homeSecureText(m_secure, secure::homeNotice);
}

QCoro::Task<> StoredHomeRecords::setClosedPopupText(QString text)
{
    // The text moves into the helper's frame, so nothing refers to this call's parameter once it
    // returns.
    return storeHomeSecureText(m_secure, secure::homeNotice, std::move(text));
}

QCoro::Task<QString> StoredHomeRecords::noticedOrder()
{
    return homeSecureText(m_secure, secure::lastOid);
}

QCoro::Task<> StoredHomeRecords::setNoticedOrder(QString orderId)
{
    return storeHomeSecureText(m_secure, secure::lastOid, std::move(orderId));
}

QCoro::Task<bool> DispatcherHomeLinks::canOpenLink(QString link)
{
    // Asks with the same outside origin that the openings below use.
    QCoro::Task<bool> check = m_actions.canOpenLink(std::move(link), false, LinkOrigin::Outside);
    const bool opens = co_await std::move(check);
    co_return opens;
}

void DispatcherHomeLinks::openLink(const QString &link, const QString &event)
{
    startDetached(m_actions.openLink(link, outsideLinkOptions(event, false)));
}

void DispatcherHomeLinks::openLinkOrRoute(const QString &link, const QString &event)
{
    // Same options as openLink; only the dispatcher's entry point differs.
    startDetached(m_actions.openLinkOrRoute(link, outsideLinkOptions(event, false)));
}

void DispatcherHomeLinks::openTypedAddress(const QString &address, const QString &event)
{
    // The user's words go nowhere with the user's token in them.
    startDetached(m_actions.openLinkOrRoute(address, outsideLinkOptions(event, true)));
}

QString LocaleHomeTexts::translateFirstOf(const QStringList &keys, const QVariantMap &params) const
{
    // Only the parameters are set; the remaining options keep their defaults.
    TrOptions options;
    options.params = params;
    return m_locale.translateFirstOf(keys, options);
}

QMetaObject::Connection LocaleHomeTexts::onChanged(QObject *context, std::function<void()> listener)
{
    // Texts already handed out are plain strings and do not follow a change, so the listener must
    // ask for them again.
    return QObject::connect(&m_locale, &LocaleModel::changed, context, std::move(listener));
}

bool PreferenceConnectPreferences::showSitesOnConnect() const
{
    // Read at each call, so a changed preference counts from the next call on.
    return m_preferences.value(pref::showSitesOnConnect);
}

} // namespace vx
