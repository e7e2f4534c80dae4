#pragma once

#include "ui/action_dispatcher.h"

#include <memory>

namespace vx {

class AnalyticsService;
class ConfigValues;
class DialogHost;
class HostState;
class NetworkRepair;
class PreferenceStore;
class Translator;
class UserModel;

// The owners of the dispatcher's actions in the client: the account signs out (or says that it
// needs the server for that), the network
// repair repairs, the preferences forget the seen tours, the configuration and the user fill the
// links.
class ClientDispatchOwners final : public DispatchOwners
{
public:
    // preferences: shared with a removal still running when the root goes.
    ClientDispatchOwners(UserModel &user, NetworkRepair &repair, std::shared_ptr<PreferenceStore> preferences,
                         const HostState &hosts, AnalyticsService &analytics, DialogHost &dialogs,
                         const Translator &texts, const ConfigValues &config)
        : m_user(user), m_repair(repair), m_preferences(std::move(preferences)), m_hosts(hosts), m_analytics(analytics),
          m_dialogs(dialogs), m_texts(texts), m_config(config)
    {
    }

    void signOut() override;
    void offerNetworkRepair() override;
    QCoro::Task<bool> forgetSeenTours() override;
    QString configText(const QString &key) const override;
    LinkContext linkContext() const override;
    void logEvent(const QString &name, const QVariantMap &parameters) override;

private:
    UserModel &m_user;
    NetworkRepair &m_repair;
    std::shared_ptr<PreferenceStore> m_preferences;
    const HostState &m_hosts;
    AnalyticsService &m_analytics;
    DialogHost &m_dialogs;
    const Translator &m_texts;
    const ConfigValues &m_config;
};

} // namespace vx
