#pragma once

#include "support/client_rig.h"
#include "support/model_fakes.h"
#include "support/standin_process.h"
#include "support/tunnel_rig.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace vx {
class AccountOperations;
class ApiAccountEndpoints;
class ApiClient;
class ApiSignInEndpoints;
class SecureSignInMemory;
class UserModel;
} // namespace vx

namespace vx::test {

// The account services the account pages and operations use, over a backend stand-in process
// that is the chosen host.
struct StandinAccount
{
    // deviceId: the identifier this client's device sends.
    explicit StandinAccount(const QString &deviceId = QStringLiteral("0123456789abcdef0123456789abcdef"));
    ~StandinAccount();

    // Starts a new stand-in with these arguments and builds the services over it again (the
    // previous ones go); keepPassword answers whether a password may be remembered. False when
    // the stand-in did not start.
    bool start(const QStringList &arguments = {}, bool keepPassword = true);

    // A signed-out client before each test: fresh tunnel services, no saved user, name or
    // password, API version and mode "3".
    void resetSignIn();
    // Ends the stand-in after a test, the tunnel settled first; no host is chosen. The services
    // stay until the next start.
    void stop();

    ClientRig client;
    // The English texts of the services, which the pages' messages are compared with.
    LocaleModel &texts = client.texts;
    std::unique_ptr<StandinProcess> standin;
    std::unique_ptr<TunnelRig> rig;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<ApiAccountEndpoints> accountEndpoints;
    std::unique_ptr<ApiSignInEndpoints> endpoints;
    std::unique_ptr<SecureSignInMemory> memory;
    std::unique_ptr<UserModel> user;
    std::unique_ptr<AccountOperations> ops;
    FakePages pages;
    FakeNotice notice;
};

} // namespace vx::test
