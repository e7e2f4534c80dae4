#pragma once

#include "account/user_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace vx {

class ApiClient;
class ConfigValues;
class NodeService;
class SecureValues;
class SignInMemory;

// The endpoints that change or remove the signed-in account.
class AccountChangeEndpoints
{
public:
    virtual ~AccountChangeEndpoints() = default;
    // Sends a code to a new contact ("email" or "phone").
    virtual QCoro::Task<> requestContactCode(QString contact, QString confirmation, QString currentContact,
                                             QString type, QString password, QString token) = 0;
    virtual QCoro::Task<> confirmContact(QString code, QString contact, QString currentContact, QString type,
                                         QString password, QString token) = 0;
    virtual QCoro::Task<> resetPassword(QString currentPassword, QString newPassword, QString token) = 0;
    // Completes only when the backend answered "ok".
    virtual QCoro::Task<> deleteAccount(QString token, QString uid) = 0;
};

class ApiAccountChangeEndpoints final : public AccountChangeEndpoints
{
public:
    explicit ApiAccountChangeEndpoints(ApiClient &api) : m_api(api) {}
    QCoro::Task<> requestContactCode(QString contact, QString confirmation, QString currentContact, QString type,
                                     QString password, QString token) override;
    QCoro::Task<> confirmContact(QString code, QString contact, QString currentContact, QString type,
                                 QString password, QString token) override;
    QCoro::Task<> resetPassword(QString currentPassword, QString newPassword, QString token) override;
    QCoro::Task<> deleteAccount(QString token, QString uid) override;

private:
    ApiClient &m_api;
};

// Forgets the chosen node, as after a deleted account.
class NodeSelectionReset
{
public:
    virtual ~NodeSelectionReset() = default;
    virtual QCoro::Task<> clearNodeSelection() = 0;
};

class NodeServiceSelectionReset final : public NodeSelectionReset
{
public:
    explicit NodeServiceSelectionReset(NodeService &nodes) : m_nodes(nodes) {}
    QCoro::Task<> clearNodeSelection() override;

private:
    NodeService &m_nodes;
};

// Changes of the signed-in account: its e-mail or phone (a code to the new contact, then its
// confirmation), its password, and its deletion. Each completes with its result on every path.
class AccountChanges
{
public:
    // config: the configuration a phone name is remembered by.
    AccountChanges(AccountChangeEndpoints &endpoints, UserModel &user, SignInMemory &memory, SecureValues &secure,
                   NodeSelectionReset &nodes, const ConfigValues &config);

    // confirmation: the new e-mail address typed again (e-mail only).
    QCoro::Task<UserResult> sendContactCode(QString contact, QString type, QString password,
                                            QString confirmation = {});
    // Holds the user's busy: skipped while another operation holds it. On success the user is
    // refreshed and the refreshed name becomes the remembered sign-in name.
    QCoro::Task<UserResult> confirmContactChange(QString code, QString contact, QString type, QString password);
    // On success the new password is remembered for the sign-in wherever the old one was.
    QCoro::Task<UserResult> changePassword(QString newPassword, QString currentPassword);
    // Only an "ok" answer deletes. Then the account is signed out here and what the client kept
    // of it goes: the record, the sign-in name and password, the last order, the chosen node.
    QCoro::Task<UserResult> deleteAccount();

private:
    QString currentContact(const QString &type) const;
    QCoro::Task<> forgetDeletedAccount();

    AccountChangeEndpoints &m_endpoints;
    UserModel &m_user;
    SignInMemory &m_memory;
    SecureValues &m_secure;
    NodeSelectionReset &m_nodes;
    const ConfigValues &m_config;
};

} // namespace vx
