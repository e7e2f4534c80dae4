/*
 * Joins the home screen's ports to the client's services and makes the page states that use them.
 * One set of adapters lives in HomeScreenServices and is shared by the states it makes. The
 * dialogs and the guest mode need each other, so the dialogs get m_guestOffer first and its
 * pointer is filled once the guest mode exists. The newest page stays in a weak pointer, through
 * which an accepted guest mode reaches that page's connection.
 */
#include "screens/home/home_page_maker.h"

#include "config/config_loader.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "screens/home/home_screen_state.h"

#include <QJSEngine>

namespace vx {

QCoro::Task<> HomeGuestSurroundings::refreshConfig()
{
    co_await m_config.refreshConfig();
}

QString HomeGuestSurroundings::configValue(const QString &key) const
{
    return m_config.values().value(key);
}

QCoro::Task<> HomeGuestSurroundings::refreshNodesAndPickFreeRegion()
{
    // The reload ends first, so the region is picked from the refreshed nodes.
    co_await m_nodes.refreshNodes(true);
    co_await selectFirstFreeRegion(m_nodes);
}

QCoro::Task<> HomeGuestSurroundings::connect()
{
    // m_home refers to the owner's pointer, so this finds the page current at the call; with none,
    // or a disposed one, nothing connects.
    QPointer<HomeScreenState> home = m_home;
    if (home && !home->isDisposed())
        co_await home->toggleConnection();
}

void HomeGuestSurroundings::openRoute(const QString &name)
{
    m_navigation.dispatchAction(name);
}

void HomeGuestSurroundings::logEvent(const QString &name, const QVariantMap &parameters)
{
    m_events.logEvent(name, parameters);
}

void HomeGuestSurroundings::showInterstitialAd(const QString &event)
{
    m_adverts.showInterstitialAd(event);
}

QCoro::Task<> HomeScreenServices::GuestOfferOf::offerGuestMode(bool fromConnectButton)
{
    if (guest)
        co_await guest->offer(fromConnectButton);
}

HomeScreenServices::HomeScreenServices(Services services)
    : m_vpn(services.vpn),
      m_hosts(services.hosts),
      m_account(services.user),
      m_nodes(services.nodes, services.regions),
      m_internet(services.internet),
      m_events(services.analytics),
      m_telemetry(services.telemetry),
      m_menus(services.menus),
      m_preferences(services.preferences),
      m_config(services.menus, services.config.values()),
      m_records(services.preferences, services.secure),
      m_links(services.actions),
      m_texts(services.texts),
      m_dialogs(services.dialogs, services.router, m_guestOffer, services.adverts, services.texts, services.tours,
                services.snackBar),
      m_updates(services.updates),
      m_guestDialogs(services.dialogs, services.texts, services.config.values()),
      m_guestAround(services.config, m_nodes, m_dialogs, m_events, m_dialogs, m_home),
      m_guest(services.user, services.preferences, m_guestDialogs, m_guestAround, services.texts)
{
    // Until this is set, offerGuestMode ends without doing anything.
    m_guestOffer.guest = &m_guest;
}

HomeScreenState *HomeScreenServices::shownHome() const
{
    return m_home;
}

HomeScreenState *HomeScreenServices::makeHomePage(QObject *owner)
{
    // The fields are filled by position: m_dialogs stands in three places and m_records in two, so
    // the order must follow the struct.
    auto *state = new HomeScreenState(
        HomeScreenState::Collaborators{m_vpn, m_account, m_nodes, m_hosts, m_events, m_telemetry, m_dialogs, m_dialogs,
                                       m_dialogs, m_menus, m_preferences, m_updates, m_internet,
                                       m_config, m_records, m_records, m_links, m_texts, m_clock},
        owner);
    // The owner deletes the state; the QML garbage collector must not.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    m_home = state;
    return state;
}

} // namespace vx
