#pragma once

#include "ui/page_state.h"
#include "core/translation.h"
#include "screens/home/home_ports.h"
#include "screens/home/home_notices.h"
#include "screens/home/home_search_bar_state.h"
#include "screens/home/plan_usage_card_state.h"
#include "core/storage_keys.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

class Clock;
class UpdateChecks;
class VpnController;

// The configuration switch of the search bar (on when absent).
inline constexpr auto kConfigSearchBarStatus = "search_bar_status";

// Status keys of the connect button, also the translation keys of the status line.
namespace homestatus {
inline constexpr auto kConnected = trKey("connected");
inline constexpr auto kConnecting = trKey("connecting");
inline constexpr auto kDisconnecting = trKey("disconnecting");
inline constexpr auto kDisconnected = trKey("disconnected");
} // namespace homestatus

// Translation key of the warning under the status line.
inline constexpr auto kInternetUnverifiedKey = trKey("internet_unverified");
// The preference that opens the top-sites page after connecting (true when unset).

// Analytics events and telemetry switches of the connect procedure.
namespace connectevent {
inline constexpr auto kClick = "connection_click";
inline constexpr auto kCancel = "connection_cancel";
inline constexpr auto kOn = "connection_on";
inline constexpr auto kOff = "connection_off";
inline constexpr auto kTelemetryFail = "vpn_connect_fail";
inline constexpr auto kTelemetrySuccess = "vpn_connect_success";
} // namespace connectevent

// Whether any item of the nested menu lists leads to the top-sites page: its "route" with
// everything but the letters a to z removed, in lower case, is "topsites".
bool menuContainsTopSites(const QVariantList &menu);

// The whole days a paid plan has left when seven or fewer remain (an ended plan has 0); none when
// signed out or on the free plan (a record without a plan type counts as free).
std::optional<int> planExpiryNoticeDays(bool signedIn, std::chrono::milliseconds remaining,
                                        const std::optional<QString> &planType);

// The home screen's state: the connect button and its status line, the connect procedure
// and the dialogs around it, the status refresh while connected. The view only binds to it.
class HomeScreenState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home route's state factory makes the home screen's state")

    Q_PROPERTY(QString statusKey READ statusKey NOTIFY statusChanged)
    Q_PROPERTY(bool toggleInProgress READ toggleInProgress NOTIFY statusChanged)
    Q_PROPERTY(bool tunneled READ lastTunneled NOTIFY statusChanged)
    Q_PROPERTY(int internetState READ lastInternetState NOTIFY statusChanged)
    Q_PROPERTY(bool showInternetUnverified READ showInternetUnverified NOTIFY statusChanged)
    Q_PROPERTY(bool globalMode READ globalMode NOTIFY modeChanged)
    Q_PROPERTY(bool altFlavor READ altFlavor WRITE setAltFlavor NOTIFY modeChanged)
    Q_PROPERTY(QColor modeColor READ modeColor NOTIFY modeChanged)
    // The app bar's menu button: the menus' "menu" glyph of the flavour.
    Q_PROPERTY(int menuIcon READ menuIcon NOTIFY modeChanged)
    Q_PROPERTY(bool menuIconMirrored READ menuIconMirrored NOTIFY modeChanged)
    // The connect button's glyph: the mode colour, darkened where it would not stand out on the
    // button (the light look's amber).
    Q_PROPERTY(QColor glyphColor READ glyphColor NOTIFY modeChanged)
    Q_PROPERTY(QColor buttonBackground READ buttonBackground NOTIFY modeChanged)
    Q_PROPERTY(qreal ringSize READ ringSize NOTIFY modeChanged)
    Q_PROPERTY(qreal ringStroke READ ringStroke NOTIFY modeChanged)
    Q_PROPERTY(qreal ringOpacity READ ringOpacity NOTIFY statusChanged)
    Q_PROPERTY(int arcCount READ arcCount NOTIFY statusChanged)
    Q_PROPERTY(bool spinning READ spinning NOTIFY statusChanged)
    Q_PROPERTY(bool reverse READ reverse NOTIFY statusChanged)
    Q_PROPERTY(bool glowing READ glowing NOTIFY statusChanged)
    Q_PROPERTY(QString connectionImage READ connectionImage NOTIFY modeChanged)
    Q_PROPERTY(bool accountValid READ accountValid NOTIFY userChanged)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY userChanged)
    Q_PROPERTY(bool statusRefreshRunning READ statusRefreshRunning NOTIFY statusChanged)
    // The app bar's configured actions: maps with "route", "icon", "icon_mirrored", "title".
    Q_PROPERTY(QVariantList appBarItems READ appBarItems NOTIFY menusChanged)
    Q_PROPERTY(HomeNotices *notices READ notices CONSTANT)
    Q_PROPERTY(PlanUsageCardState *usageCard READ usageCard CONSTANT)
    Q_PROPERTY(HomeSearchBarState *searchBar READ searchBar CONSTANT)
    // The notice bar shows in the default look, the search bar in the other one.
    Q_PROPERTY(bool noticeBarShown READ noticeBarShown NOTIFY barsChanged)
    Q_PROPERTY(bool searchBarShown READ searchBarShown NOTIFY barsChanged)

