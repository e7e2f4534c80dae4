#pragma once

// The route table, one line per route:
//   X(id, name, view, sign-in rule, argument reader, page state)
// - id: the RouteId the router, the links and the pages name it by;
// - name: as locations, links and pushed words spell it (links in the wild use these: keep them);
// - view: the QML view's path in the client's module;
// - sign-in rule: a RouteSignIn;
// - argument reader: its function in route_pages.h, kNoArguments when the page takes none;
// - page state: how the composition root makes it, read in src/app only: VX_PAGE(area, State)
//   makes State from the collaborators of the area's page maker (AppPageMakers::area()) its
//   `Takes` names; VX_AREA_PAGE(area, method) asks the area's page maker with its method (a state
//   made with more than its collaborators); a plain name is a state made of more than one area's,
//   written in app_routes.cpp.
// A new page adds its line here and its state's header to app_routes.cpp's includes; the enum, the
// names, the router's table and the tests follow.
#define VX_ROUTE_LIST(X) \
    X(Init,           "init",           "screens/startup/StartupPage.qml",       Any,           kNoArguments,            VX_PAGE(start, StartupPageState)) \
    X(Home,           "home",           "screens/home/HomePage.qml",             Any,           kNoArguments,            homeState) \
    X(Login,          "login",          "screens/account/LoginPage.qml",         SignedOutOnly, loginArguments,          VX_PAGE(account, LoginPageState)) \
    X(Code,           "code",           "screens/account/CodeRequestPage.qml",   SignedOutOnly, codeArguments,           VX_PAGE(account, CodeRequestPageState)) \
    X(Register,       "register",       "screens/account/RegisterPage.qml",      SignedOutOnly, registerArguments,       VX_PAGE(account, RegisterPageState)) \
    X(Nodes,          "nodes",          "screens/nodes/NodesPage.qml",           Any,           nodesArguments,          nodesState) \
    X(Unbind,         "unbind",         "screens/account/DeviceListPage.qml",    Any,           unbindArguments,         VX_PAGE(account, DeviceListPageState)) \
    X(Menu,           "menu",           "screens/menu/SideMenuPage.qml",         Any,           kNoArguments,            VX_PAGE(menus, SideMenuState)) \
    X(Contact,        "contact",        "screens/menu/ContactPage.qml",          Any,           kNoArguments,            VX_PAGE(menus, ContactPageState)) \
    X(Setting,        "setting",        "screens/settings/SettingsPage.qml",     Any,           kNoArguments,            VX_PAGE(settings, SettingsPageState)) \
    X(Languages,      "languages",      "screens/settings/LanguagesPage.qml",    Any,           kNoArguments,            VX_PAGE(settings, LanguagesPageState)) \
    X(Country,        "country",        "screens/settings/CountryPage.qml",      Any,           kNoArguments,            VX_PAGE(settings, CountryPageState)) \
    X(Refer,          "refer",          "screens/share/ReferAppPage.qml",        Any,           kNoArguments,            VX_AREA_PAGE(share, referAppPage)) \
    X(About,          "about",          "screens/about/AboutPage.qml",           Any,           aboutArguments,          VX_AREA_PAGE(about, aboutPage)) \
    X(Store,          "store",          "screens/store/StorePage.qml",           Any,           storeArguments,          VX_AREA_PAGE(store, storePage)) \
    X(PaymentPending, "paymentPending", "screens/store/PaymentPage.qml",         Any,           paymentPendingArguments, VX_PAGE(store, PaymentPageState)) \
    X(PaymentStatus,  "paymentStatus",  "screens/store/PaymentResultPage.qml",   Any,           paymentStatusArguments,  VX_PAGE(store, PaymentResultPageState)) \
    X(PlanUpgrade,    "planUpgrade",    "screens/store/UpgradeCheckoutPage.qml", Any,           kNoArguments,            VX_PAGE(store, UpgradeCheckoutPageState)) \
    X(Account,        "account",        "screens/account/MyAccountPage.qml",     Any,           kNoArguments,            accountState) \
    X(AccountManage,  "accountManage",  "screens/account/AccountManagePage.qml", Any,           kNoArguments,            VX_AREA_PAGE(account, accountManagePage)) \
    X(Redeem,         "redeem",         "screens/account/RedeemCodePage.qml",    Any,           redeemArguments,         VX_PAGE(account, RedeemCodePageState)) \
    X(Faq,            "faq",            "screens/web/FaqPage.qml",               Any,           faqArguments,            VX_PAGE(web, FaqPageState)) \
    X(TopSites,       "topSites",       "screens/web/TopSitesPage.qml",          Any,           topSitesArguments,       VX_AREA_PAGE(web, topSitesPage)) \
    X(Share,          "share",          "screens/share/SharePage.qml",           Any,           kNoArguments,            VX_PAGE(share, SharePageState)) \
    X(ShareHistory,   "shareHistory",   "screens/share/PointsHistoryPage.qml",   Any,           kNoArguments,            VX_PAGE(share, PointsHistoryPageState))
