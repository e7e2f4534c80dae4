#include "screens/account/account_pages.h"

#include "screens/account/account_change_sections.h"
#include "screens/account/account_form.h"
#include "screens/account/code_request_page_state.h"
#include "screens/account/my_account_page_state.h"
#include "screens/account/redeem_code_page_state.h"
#include "screens/account/device_list_page_state.h"
#include "screens/account/login_page_state.h"
#include "screens/account/register_page_state.h"

#include "core/remote_config.h"

#include <QJSEngine>
#include <QLocale>

namespace vx {

namespace {

QObject *keptByView(QObject *state)
{
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

} // namespace

AccountPages::AccountPages(ApiClient &api, UserModel &user, const DeviceIdentity &device, AppRouter &router,
                           DialogHost &dialogs, AccountFollowUp &followUp, const Translator &texts,
                           std::function<bool()> keepsPassword, ClipboardLaunchParams &clipboard,
                           SecureValues &secure, NodeService &nodes, StoreModel &store, TourRequests &tours,
                           const ConfigValues &config)
    : m_config(config)
    , m_user(user)
    , m_device(device)
    , m_endpoints(api)
    , m_memory(std::move(keepsPassword), secure)
    , m_operations(m_endpoints, user, m_memory, texts)
    , m_changeEndpoints(api)
    , m_selection(nodes)
    , m_changes(m_changeEndpoints, user, m_memory, secure, m_selection)
    , m_navigation(router)
    , m_notices(dialogs, texts)
    , m_dialogs(dialogs, router, tours, texts)
    , m_credit(store)
    , m_followUp(followUp)
    , m_launch(clipboard)
    , m_texts(texts)
{
}

QObject *AccountPages::loginPage(const QVariantMap &args, QObject *owner)
{
    return keptByView(new LoginPageState(m_operations, m_navigation, m_notices, m_followUp, m_texts, args, owner));
}

QObject *AccountPages::codeRequestPage(const QVariantMap &args, QObject *owner)
{
    return keptByView(new CodeRequestPageState(m_operations, m_navigation, m_notices, m_followUp, m_config, args, owner));
}

QObject *AccountPages::registerPage(const QVariantMap &args, QObject *owner)
{
    return keptByView(new RegisterPageState(m_operations, m_navigation, m_notices, m_followUp, m_launch, m_texts, m_config,
                                            args, owner));
}

QObject *AccountPages::devicesPage(const QVariantMap &args, QObject *owner)
{
    return keptByView(new DeviceListPageState(m_user, m_device, m_navigation, m_notices, m_followUp, m_texts, args, owner));
}

QObject *AccountPages::accountPage(QObject *owner)
{
    return keptByView(new MyAccountPageState(
        MyAccountPageState::Roles{m_user, m_changes, m_navigation, m_notices, m_dialogs, m_followUp, m_texts},
        isRemoteFeatureEnabled(m_config, QString::fromLatin1(kAccountDeletionKey)), owner));
}

QObject *AccountPages::accountManagePage(QObject *owner)
{
    const PhoneNumberValue firstPhone = startingPhoneValue(std::nullopt, QLocale::system().name().section(QLatin1Char('_'), 1));
    return keptByView(new AccountManagePageState(AccountSectionRoles{m_user, m_changes, m_dialogs, m_texts},
                                                 phoneFieldValue(firstPhone), owner));
}

QObject *AccountPages::redeemPage(const QVariantMap &args, QObject *owner)
{
    return keptByView(
        new RedeemCodePageState(RedeemCodePageState::Roles{m_user, m_credit, m_notices, m_dialogs, m_texts}, args, owner));
}

} // namespace vx
