#pragma once

#include "api/host_state.h"
#include "ui/app_root_state.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "app/app_routes.h"
#include "ui/page_frame_state.h"
#include "screens/account/account_form.h"
#include "screens/account/account_pages.h"
#include "screens/settings/settings_pages.h"
#include "ui/snack_bar_host.h"
#include "ui/qr_image_saver.h"
#include "ui/share_actions.h"
#include "screens/share/share_pages.h"
#include "screens/about/about_pages.h"
#include "support/store_fakes.h"
#include "screens/about/backend_switch.h"
#include "app/qml_module.h"
#include "platform/secure_store.h"
#include "ui/sign_in_state.h"
#include "screens/startup/startup_page_state.h"
#include "ui/texts_bridge.h"
#include "ui/theme_bridge.h"
#include "ui/web_content_bridge.h"
#include "core/alias_assets.h"
#include "support/english_texts.h"
#include "support/fake_startup_work.h"
#include "support/home_fakes.h"
#include "support/menu_fakes.h"
#include "support/node_page_fakes.h"
#include "support/settings_page_fakes.h"
#include "platform/country_flags.h"
#include "support/test_analytics.h"
#include "support/ad_fakes.h"
#include "support/web_fakes.h"

#include <QDir>

class QQmlComponent;
class QQmlContext;
class QQmlEngine;

namespace vx::test {

// The objects the views are shown with, for tests that load views without the whole client:
// a signed-out router over the client's route table, the dialogs, the frame's state, and page
// states made by fakes (the start page's with the given work).
class ViewRoot
{
public:
    explicit ViewRoot(FakeStartupWork &work);
    ViewRoot() : ViewRoot(m_quietWork) {}

    void prepare(QQmlEngine &engine);

    AppRouter &router() { return m_router; }
    const RouteTable &routes() const { return m_routes; }
    // Creates component's view (the route's view) in context with the state the route's line
    // makes for it from the route's arguments read from arguments (an in-app map).
    QObject *createPage(QQmlComponent &component, QQmlContext *context, RouteId route,
                        const QVariantMap &arguments = {});
    // Creates component's view in context with a state its page would make for it (a region
    // list's, the region panel's) as property.
    static QObject *createPart(QQmlComponent &component, QQmlContext *context, const QString &property,
                               const std::function<QObject *(QObject *owner)> &make);
    DialogHost &dialogs() { return m_dialogs; }
    SnackBarHost &snackBar() { return m_snackBar; }
    AppRootState &root() { return m_root; }
    ThemeBridge &theme() { return m_theme; }
    // The texts the views show: English.
    LocaleModel &texts() { return m_texts; }
    // What the home page is shown with: the simulated tunnel and fakes.
    FakeHomeScreen &home() { return m_home; }
    // What the node views are shown with.
    FakeNodeScreens &nodes() { return m_nodes; }
    FakeStoreScreens &store() { return m_store; }
    // What the settings, sharing and about views are shown with.
    FakeSettingsScreens &settings() { return m_settingsScreens; }
    FakeDiagnosticsSources &diagnostics() { return m_diagnostics; }
    FakeDiagnosticsHosts &diagnosticsHosts() { return m_diagnosticsHosts; }
    FakeTunnelVersion &tunnelVersion() { return m_tunnelVersion; }
    FakeLaunchParameters &launchParameters() { return m_launchParameters; }
    SteppedClock &panelClock() { return m_panelClock; }
    // What the about page's panel put on the clipboard.
    const QStringList &copiedTexts() const { return m_copied; }

    // Closes every dialog.
    void closeDialogs();

    // The re-checks the frame's warnings started: {silent, hostCheckOnly} each.
    struct RecordedRechecks : HostRecheckStarter
    {
        QList<QPair<bool, bool>> started;
        void startRecheck(bool silent, bool hostCheckOnly) override { started.append({silent, hostCheckOnly}); }
    };
    RecordedRechecks &rechecks() { return m_rechecks; }
    // The host the frame's warnings are about.
    HostState &hosts() { return m_hosts; }
    // The adverts the views show: a fake feed, kept pictures as the test says.
    AdsRig &ads() { return m_ads; }

private:
    class SignedOut : public SignInState
    {
    public:
        bool isAccountValid() const override { return false; }
    };

