#pragma once

#include "screens/home/guest_mode.h"
#include "screens/home/home_dialogs.h"
#include "screens/home/home_ports.h"
#include "screens/home/home_services.h"
#include "core/clock.h"

#include <QObject>
#include <QPointer>

namespace vx {

class SnackBarHost;
class TourRequests;
class ActionDispatcher;
class AnalyticsService;
class AppRouter;
class LocaleModel;
class SecureValues;
class ConfigLoader;
class DialogHost;
class HomeScreenState;
class InternetVerifier;
class NodeService;
class PreferenceStore;
class UpdateChecks;
class RegionSelection;
class UserModel;
class VpnController;

// Makes the home page's state, with the collaborators the root hands it.
class HomePageMaker
{
public:
    virtual ~HomePageMaker() = default;
    // A state that lives as long as its view (owner).
    virtual HomeScreenState *makeHomePage(QObject *owner) = 0;
};

// What the guest mode asks of the client around it: configuration, the node reload with the
// first free region, the connection of the home page on screen, routes and events.
class HomeGuestSurroundings final : public GuestSurroundings
{
public:
    HomeGuestSurroundings(ConfigLoader &config, HomeNodes &nodes, HomeNavigation &navigation, HomeEvents &events,
                          HomeAdverts &adverts, const QPointer<HomeScreenState> &home)
        : m_config(config), m_nodes(nodes), m_navigation(navigation), m_events(events), m_adverts(adverts), m_home(home)
    {
    }
    QCoro::Task<> refreshConfig() override;
    QString configValue(const QString &key) const override;
    QCoro::Task<> refreshNodesAndPickFreeRegion() override;
    QCoro::Task<> connect() override;
    void openRoute(const QString &name) override;
    void logEvent(const QString &name, const QVariantMap &parameters) override;
    void showInterstitialAd(const QString &event) override;

private:
    ConfigLoader &m_config;
    HomeNodes &m_nodes;
    HomeNavigation &m_navigation;
    HomeEvents &m_events;
    HomeAdverts &m_adverts;
    const QPointer<HomeScreenState> &m_home;
};

// The home screen's collaborators over the client's services.
class HomeScreenServices final : public HomePageMaker
{
public:
    struct Services
    {
        VpnController &vpn;
        UserModel &user;
        NodeService &nodes;
        RegionSelection &regions;
        InternetVerifier &internet;
        HomeHosts &hosts;
        AnalyticsService &analytics;
        PreferenceStore &preferences;
        ConfigLoader &config;
        DialogHost &dialogs;
        AppRouter &router;
        UpdateChecks &updates;
        LocaleModel &texts;
        TelemetryRecorder &telemetry;
        MenuModel &menus;
        SecureValues &secure;
        ActionDispatcher &actions;
        InterstitialAds &adverts;
        TourRequests &tours;
        SnackBarHost &snackBar;
    };

    explicit HomeScreenServices(Services services);

    HomeScreenState *makeHomePage(QObject *owner) override;
    // The home page on screen, if any.
    HomeScreenState *shownHome() const;

private:
    // The dialogs offer the guest mode, which shows its dialogs in turn.
    class GuestOfferOf final : public HomeGuestOffer
    {
    public:
        GuestMode *guest = nullptr;
        QCoro::Task<> offerGuestMode(bool fromConnectButton) override;
    };

    VpnController &m_vpn;
    HomeHosts &m_hosts;
    UserModelHomeAccount m_account;
    NodeServiceHomeNodes m_nodes;
    VerifierHomeInternetCheck m_internet;
    AnalyticsHomeEvents m_events;
    RecorderHomeTelemetry m_telemetry;
    MenuModelHomeMenus m_menus;
    PreferenceConnectPreferences m_preferences;
    LoadedHomeConfig m_config;
    StoredHomeRecords m_records;
    DispatcherHomeLinks m_links;
    LocaleHomeTexts m_texts;
    SystemClock m_clock;
    GuestOfferOf m_guestOffer;
    HomeScreenDialogs m_dialogs;
    UpdateChecks &m_updates;
    HomeGuestDialogs m_guestDialogs;
    // The home page on screen, whose connection a guest sign-in from the connect button starts.
    QPointer<HomeScreenState> m_home;
    HomeGuestSurroundings m_guestAround;
    GuestMode m_guest;
};

} // namespace vx
