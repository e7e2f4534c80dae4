/*
 * Binds the home screen's abstract ports to the application's real models, one small adapter per
 * concern. Each adapter is built from references and then handed, as its interface, to
 * HomeScreenState::Collaborators, which holds references too. Nothing here owns anything: the
 * models must outlive the adapters, and the adapters must outlive the screen states that use them.
 * Some adapters share a source: the menu model serves both the menus and the configuration signal,
 * and the preference store serves the notice records and the connect preferences.
 */
#pragma once

#include "ui/page_frame_state.h"
#include "screens/home/home_ports.h"

namespace vx {

// Forward declarations are enough for types held only by reference. HostRecheckStarter needs its
// full definition, because recheckHostsSilently calls it inline below.
class ConfigValues;
class ActionDispatcher;
class LocaleModel;
class MenuModel;
class SecureValues;

class AnalyticsService;
class InternetVerifier;
class HostState;
class NodeService;
class PreferenceStore;
class RegionSelection;
class TelemetryRecorder;
class UserModel;

// The home screen's view of the account model.
class UserModelHomeAccount final : public HomeAccount
{
public:
    explicit UserModelHomeAccount(UserModel &user) : m_user(user) {}
    bool hasUser() const override;
    bool isAccountValid() const override;
    std::chrono::milliseconds remainingTime() const override;
    QString remainingDataText() const override;
    // True as well when there is no user, so ask hasUser first where being signed out must look
    // different.
    bool dataUsedUp() const override;
    std::optional<QString> orderId() const override;
    std::optional<QString> planType() const override;
    // The arguments are taken by value so that they survive the coroutine's suspension.
    QCoro::Task<> refreshUser(std::optional<QString> node, bool used,
                              std::optional<std::chrono::milliseconds> minimumInterval) override;
    // The connection ends by itself when context is destroyed; the returned handle is needed only
    // to disconnect earlier.
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    UserModel &m_user;
};

// The home screen's view of the node state.
class NodeServiceHomeNodes final : public HomeNodes
{
public:
    // Queries and refreshes use the node service; choosing a region uses the region selection.
    NodeServiceHomeNodes(NodeService &nodes, RegionSelection &regions) : m_nodes(nodes), m_regions(regions) {}
    bool hasSelection() const override;
    QString selectedType() const override;
    // None when nothing is selected, when the selection has no node yet, or when the node has
    // neither name nor type.
    std::optional<QString> selectionKey() const override;
    QCoro::Task<> clearNodeSelection() override;
    QCoro::Task<> refreshNodes(bool retestSelection) override;
    bool regionTestRunning() const override;
    // The pairs are region name and its nodes, for one type only.
    QList<QPair<QString, QList<NodePtr>>> enabledRegions(const QString &type) const override;
    QCoro::Task<> selectRegionSilently(QString type, QString region, QList<NodePtr> nodes) override;

private:
    NodeService &m_nodes;
    RegionSelection &m_regions;
};

// The verdict bound of the internet check.
class VerifierHomeInternetCheck final : public HomeInternetCheck
{
public:
    // A const reference is enough, as only the wait bound is read; no check is started from here.
    explicit VerifierHomeInternetCheck(const InternetVerifier &verifier) : m_verifier(verifier) {}
    std::chrono::milliseconds verdictWaitBound() const override;

private:
    const InternetVerifier &m_verifier;
};

// Analytics events through the analytics service (it never fails a caller).
class AnalyticsHomeEvents final : public HomeEvents
{
public:
    explicit AnalyticsHomeEvents(AnalyticsService &analytics) : m_analytics(analytics) {}
    // Default arguments follow the static type of the call: a call through HomeEvents uses the
    // default declared there, not this one. Keep the two equal.
    void logEvent(const QString &name, const QVariantMap &parameters = {}) override;

private:
    AnalyticsService &m_analytics;
};

// Records through the run's telemetry.
class RecorderHomeTelemetry final : public HomeTelemetry
{
public:
    explicit RecorderHomeTelemetry(TelemetryRecorder &telemetry) : m_telemetry(telemetry) {}
    // The kind is a telemetry switch such as connectevent::kTelemetryFail; a call with its switch
    // off leaves no record.
    void recordTelemetry(const QString &kind, const QString &message) override;

private:
    TelemetryRecorder &m_telemetry;
};

// Whether an API host has answered, and the silent host search.
class HostStateHomeHosts final : public HomeHosts
{
public:
    // The host state is only read, while the starter is asked to act, hence const for the first
    // alone.
    HostStateHomeHosts(const HostState &hosts, HostRecheckStarter &rechecks) : m_hosts(hosts), m_rechecks(rechecks) {}
    bool hostChosen() const override;
    // Gives the caller no result; hostChosen has to be asked for the state of the hosts.
    void recheckHostsSilently() override { m_rechecks.startRecheck(true, true); }

private:
    const HostState &m_hosts;
    HostRecheckStarter &m_rechecks;
};

// The configured menus of the menu model.
class MenuModelHomeMenus final : public HomeMenus
{
public:
    explicit MenuModelHomeMenus(MenuModel &menus) : m_menus(menus) {}
    QVariantList sideMenuSections() const override;
    // HomeScreenState::appBarItems reads this list anew at each call, so an index from the view
    // refers to the list as it is then.
    QVariantList appBarMenuItems() const override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    MenuModel &m_menus;
};

// The applied configuration and the build's settings. The menus are rebuilt at every
// application of a configuration: their change is its signal.
class LoadedHomeConfig final : public HomeConfig
{
public:
    // Values come from config; the menu model is used for the change signal alone.
    LoadedHomeConfig(MenuModel &menus, const ConfigValues &config) : m_menus(menus), m_config(config) {}
    std::optional<QString> configValue(const QString &key) const override;
    int popupDisplayLimit() const override;
    // Comes from the build's settings, so applying a configuration does not change it.
    QString webSearchAddress() const override;
    QMetaObject::Connection onApplied(QObject *context, std::function<void()> listener) override;

private:
    MenuModel &m_menus;
    const ConfigValues &m_config;
};

// The notices' counters and texts in the preferences and the secure store.
class StoredHomeRecords final : public HomeNoticeRecords, public ExpiryNoticeRecord
{
public:
    // One object fills two ports, so it can be passed both as noticeRecords and as expiryRecord.
    // The count and the hidden flag live in the preferences, the two texts in the secure store.
    StoredHomeRecords(PreferenceStore &preferences, SecureValues &secure) : m_preferences(preferences), m_secure(secure) {}
    int popupCount() const override;
    // Unlike the text setters below, this one returns no task, so the caller cannot wait for the
    // write.
    void setPopupCount(int count) override;
    bool noticeHidden() const override;
    // Called for changes of the hidden flag only; the listener reads the new value through
    // noticeHidden.
    QMetaObject::Connection onNoticeHiddenChanged(QObject *context, std::function<void()> listener) override;
    QCoro::Task<QString> closedPopupText() override;
    QCoro::Task<> setClosedPopupText(QString text) override;
    // From here on the methods serve the expiry notice; its order id is kept under a key of its
    // own, apart from the closed popup's text.
    QCoro::Task<QString> noticedOrder() override;
    QCoro::Task<> setNoticedOrder(QString orderId) override;

private:
    PreferenceStore &m_preferences;
    SecureValues &m_secure;
};

// Links through the dispatcher: configured ones as outside text, typed ones as written.
class DispatcherHomeLinks final : public HomeLinks
{
public:
    explicit DispatcherHomeLinks(ActionDispatcher &actions) : m_actions(actions) {}
    // The one method here whose result can be awaited; the three openings return at once.
    QCoro::Task<bool> canOpenLink(QString link) override;
    void openLink(const QString &link, const QString &event) override;
    void openLinkOrRoute(const QString &link, const QString &event) override;
    // Takes a finished address, not raw words: HomeSearchBarState runs the typed text through
    // searchInputAddress first.
    void openTypedAddress(const QString &address, const QString &event) override;

private:
    ActionDispatcher &m_actions;
};

// The locale's texts.
class LocaleHomeTexts final : public HomeTexts
{
public:
    explicit LocaleHomeTexts(LocaleModel &locale) : m_locale(locale) {}
    // As with logEvent, a call through the interface uses the default declared in the interface.
    QString translateFirstOf(const QStringList &keys, const QVariantMap &params = {}) const override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    LocaleModel &m_locale;
};

// The preferences the connect procedure reads.
class PreferenceConnectPreferences final : public HomeConnectPreferences
{
public:
    // Shares the store with StoredHomeRecords but only reads from it.
    explicit PreferenceConnectPreferences(PreferenceStore &preferences) : m_preferences(preferences) {}
    bool showSitesOnConnect() const override;

private:
    PreferenceStore &m_preferences;
};

} // namespace vx
