#include "support/standin_account.h"

#include "account/account_operations.h"
#include "account/user_model.h"
#include "api/api_client.h"
#include "api/host_state.h"
#include "core/remote_config.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

#include <qcoro/qcorotask.h>

namespace vx::test {

StandinAccount::StandinAccount(const QString &deviceId) : client(deviceId) {}

// Defaulted here, where the service types are complete; the header only forward-declares them, and
// unique_ptr needs the full type to delete.
StandinAccount::~StandinAccount() = default;

void StandinAccount::resetSignIn()
{
    resetTunnelServices();
    // Each removal is waited for, so no saved value is left for the next test to load.
    for (const char *key : {secure::user.name, secure::username.name, secure::password.name})
        QCoro::waitFor(client.secure.remove(QString::fromLatin1(key)));
    client.hosts.setApiVersion(QStringLiteral("3"));
    client.hosts.setApiMode(QStringLiteral("3"));
}

void StandinAccount::stop()
{
    if (rig)
        rig->settle();
    // The services stay until the next start: a request still on its way when the stand-in goes
    // ends, refused, in callers that are still there.
    standin.reset();
    client.hosts.setChosenHost({}, false);
}

bool StandinAccount::start(const QStringList &arguments, bool keepPassword)
{
    // The previous services go before what they use.
    ops.reset();
    user.reset();
    standin = std::make_unique<StandinProcess>();
    // On failure ops and user stay null, so callers must check the result before using them.
    if (!standin->start(arguments))
        return false;
    client.hosts.setChosenHost(standin->baseUrl(), true);
    client.hosts.setCandidateHosts({standin->baseUrl()});
    rig = std::make_unique<TunnelRig>(QStringLiteral("full"));
    api = std::make_unique<ApiClient>(client.device, client.tunnel, client.countries, client.preferences,
                                      client.analyticsService(), client.sharedHosts, client.sharedConfig, client.sharedTexts,
                                      client.extraCaCertificates, client.clock, client.timers, client.secure, client.sharedTelemetry);
    accountEndpoints = std::make_unique<ApiAccountEndpoints>(*api);
    endpoints = std::make_unique<ApiSignInEndpoints>(*api);
    // keepPassword is captured by value because the callback outlives this call.
    memory = std::make_unique<SecureSignInMemory>([keepPassword] { return keepPassword; }, client.secure, client.config);
    user = std::make_unique<UserModel>(*accountEndpoints, client.hosts, *rig->prefs, *rig->ctl, pages, notice,
                                       client.clock, rig->analytics.service, texts, client.secure, rig->telemetry);
    // Loading runs detached while waitLoaded() blocks until it is done, so ops is built over a
    // user that has already loaded.
    startDetached(user->load());
    QCoro::waitFor(user->waitLoaded());
    ops = std::make_unique<AccountOperations>(*endpoints, *user, *memory, texts);
    return true;
}

} // namespace vx::test
