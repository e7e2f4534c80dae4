#include "app/dispatch_owners.h"

#include "account/user_model.h"
#include "api/host_state.h"
#include "core/async.h"
#include "core/remote_config.h"
#include "core/translation.h"
#include "platform/analytics_service.h"
#include "platform/preference_store.h"
#include "ui/dialog_host.h"
#include "vpn/network_repair.h"

namespace vx {

namespace {

// Without a host that answered in this run the backend cannot revoke the session's token, so
// nothing is signed out: the user is told why.
QCoro::Task<> logoutOf(UserModel *user, DialogHost *dialogs, const Translator *texts)
{
    QCoro::Task<bool> logout = user->logout();
    if (co_await std::move(logout))
        co_return;
    DialogRequest request = buildErrorPopup(texts->translate(QStringLiteral("logout")));
    request.options.insert(QStringLiteral("lines"), QStringList{texts->translate(QStringLiteral("logout_needs_server"))});
    dialogs->open(std::move(request));
}

} // namespace

void ClientDispatchOwners::signOut()
{
    startDetached(logoutOf(&m_user, &m_dialogs, &m_texts));
}

void ClientDispatchOwners::offerNetworkRepair()
{
    startDetached(m_repair.offerRepair());
}

QCoro::Task<bool> ClientDispatchOwners::forgetSeenTours()
{
    // Before the store has loaded there is nothing to forget.
    const std::shared_ptr<PreferenceStore> store = m_preferences;
    if (!store->isLoaded())
        co_return false;
    co_await store->remove(pref::tours);
    co_return !store->has(pref::tours);
}

QString ClientDispatchOwners::configText(const QString &key) const
{
    return m_config.value(key);
}

LinkContext ClientDispatchOwners::linkContext() const
{
    LinkContext context;
    context.chosenHost = m_hosts.chosenHost();
    context.token = m_user.token();
    context.uid = m_user.userId();
    context.name = m_user.userName();
    return context;
}

void ClientDispatchOwners::logEvent(const QString &name, const QVariantMap &parameters)
{
    m_analytics.logEvent(name, parameters);
}

} // namespace vx