public:
    struct Collaborators
    {
        VpnController &vpn;
        HomeAccount &account;
        HomeNodes &nodes;
        HomeHosts &hosts;
        HomeEvents &events;
        HomeTelemetry &telemetry;
        HomeDialogs &dialogs;
        HomeNavigation &navigation;
        HomeAdverts &adverts;
        HomeMenus &menus;
        HomeConnectPreferences &preferences;
        UpdateChecks &updates;
        HomeInternetCheck &internet;
        HomeConfig &config;
        HomeNoticeRecords &noticeRecords;
        ExpiryNoticeRecord &expiryRecord;
        HomeLinks &links;
        HomeTexts &texts;
        Clock &clock;
    };
    struct Timing
    {
        std::chrono::milliseconds statusRefresh{std::chrono::seconds(60)};
        std::chrono::milliseconds verdictPoll{500};
        std::chrono::seconds userRefreshInterval{300};
    };

    HomeScreenState(Collaborators collaborators, QObject *parent = nullptr);
    HomeScreenState(Collaborators collaborators, Timing timing, QObject *parent = nullptr);
    ~HomeScreenState() override;

    QString statusKey() const { return m_statusKey; }
    bool toggleInProgress() const { return m_toggleInProgress; }
    bool cancelRequested() const { return m_cancelRequested; }
    bool lastTunneled() const { return m_lastTunneled; }
    int lastInternetState() const { return m_lastInternetState; }
    bool showInternetUnverified() const;
    bool globalMode() const { return m_globalMode; }
    bool altFlavor() const { return m_altFlavor; }
    void setAltFlavor(bool alt);
    QColor modeColor() const;
    int menuIcon() const;
    bool menuIconMirrored() const;
    QColor glyphColor() const;
    QColor buttonBackground() const;
    qreal ringSize() const { return m_altFlavor ? 144 : 140; }
    qreal ringStroke() const { return m_altFlavor ? 6 : 10; }
    qreal ringOpacity() const;
    int arcCount() const;
    bool spinning() const;
    bool reverse() const;
    bool glowing() const;
    // The asset path of the connection picture for the flavour and mode.
    QString connectionImage() const;
    bool accountValid() const;
    bool hasUser() const;
    bool statusRefreshRunning() const;

    HomeNotices *notices() const { return m_notices; }
    PlanUsageCardState *usageCard() const { return m_usageCard; }
    HomeSearchBarState *searchBar() const { return m_searchBar; }
    bool noticeBarShown() const;
    bool searchBarShown() const;

    // The app came back while this page was on top; popupWasOpen: the home popup was open then.
    void showHomePopupOnResume(bool popupWasOpen);
    bool homePopupOpen() const { return m_notices->popupOpen(); }

    // The status key the flags and the controller give.
    QString tunnelStatusKey() const;

    // The connect button: the connect procedure, the guest offer or the account prompt.
    Q_INVOKABLE void connectPressed();
    QCoro::Task<> onConnectPressed();
    QCoro::Task<> toggleConnection();

    // The sign-in button of the app bar.
    Q_INVOKABLE void signInPressed();
    Q_INVOKABLE void menuPressed();
    // The share button.
    Q_INVOKABLE void sharePressed();
    // Opens what the app bar's action at index names.
    Q_INVOKABLE void appBarItemPressed(int index);
    QVariantList appBarItems() const { return m_c.menus.appBarMenuItems(); }

    // Makes the state of the page's region panel; the route's factory gives it.
    using RegionPanelMaker = std::function<QObject *(QObject *owner)>;
    void setRegionPanelMaker(RegionPanelMaker maker) { m_regionPanels = std::move(maker); }
    // The check-in button's state, made for its view's owner.
    void setCheckInMaker(RegionPanelMaker maker) { m_checkIns = std::move(maker); }
    Q_INVOKABLE QObject *makeCheckInView(QObject *owner);
    // The region panel's state, owned by its view; null without a maker.
    Q_INVOKABLE QObject *makeRegionPanel(QObject *owner);

    void beginConnectionToggle();
    void endConnectionToggle();
    void cancelConnectAttempt();
    void startStatusRefreshTimer();

Q_SIGNALS:
    void statusChanged();
    void modeChanged();
    void userChanged();
    void menusChanged();
    void barsChanged();

protected:
    void onStart() override;
    void onDispose() override;

private:
    void onVpnControllerChanged();
    void onUserSessionChanged();
    void recomputeStatus();
    void showPlanExpiryNotice();
    void stopStatusRefresh();
    void showConnectionFailedOnce();
    QCoro::Task<> refreshTick();
    QCoro::Task<> connectRun();
    QCoro::Task<bool> waitForVerdict();
    bool allowedToConnect() const;

    Collaborators m_c;
    Timing m_timing;
    RegionPanelMaker m_regionPanels;
    RegionPanelMaker m_checkIns;
    HomeNotices *m_notices;
    PlanUsageCardState *m_usageCard;
    HomeSearchBarState *m_searchBar;

    bool m_toggleInProgress = false;
    bool m_cancelRequested = false;
    bool m_lastTunneled = false;
    int m_lastInternetState = 0;
    bool m_globalMode = false;
    bool m_altFlavor = false;
    // The connection-failed dialog was shown for the current attempt.
    bool m_failureShown = false;
    QString m_statusKey = QString::fromLatin1(homestatus::kDisconnected);
    QPointer<QTimer> m_statusTimer;
    // Shared with running coroutines: false once the page is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vx
