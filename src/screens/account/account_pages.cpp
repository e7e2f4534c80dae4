/*
 * Builds the collaborators of the account pages once and hands them out, either as a tuple of
 * references for the plain pages or through the two methods that create a new state per call. The
 * sign-in operations and the account changes work on the same sign-in memory, so both see one
 * remembered sign-in. States refer to members of this object and must not outlive it.
 */
#include "screens/account/account_pages.h"

#include "screens/account/account_change_sections.h"
#include "screens/account/account_form.h"
#include "screens/account/my_account_page_state.h"

#include "core/remote_config.h"

#include <QJSEngine>
#include <QLocale>

namespace vx {

namespace {

// Without this, the QML engine may take ownership of a parentless object returned to it and delete
// it during garbage collection, while its view still uses it.
QObject *keptByView(QObject *state)
{
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

} // namespace

// Members are initialised in the order the header declares them, and several take references to
// earlier ones: the operations need the endpoints and the memory, the changes also the selection
// reset. The ports tuple binds to nearly all of them and is declared last.
AccountPages::AccountPages(ApiClient &api, UserModel &user, const DeviceIdentity &device, AppRouter &router,
                           DialogHost &dialogs, AccountFollowUp &followUp, const Translator &texts,
                           std::function<bool()> keepsPassword, ClipboardLaunchParams &clipboard,
                           SecureValues &secure, NodeService &nodes, StoreModel &store, TourRequests &tours,
                           const ConfigValues &config)
    : m_config(config)
    , m_user(user)
    , m_endpoints(api)
    , m_memory(std::move(keepsPassword), secure, config)
    , m_operations(m_endpoints, user, m_memory, texts)
    , m_changeEndpoints(api)
    , m_selection(nodes)
    , m_changes(m_changeEndpoints, user, m_memory, secure, m_selection, config)
    , m_navigation(router)
    , m_notices(dialogs, texts)
    , m_dialogs(dialogs, router, tours, texts)
    , m_credit(store)
    , m_followUp(followUp)
    , m_launch(clipboard)
    , m_texts(texts)
    , m_ports(m_operations, m_navigation, m_notices, m_dialogs, m_followUp, m_launch, m_credit, user, device, texts, config)
{
}


QObject *AccountPages::accountPage(QObject *owner)
{
    // The deletion switch is read once, here; a configuration that changes later does not alter
    // the value this state was given.
    return keptByView(new MyAccountPageState(
        MyAccountPageState::Roles{m_user, m_changes, m_navigation, m_notices, m_dialogs, m_followUp, m_texts, m_config},
        isRemoteFeatureEnabled(m_config, QString::fromLatin1(kAccountDeletionKey)), owner));
}

QObject *AccountPages::accountManagePage(QObject *owner)
{
    // No route brings a number here, so the system's region is the hint: "de_AT" gives "AT", while
    // the "C" locale has no underscore and gives an empty string.
    const PhoneNumberValue firstPhone =
        startingPhoneValue(m_config, std::nullopt, QLocale::system().name().section(QLatin1Char('_'), 1));
    return keptByView(new AccountManagePageState(AccountSectionRoles{m_user, m_changes, m_dialogs, m_texts, m_config},
                                                 phoneFieldValue(firstPhone), owner));
}

} // namespace vx
