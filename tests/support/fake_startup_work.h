#pragma once

#include "screens/shared/startup_work.h"
#include "support/config_map.h"
#include "core/theme_flavor.h"
#include "core/time_text.h"
#include "platform/preference_store.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace vx::test {

// A store that starts empty and keeps its values in a folder of its own, gone with the store.
inline std::shared_ptr<PreferenceStore> emptyPreferences()
{
    auto folder = std::make_shared<QTemporaryDir>();
    auto store = std::make_shared<PreferenceStore>(
        std::make_unique<QSettings>(folder->filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat));
    // The store goes before its folder.
    return std::shared_ptr<PreferenceStore>(store.get(), [store, folder](PreferenceStore *) mutable {
        store.reset();
        folder.reset();
    });
}

// A start-up whose every operation answers at once: a signed-out administrator whose backend
// data loads instantly, no host chosen and a discovery that never reports. Tests override what
// they look at.
class FakeStartupWork : public HostSearch,
                        public StartupDialogs,
                        public SessionRecord,
                        public SessionUpkeep,
                        public BackendData,
                        public StartupTunnel,
                        public NotificationStart,
                        public LaunchLinks,
                        public AppContext,
                        public Clock
{
public:
    FakeStartupWork() = default;
    FakeStartupWork(const FakeStartupWork &) = delete;
    FakeStartupWork &operator=(const FakeStartupWork &) = delete;

    // Every role answered by this object.
    StartupWork roles()
    {
        return StartupWork{*this, *this, *this, *this, *this, *this, *this, *this, *this, *store, *this, config};
    }

    // The backend's configuration the start-up reads.
    ConfigMap config;

    void setSavedHosts(QStringList) override {}
    void setSavedNeedlePages(QStringList) override {}
    QCoro::Task<QVariantMap> probeHost(QString) override { co_return QVariantMap{}; }
    void setChosenDomain(QString) override {}
    bool hostChosen() const override { return false; }
    QString chosenHost() const override { return {}; }
    void updateTestHubFlag(std::optional<QString>) override {}
    void discoverHubHosts(bool, std::function<void()>, HostErrorsCallback) override {}
    QCoro::Task<> showHostFailureDialog(QVariantList, std::function<bool()>) override { co_return; }

    QCoro::Task<> waitUserLoaded() override { co_return; }
    std::optional<User> currentUser() const override { return std::nullopt; }
    bool isAccountValid() const override { return false; }
    bool isAdminUser() const override { return true; }
    std::chrono::milliseconds remainingTime() const override { return std::chrono::milliseconds(0); }
    QString remainingDataText() const override { return QStringLiteral("0 B"); }
    void clearPlanActive() override {}
    QCoro::Task<> refreshUser(ErrorCallback) override { co_return; }
    QCoro::Task<> logout() override { co_return; }

    QCoro::Task<> applyRemoteConfig(QJsonObject) override { co_return; }
    QCoro::Task<> refreshConfig() override { co_return; }
    QCoro::Task<> loadTranslations() override { co_return; }
    QCoro::Task<> registerDevice() override { co_return; }
    QCoro::Task<> refreshNodes(bool) override { co_return; }
    QCoro::Task<> refreshAccesses(QString) override { co_return; }

    QCoro::Task<> disconnectTunnel() override { co_return; }
    void setGlobalMode(bool) override {}
    QCoro::Task<> pushRoutingMode() override { co_return; }
    bool nativeTunnelPresent() const override { return false; }
    QCoro::Task<> requestTunnelAccess() override { co_return; }

    QCoro::Task<> askNotificationPermissionIfNeeded(std::function<bool()>) override { co_return; }
    QCoro::Task<> initNotificationsOnce(bool) override { co_return; }
    void handleIncomingLink(QUrl, bool) override {}
    void beforeAppContextChange() override {}
    void afterAppContextChange() override {}
    void refreshTheme() override { vx::refreshThemeFlavor(); }
    QCoro::Task<> sleep(std::chrono::milliseconds) override { co_return; }
    QDateTime now() const override { return clock(); }

    // The preferences the start-up reads and writes: empty ones of its own unless the test hands
    // in the store it looks at.
    std::shared_ptr<PreferenceStore> store = emptyPreferences();
    ClockSource clock = &systemTime;
};

} // namespace vx::test