    // The account pages show without their states.
    class NoAccountPages : public AccountPageMaker
    {
    public:
        const AccountPagePorts *ports() const override { return nullptr; }
        QObject *accountPage(QObject *) override { return nullptr; }
        QObject *accountManagePage(QObject *) override { return nullptr; }
    };

    // The route table's page makers: the fakes below.
    class Makers final : public AppPageMakers
    {
    public:
        explicit Makers(ViewRoot &root) : m_root(root) {}
        StartPageMaker &start() override { return m_root.m_startPages; }
        HomePageMaker &home() override { return m_root.m_home; }
        NodePagesMaker &nodes() override { return m_root.m_nodes; }
        AccountPageMaker &account() override { return m_root.m_noAccountPages; }
        MenuPageMaker &menus() override { return m_root.m_menus; }
        SettingsPageMaker &settings() override { return m_root.m_settingsScreens.settingsPages(); }
        SharePageMaker &share() override { return m_root.m_settingsScreens; }
        AboutPageMaker &about() override { return m_root.m_settingsScreens; }
        StorePageMaker &store() override { return m_root.m_store; }
        WebPageMaker &web() override { return m_root.m_web.pages; }

    private:
        ViewRoot &m_root;
    };

    FakeStartupWork m_quietWork;
    AdsRig m_ads;
    EnglishTexts m_texts;
    AliasAssets m_aliases{&AliasAssets::isBundledAsset, m_texts};
    RecordedRechecks m_rechecks;
    HostState m_hosts;
    NoAccountPages m_noAccountPages;
    FakeMenuPages m_menus;
    SignedOut m_signIn;
    TestAnalytics m_analytics;
    Makers m_makers{*this};
    RouteTable m_routes;
    AppRouter m_router;
    DialogHost m_dialogs;
    SnackBarHost m_snackBar{nullptr};
    // The root's own preferences: a view test reads none of them.
    PreferenceStore m_preferences;
    SecureStore m_secure{&createPlatformSecureStorage};
    AppRootState m_root;
    // The backend's configuration the views read: none.
    ConfigMap m_config;
    TextsBridge m_textsBridge;
    ThemeBridge m_theme;
    PageFrameState m_pageFrame;
    // Pictures go to the temporary folder.
    QrImageSaver m_qrSaver{[] { return QDir::tempPath(); }, m_dialogs, m_snackBar, m_analytics.service, m_texts};
    // Shared texts and pictures go nowhere.
    ShareActions m_shareActions{m_qrSaver,
                                [](const QString &) {},
                                [](const QUrl &) { return false; },
                                [] { return QDir::tempPath(); },
                                m_dialogs,
                                m_snackBar,
                                m_analytics.service,
                                m_texts};
    // Remote HTML shows no pictures and opens nothing.
    WebContentBridge m_webContent{m_theme, nullptr, {}};
    AccountForm m_accountForm{m_config};
    FakeHomeScreen m_home;
    FakeNodeScreens m_nodes;
    CountryFlagFiles m_flags;
    // The about page's panel: shown once the test makes the user an administrator.
    FakeDiagnosticsSources m_diagnostics;
    FakeDiagnosticsHosts m_diagnosticsHosts;
    FakeTunnelVersion m_tunnelVersion;
    FakeLaunchParameters m_launchParameters;
    SteppedClock m_panelClock;
    QStringList m_copied;
    BackendSwitch m_backendSwitch;
    FakeSettingsScreens m_settingsScreens{
        m_texts, m_snackBar, m_flags,
        FakeDiagnostics{m_diagnostics, m_diagnosticsHosts, m_tunnelVersion, m_launchParameters, m_panelClock,
                        m_backendSwitch, m_dialogs, m_copied}};
    FakeStoreScreens m_store;
    FakeWebScreens m_web{m_texts, m_hosts, m_router};
    StartPageMaker m_startPages;
};

} // namespace vx::test
