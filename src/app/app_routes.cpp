#include "app/app_routes.h"

#include "ui/route_pages.h"
#include "screens/startup/startup_page_state.h"
#include "screens/account/account_pages.h"
#include "screens/account/my_account_page_state.h"
#include "screens/home/home_page_maker.h"
#include "screens/home/home_screen_state.h"
#include "screens/menu/menu_page_maker.h"
#include "screens/nodes/node_page_services.h"
#include "screens/nodes/nodes_page_state.h"
#include "screens/shared/region_panel_state.h"
#include "screens/settings/settings_pages.h"
#include "screens/share/share_pages.h"
#include "screens/about/about_pages.h"
#include "screens/store/store_pages.h"
#include "screens/web/web_pages.h"

namespace vx {

namespace {

using StateMaker = QObject *(*)(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner);

QString viewUrl(const char *path)
{
    return QStringLiteral("qrc:/Velmorix/") + QLatin1String(path);
}

QObject *startState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    return makers.start().makeStartPage(owner);
}

// The home page's region panel comes from the node views' maker, its check-in button from the
// points pages' maker.
QObject *homeState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    HomeScreenState *home = makers.home().makeHomePage(owner);
    NodePagesMaker *nodes = &makers.nodes();
    home->setRegionPanelMaker([nodes](QObject *panelOwner) { return nodes->makeRegionPanel(panelOwner); });
    SharePageMaker *share = &makers.share();
    home->setCheckInMaker([share](QObject *viewOwner) { return share->checkInView(viewOwner); });
    return home;
}

// The nodes page opens on the tab of its "type"; each tab's region list comes from its maker.
QObject *nodesState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    NodePagesMaker *maker = &makers.nodes();
    NodesPageState *nodes = maker->makeNodesPage(owner);
    nodes->setType(arguments.value(QStringLiteral("type")).toString());
    nodes->setRegionListMaker([maker](QObject *listOwner) { return maker->makeRegionList(listOwner); });
    return nodes;
}

QObject *loginState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    return makers.account().loginPage(arguments, owner);
}

QObject *codeState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    return makers.account().codeRequestPage(arguments, owner);
}

QObject *registerState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    return makers.account().registerPage(arguments, owner);
}

QObject *devicesState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    return makers.account().devicesPage(arguments, owner);
}

QObject *menuState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    return makers.menus().makeSideMenu(owner);
}

QObject *contactState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    return makers.menus().makeContactPage(owner);
}

QObject *settingsState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    return makers.settings().settingsPage(owner);
}

QObject *languagesState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    return makers.settings().languagesPage(owner);
}

QObject *countryState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    return makers.settings().countryPage(owner);
}

QObject *referState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    return makers.share().referAppPage(owner);
}

QObject *aboutState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    return makers.about().aboutPage(arguments, owner);
}

QObject *storeState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    return makers.store().storePage(arguments, owner);
}

QObject *paymentState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    return makers.store().paymentPage(arguments, owner);
}

QObject *paymentResultState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    return makers.store().paymentResultPage(arguments, owner);
}

QObject *upgradeState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    return makers.store().upgradePage(owner);
}

// The account page embeds the plan switch section of the store's pages.
QObject *accountState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    auto *page = qobject_cast<MyAccountPageState *>(makers.account().accountPage(owner));
    if (page)
        page->setPlanSwitch(makers.store().planSwitchPage(page));
    return page;
}

QObject *accountManageState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    return makers.account().accountManagePage(owner);
}

QObject *redeemState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    return makers.account().redeemPage(arguments, owner);
}

QObject *faqState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    return makers.web().faqPage(arguments, owner);
}

QObject *topSitesState(AppPageMakers &makers, const QVariantMap &arguments, QObject *owner)
{
    return makers.web().topSitesPage(arguments, owner);
}

QObject *shareState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    return makers.share().sharePage(owner);
}

