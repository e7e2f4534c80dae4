#pragma once

#include "account/account_changes.h"
#include "account/account_operations.h"
#include "screens/account/account_page_adapters.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <tuple>

namespace vx {

class ConfigValues;
class ApiClient;
class AppRouter;
class DeviceIdentity;
class DialogHost;
class NodeService;
class StoreModel;
class TourRequests;
class UserModel;

// What the account pages' states are made with; each state takes those its `Takes` names.
using AccountPagePorts = std::tuple<AccountOperations &, AccountNavigation &, AccountNotices &, AccountDialogs &,
                                    AccountFollowUp &, RegistrationLaunch &, CreditRedemption &, UserModel &,
                                    const DeviceIdentity &, const Translator &, const ConfigValues &>;

// Makes the account pages' states for their views; null while the services are not built.
class AccountPageMaker
{
public:
    // The views keep their states: the QML engine never deletes them.
    static constexpr bool kStatesKeptByView = true;

    virtual ~AccountPageMaker() = default;
    // The plain pages' collaborators; null: the pages show without their states.
    virtual const AccountPagePorts *ports() const = 0;
    // The account page; the plan switch section is set on it by the caller.
    virtual QObject *accountPage(QObject *owner) = 0;
    virtual QObject *accountManagePage(QObject *owner) = 0;
};

// The account pages' services: the operations, the remembered sign-in and the pages'
// navigation, popups and launch parameters.
class AccountPages final : public AccountPageMaker
{
public:
    AccountPages(ApiClient &api, UserModel &user, const DeviceIdentity &device, AppRouter &router,
                 DialogHost &dialogs, AccountFollowUp &followUp, const Translator &texts,
                 std::function<bool()> keepsPassword, ClipboardLaunchParams &clipboard, SecureValues &secure,
                 NodeService &nodes, StoreModel &store, TourRequests &tours, const ConfigValues &config);

    const AccountPagePorts *ports() const override { return &m_ports; }
    QObject *accountPage(QObject *owner) override;
    QObject *accountManagePage(QObject *owner) override;

    AccountOperations &operations() { return m_operations; }
    AccountChanges &changes() { return m_changes; }

private:
    const ConfigValues &m_config;
    UserModel &m_user;
    ApiSignInEndpoints m_endpoints;
    SecureSignInMemory m_memory;
    AccountOperations m_operations;
    ApiAccountChangeEndpoints m_changeEndpoints;
    NodeServiceSelectionReset m_selection;
    AccountChanges m_changes;
    RouterAccountNavigation m_navigation;
    DialogAccountNotices m_notices;
    DialogAccountDialogs m_dialogs;
    ModelCreditRedemption m_credit;
    AccountFollowUp &m_followUp;
    ClipboardRegistrationLaunch m_launch;
    const Translator &m_texts;
    const AccountPagePorts m_ports;
};

} // namespace vx
