/*
 * Sends contact, password and deletion requests for the signed-in account and turns each outcome
 * into a UserResult. AccountChanges reads the session's values from UserModel before it suspends,
 * calls AccountChangeEndpoints, and gives a caught failure to handleUserError. After a success it
 * brings the local state in line: a confirmed contact refreshes the user, a new password goes to
 * SignInMemory, and a deletion clears the record, the stored values and the node selection. The
 * endpoint and node classes at the top just forward to ApiClient and NodeService.
 */
#include "account/account_changes.h"

#include "account/account_operations.h"
#include "api/api_client.h"
#include "platform/secure_store.h"
#include "vpn/node_service.h"

namespace vx {

// The strings are taken by value so that the coroutine frame owns them while the request is
// suspended; references could outlive the caller's strings.
QCoro::Task<> ApiAccountChangeEndpoints::requestContactCode(QString contact, QString confirmation,
                                                            QString currentContact, QString type, QString password,
                                                            QString token)
{
    co_await m_api.requestContactCode(contact, confirmation, currentContact, type, password, token);
}

QCoro::Task<> ApiAccountChangeEndpoints::confirmContact(QString code, QString contact, QString currentContact,
                                                        QString type, QString password, QString token)
{
    co_await m_api.confirmContact(code, contact, currentContact, type, password, token);
}

QCoro::Task<> ApiAccountChangeEndpoints::resetPassword(QString currentPassword, QString newPassword, QString token)
{
    co_await m_api.resetPassword(currentPassword, newPassword, token);
}

QCoro::Task<> ApiAccountChangeEndpoints::deleteAccount(QString token, QString uid)
{
    co_await m_api.requestAccountDeletion(token, uid);
}

QCoro::Task<> NodeServiceSelectionReset::clearNodeSelection()
{
    co_await m_nodes.clearNodeSelection();
}

AccountChanges::AccountChanges(AccountChangeEndpoints &endpoints, UserModel &user, SignInMemory &memory,
                               SecureValues &secure, NodeSelectionReset &nodes, const ConfigValues &config)
    : m_endpoints(endpoints), m_user(user), m_memory(memory), m_secure(secure), m_nodes(nodes), m_config(config)
{
}

QString AccountChanges::currentContact(const QString &type) const
{
    const std::optional<User> &user = m_user.user();
    if (!user)
        return {};
    // Any type other than "phone" selects the e-mail. A contact the account doesn't have gives "",
    // as does having no user.
    const std::optional<QString> &contact = type == QLatin1String(kContactPhone) ? user->phone : user->email;
    return contact.value_or(QString());
}

QCoro::Task<UserResult> AccountChanges::sendContactCode(QString contact, QString type, QString password,
                                                        QString confirmation)
{
    const QString token = m_user.token();
    const QString current = currentContact(type);
    std::exception_ptr failure;
    try {
        // The endpoint takes the confirmation second, this method takes it last. All are QString,
        // so the compiler would not notice a swap.
        co_await m_endpoints.requestContactCode(contact, confirmation, current, type, password, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return m_user.handleUserError(failure);
    UserResult done;
    done.ok = true;
    co_return done;
}

QCoro::Task<UserResult> AccountChanges::confirmContactChange(QString code, QString contact, QString type,
                                                             QString password)
{
    if (!m_user.tryBeginBusy()) {
        UserResult skipped;
        skipped.skipped = true;
        co_return skipped;
    }
    const QString token = m_user.token();
    const QString current = currentContact(type);
    std::exception_ptr failure;
    try {
        co_await m_endpoints.confirmContact(code, contact, current, type, password, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // refreshUser, which ends busy on the success path, is not reached here, so busy has to be
    // ended by hand.
    if (failure) {
        m_user.endBusy();
        co_return m_user.handleUserError(failure);
    }
    RefreshUserOptions options;
    // From here on refreshUser owns the release. Ending busy again after it returns could end an
    // operation that another caller has begun meanwhile.
    options.endsBusyOperation = true;
    const UserResult refreshed = co_await m_user.refreshUser(options);
    if (refreshed.ok && refreshed.user && refreshed.user->name)
        co_await m_secure.writeValue(secure::username, rememberedName(m_config, *refreshed.user->name));
    co_return refreshed;
}

QCoro::Task<UserResult> AccountChanges::changePassword(QString newPassword, QString currentPassword)
{
    const QString token = m_user.token();
    // Read before the request, so that a sign-out or another sign-in during the await can't change
    // which name the new password is stored under.
    const QString name = m_user.userName();
    std::exception_ptr failure;
    try {
        // The endpoint expects the current password first, the reverse of this method's own
        // parameters.
        co_await m_endpoints.resetPassword(currentPassword, newPassword, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return m_user.handleUserError(failure);
    // remember() writes the name along with the password, so an empty name would overwrite the
    // remembered one.
    if (!name.isEmpty())
        co_await m_memory.remember(name, newPassword);
    UserResult done;
    done.ok = true;
    co_return done;
}

QCoro::Task<UserResult> AccountChanges::deleteAccount()
{
    const QString token = m_user.token();
    const QString uid = m_user.userId();
    std::exception_ptr failure;
    try {
        co_await m_endpoints.deleteAccount(token, uid);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return m_user.handleUserError(failure);
    co_await forgetDeletedAccount();
    UserResult done;
    done.ok = true;
    co_return done;
}

QCoro::Task<> AccountChanges::forgetDeletedAccount()
{
    // The account is gone: nothing is revoked, and nothing of it stays on this device.
    if (!co_await m_user.logout(true)) {
        // logout() returned false because no host is chosen, and in that case it changes nothing.
        // The record is therefore cleared and the listeners told here.
        m_user.setUser(std::nullopt);
        m_user.notifyListeners();
    }
    // Forgotten by the store at once, in this order; the file follows.
    for (const SecureKey key : {secure::user, secure::username, secure::password, secure::lastOid})
        startDetached(m_secure.removeValue(key));
    // Awaited, unlike the removals above, so deleteAccount() reports success only after the node
    // selection was cleared.
    co_await m_nodes.clearNodeSelection();
}

} // namespace vx
