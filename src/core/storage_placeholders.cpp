/*
 * Registers the preference store with the service locator and builds the secure storage, whose
 * account name is the app word plus a fixed suffix.
 */
#include "core/storage_placeholders.h"

#include "core/app_statics.h"
#include "core/preference_store.h"
#include "core/service_locator.h"

namespace vx {

SecureStorage::SecureStorage(const QString &account, QObject *parent)
    : QObject(parent)
    , m_account(account)
{
}

namespace {
QCoro::Task<std::shared_ptr<PreferenceStore>> makePreferenceStore()
{
    co_return std::make_shared<PreferenceStore>();
}
} // namespace

QCoro::Task<> registerPreferenceStore()
{
    auto &locator = ServiceLocator::instance();
    // Registering again would replace the store already in use; a repeated call only awaits
    // readiness.
    if (!locator.isRegistered<PreferenceStore>()) {
        locator.registerSingletonAsync<PreferenceStore>(&makePreferenceStore, {}, true);
        // Must precede the wait: an entry registered with signalsReady stays unready until this
        // call.
        locator.signalReady<PreferenceStore>();
    }
    co_await locator.isReady<PreferenceStore>();
}

std::shared_ptr<SecureStorage> createSecureStorage()
{
    return std::make_shared<SecureStorage>(appWord() + QStringLiteral("_app_config_service"));
}

} // namespace vx