QObject *shareHistoryState(AppPageMakers &makers, const QVariantMap &, QObject *owner)
{
    return makers.share().pointsHistoryPage(owner);
}

} // namespace

RouteTable appRouteTable(AppPageMakers &makers)
{
    const auto with = [&makers](StateMaker make) -> PageStateFactory {
        return [&makers, make](const QVariantMap &arguments, QObject *owner) { return make(makers, arguments, owner); };
    };
    using enum RouteSignIn;
    return RouteTable(
        {
            {RouteId::Init, QString::fromLatin1(kStartPageView), Any, nullptr, with(&startState)},
            {RouteId::Home, QString::fromLatin1(kHomePageView), Any, nullptr, with(&homeState)},
            {RouteId::Login, viewUrl("screens/account/LoginPage.qml"), SignedOutOnly, &loginArguments, with(&loginState)},
            {RouteId::Code, viewUrl("screens/account/CodeRequestPage.qml"), SignedOutOnly, &codeArguments, with(&codeState)},
            {RouteId::Register, viewUrl("screens/account/RegisterPage.qml"), SignedOutOnly, &registerArguments,
             with(&registerState)},
            {RouteId::Nodes, viewUrl("screens/nodes/NodesPage.qml"), Any, &nodesArguments, with(&nodesState)},
            {RouteId::Unbind, viewUrl("screens/account/DeviceListPage.qml"), Any, &unbindArguments, with(&devicesState)},
            {RouteId::Menu, viewUrl("screens/menu/SideMenuPage.qml"), Any, nullptr, with(&menuState)},
            {RouteId::Contact, viewUrl("screens/menu/ContactPage.qml"), Any, nullptr, with(&contactState)},
            {RouteId::Setting, viewUrl("screens/settings/SettingsPage.qml"), Any, nullptr, with(&settingsState)},
            {RouteId::Languages, viewUrl("screens/settings/LanguagesPage.qml"), Any, nullptr, with(&languagesState)},
            {RouteId::Country, viewUrl("screens/settings/CountryPage.qml"), Any, nullptr, with(&countryState)},
            {RouteId::Refer, viewUrl("screens/share/ReferAppPage.qml"), Any, nullptr, with(&referState)},
            {RouteId::About, viewUrl("screens/about/AboutPage.qml"), Any, &aboutArguments, with(&aboutState)},
            {RouteId::Store, viewUrl("screens/store/StorePage.qml"), Any, &storeArguments, with(&storeState)},
            {RouteId::PaymentPending, viewUrl("screens/store/PaymentPage.qml"), Any, &paymentPendingArguments,
             with(&paymentState)},
            {RouteId::PaymentStatus, viewUrl("screens/store/PaymentResultPage.qml"), Any, &paymentStatusArguments,
             with(&paymentResultState)},
            {RouteId::PlanUpgrade, viewUrl("screens/store/UpgradeCheckoutPage.qml"), Any, nullptr, with(&upgradeState)},
            {RouteId::Account, viewUrl("screens/account/MyAccountPage.qml"), Any, nullptr, with(&accountState)},
            {RouteId::AccountManage, viewUrl("screens/account/AccountManagePage.qml"), Any, nullptr,
             with(&accountManageState)},
            {RouteId::Redeem, viewUrl("screens/account/RedeemCodePage.qml"), Any, &redeemArguments, with(&redeemState)},
            {RouteId::Faq, viewUrl("screens/web/FaqPage.qml"), Any, &faqArguments, with(&faqState)},
            {RouteId::TopSites, viewUrl("screens/web/TopSitesPage.qml"), Any, &topSitesArguments,
             with(&topSitesState)},
            {RouteId::Share, viewUrl("screens/share/SharePage.qml"), Any, nullptr, with(&shareState)},
            {RouteId::ShareHistory, viewUrl("screens/share/PointsHistoryPage.qml"), Any, nullptr, with(&shareHistoryState)},
        },
        viewUrl("ui/NotFoundPage.qml"));
}

} // namespace vx
