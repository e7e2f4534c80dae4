/*
 * Resolves locations through the app's route table, with the page files left out, and compares the
 * resulting pages, arguments and stack. Every test gets a fresh router, a signed-out user and a
 * clock that stands still. Until start-up is completed every location leads to the init page,
 * unless the call carries the start-up's own mark, so a test of any other page completes it first
 * or passes that mark. Much of the rest guards one rule: a link's query may set less than the
 * client's own extra map, above all for passwords and payments.
 */
#include "support/route_tables.h"
#include "support/test_main.h"

#include "api/order.h"
#include "ui/app_router.h"
#include "ui/route_pages.h"
#include "core/app_statics.h"
#include "screens/account/account_page_adapters.h"

using namespace vx;

namespace {

// The list runs from the bottom page to the top one: home, login means login lying over home.
QStringList pageNames(const RouteResolution &r)
{
    QStringList names;
    for (const RoutePage &p : r.pages)
        names << p.name;
    return names;
}
} // namespace

class TestAppRouter : public QObject
{
    Q_OBJECT

    test::FakeSignIn m_signIn;
    // The router's clock stands still at one million milliseconds.
    const QDateTime m_now = QDateTime::fromMSecsSinceEpoch(1'000'000, Qt::UTC);
    std::unique_ptr<AppRouter> m_router;
    AppRouter *router() { return m_router.get(); }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so no start-up state,
    // sign-in or stack carries over from one to the next.
    void init()
    {
        m_signIn.signedIn = false;
        m_router = std::make_unique<AppRouter>(test::appRoutesWithoutPages(), m_signIn, [this] { return m_now; });
    }

    void routeTable()
    {
        // The pages that open over home: every route but the start page and home itself.
        QStringList expected;
        for (RouteId id : allRouteIds())
            if (id != kStartRoute && id != kRootRoute)
                expected << routeName(id);
        QCOMPARE(expected.size(), allRouteIds().size() - 2);
        QCOMPARE(routeLocation(RouteId::Init), QStringLiteral("/init"));
        QCOMPARE(routeLocation(RouteId::Home), QStringLiteral("/"));
        // The sign-in pages are for signed-out users only.
        for (const Route &route : router()->routes().routes()) {
            const bool signInPage = route.id == RouteId::Login || route.id == RouteId::Code
                                    || route.id == RouteId::Register;
            QCOMPARE(route.signIn == RouteSignIn::SignedOutOnly, signInPage);
        }
        router()->completeStartup();
        for (const QString &name : expected) {
            QCOMPARE(routeLocation(*routeNamed(name)), "/" + name);
            const RouteResolution r = router()->resolve("/" + name);
            QCOMPARE(pageNames(r), (QStringList{"home", name}));
        }
        QCOMPARE(pageNames(router()->resolve("/")), QStringList{"home"});
        // Home answers to its name as well as to /, and has nothing below it; notFound likewise
        // stands alone.
        QCOMPARE(pageNames(router()->resolve("/home")), QStringList{"home"});
        // Names are exact: other spellings of a location are not routes.
        QCOMPARE(pageNames(router()->resolve("/topsites")), QStringList{"notFound"});
        QCOMPARE(pageNames(router()->resolve("/nowhere")), QStringList{"notFound"});
        QCOMPARE(pageNames(router()->resolve("/home/login")), QStringList{"notFound"});
    }

    void nameForms_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("name");
        QTest::newRow("camel") << "topSites" << "topSites";
        QTest::newRow("lower") << "topsites" << "topSites";
        QTest::newRow("kebab") << "top-sites" << "topSites";
        QTest::newRow("kebab two") << "account-manage" << "accountManage";
        QTest::newRow("plain") << "faq" << "faq";
        // An empty name in this column means that no route is found.
        QTest::newRow("upper is no form") << "TOPSITES" << "";
        QTest::newRow("snake is no form") << "top_sites" << "";
        QTest::newRow("unknown") << "garden" << "";
    }
    void nameForms()
    {
        QFETCH(QString, word);
        QFETCH(QString, name);
        // routeOfWord() is more lenient than resolve(): topsites is a route here, while the
        // location /topsites is notFound.
        const std::optional<RouteId> route = routeOfWord(word);
        QCOMPARE(route ? routeName(*route) : QString(), name);
    }

    void everythingWaitsForStartup()
    {
        // The list includes an unknown location and one with a query: waiting comes before any
        // look-up, and nothing of the request remains in the resulting location.
        for (const char *loc : {"/", "/login?name=bob", "/nodes", "/nowhere", "/init"}) {
            const RouteResolution r = router()->resolve(QString::fromLatin1(loc));
            QCOMPARE(pageNames(r), QStringList{"init"});
            QCOMPARE(r.location, QStringLiteral("/init"));
        }
        // The first navigation of the finished start-up passes.
        const QVariantMap initialized{{"initialized", true}};
        QCOMPARE(pageNames(router()->resolve("/", initialized)), QStringList{"home"});
        QCOMPARE(pageNames(router()->resolve("/init", initialized)), QStringList{"home"});
        // The mark has to be a bool, so the text "true" is sent to init. This also shows that the
        // two marked calls above passed without completing start-up.
        QCOMPARE(pageNames(router()->resolve("/", QVariantMap{{"initialized", "true"}})), QStringList{"init"});

        router()->completeStartup();
        QCOMPARE(pageNames(router()->resolve("/nodes")), (QStringList{"home", "nodes"}));
        // Once start-up is over, init can no longer be reached and turns into home, location
        // included.
        const RouteResolution init = router()->resolve("/init");
        QCOMPARE(pageNames(init), QStringList{"home"});
        QCOMPARE(init.location, QStringLiteral("/"));
    }

    void waitersResumeWhenStartupCompletes()
    {
        bool resumed = false;
        auto wait = [](AppRouter *r, bool *flag) -> QCoro::Task<> {
            co_await r->waitForStartup();
            *flag = true;
        };
        startDetached(wait(router(), &resumed));
        // Shows that the task really waits; without this, a waitForStartup() that returned at once
        // would pass as well.
        QVERIFY(!resumed);
        router()->completeStartup();
        QTRY_VERIFY(resumed);
    }

    void signedInUsersGoToTheirAccount_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("page");
        for (const char *n : {"login", "code", "register"}) {
            // The same location goes two ways: signed out, the named page opens; signed in, the
            // user is sent to account. The query shows that having arguments does not prevent
            // this.
            QTest::addRow("%s out", n) << QString("/%1?name=bob").arg(n) << false << QString::fromLatin1(n);
            QTest::addRow("%s in", n) << QString("/%1?name=bob").arg(n) << true << QStringLiteral("account");
        }
        QTest::newRow("store in") << "/store" << true << "store";
    }
    void signedInUsersGoToTheirAccount()
    {
        QFETCH(QString, location);
        QFETCH(bool, signedIn);
        QFETCH(QString, page);
        router()->completeStartup();
        // Set after the router was built: it reads the fake when it resolves, instead of keeping
        // the value from its construction.
        m_signIn.signedIn = signedIn;
        const RouteResolution r = router()->resolve(location);
        QCOMPARE(r.pages.last().name, page);
        // The redirect drops the query, so name=bob does not follow to the account page.
        if (page == "account")
            QCOMPARE(r.location, QStringLiteral("/account"));
    }

    void loginArguments()
    {
        router()->completeStartup();
        RoutePage p = router()->resolve("/login?name=bob&password=secret&prev=evil").pages.last();
        QCOMPARE(p.arguments.value("name"), QVariant("bob"));
        QCOMPARE(p.arguments.value("prev"), QVariant("login"));
        QVERIFY(!p.arguments.contains("password"));  // never from a link
        // The extra map comes from the client's own code, so here both password and prev are
        // taken, where the link above could set neither.
        p = router()->resolve("/login", QVariantMap{{"name", "al"}, {"password", "pw"}, {"prev", "store"}}).pages.last();
        QCOMPARE(p.arguments.value("password"), QVariant("pw"));
        QCOMPARE(p.arguments.value("prev"), QVariant("store"));
    }

    void pageArguments_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");  // invalid: absent
        // The query is percent-decoded to "12-34 a", and then only its digits are kept: 1234.
        QTest::newRow("register code digits") << "/register?code=12-34%20a" << "code" << QVariant("1234");
        // isPhone follows from whether a phone is given, unless the query states it: "on" counts
        // as true.
        QTest::newRow("register name: no phone") << "/register?name=a" << "isPhone" << QVariant(false);
        QTest::newRow("register nothing: no phone") << "/register" << "isPhone" << QVariant(false);
        QTest::newRow("register phone: phone") << "/register?phone=123&dialCode=86" << "isPhone" << QVariant(true);
        QTest::newRow("register isPhone given") << "/register?name=a&isPhone=on" << "isPhone" << QVariant(true);
        QTest::newRow("register type default") << "/register" << "type" << QVariant("register");
        QTest::newRow("register prev from query ignored") << "/register?prev=x" << "prev" << QVariant("register");
        QTest::newRow("register sub") << "/register?sub=1" << "sub" << QVariant(true);
        QTest::newRow("code type default") << "/code" << "type" << QVariant("register");
        QTest::newRow("code isPhone absent") << "/code" << "isPhone" << QVariant();
        // The tab is an index: 2 for vip, 1 for regular, 0 when no type is given.
        QTest::newRow("nodes vip") << "/nodes?type=vip" << "initialTab" << QVariant(2);
        QTest::newRow("nodes regular") << "/nodes?type=regular" << "initialTab" << QVariant(1);
        QTest::newRow("nodes plain") << "/nodes" << "initialTab" << QVariant(0);
        // A count that does not parse is left out, not set to 0, so the page can tell it from a
        // real number.
        QTest::newRow("store devices bad") << "/store?devices=x" << "devices" << QVariant();
        QTest::newRow("store devices") << "/store?devices=3" << "devices" << QVariant(qint64(3));
        QTest::newRow("store showIAP default") << "/store" << "showIAP" << QVariant(isStoreBuild());
        QTest::newRow("store showIAP given") << "/store?showIAP=true" << "showIAP" << QVariant(true);
        QTest::newRow("store vip flag") << "/store?type=vip" << "vip" << QVariant(true);
        QTest::newRow("status default") << "/paymentStatus" << "status" << QVariant("not_receive");
        // From a link the address is left out, and further down the status stays not_receive, so a
        // query cannot report a payment as successful.
        QTest::newRow("status link inquiry ignored") << "/paymentStatus?url=u" << "link" << QVariant();
        QTest::newRow("faq contain off") << "/faq" << "contain" << QVariant(false);
        QTest::newRow("faq contain ON") << "/faq?contain=ON" << "contain" << QVariant(true);
        QTest::newRow("redeem code") << "/redeem?code=AB" << "code" << QVariant("AB");
        // A link names the order only; what to pay and where never comes from its query.
        QTest::newRow("payment link oid") << "/paymentPending?oid=7" << "oid" << QVariant("7");
        // With the client's own extra, a payurl and the qrcode mode turn showQr on; from a link
        // they leave it off, and in the next rows payUrl stays empty and amount 0.
        QTest::newRow("payment link qr ignored") << "/paymentPending?oid=7&payurl=P&mode=qrcode" << "showQr" << QVariant(false);
        QTest::newRow("payment link url ignored") << "/paymentPending?oid=7&url=U" << "payUrl" << QVariant("");
        QTest::newRow("payment link amount ignored") << "/paymentPending?oid=7&amount=990" << "amount" << QVariant(qint64(0));
        QTest::newRow("status link success ignored") << "/paymentStatus?status=success&success=1" << "success" << QVariant();
        QTest::newRow("status link status ignored") << "/paymentStatus?status=success" << "status" << QVariant("not_receive");
        QTest::newRow("topSites") << "/topSites" << "shownOnConnect" << QVariant(false);
        QTest::newRow("topSites link cannot make the sheet") << "/topSites?shownOnConnect=true" << "shownOnConnect"
                                                             << QVariant(false);
        QTest::newRow("about logo") << "/about" << "logo" << QVariant("assets/images/alias/{{source}}/logo{{lang}}.png");
    }
    void pageArguments()
    {
        QFETCH(QString, location);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        router()->completeStartup();
        const RoutePage page = router()->resolve(location).pages.last();
        QVERIFY(!page.notFound());
        // Presence is checked apart from the value, because an empty payUrl is present while a
        // refused link is absent. An invalid QVariant in the table stands for absence.
        QCOMPARE(page.arguments.contains(key), value.isValid());
        if (value.isValid())
            QCOMPARE(page.arguments.value(key), value);
    }

    void extraMapWinsOverTheQuery()
    {
        router()->completeStartup();
        const RoutePage p = router()->resolve("/nodes?type=vip", QVariantMap{{"type", "regular"}}).pages.last();
        QCOMPARE(p.arguments.value("initialTab"), QVariant(1));
        // A non-map extra leaves the query in charge.
        const RoutePage q = router()->resolve("/nodes?type=vip", QStringLiteral("x")).pages.last();
        QCOMPARE(q.arguments.value("initialTab"), QVariant(2));
    }

    // The client's own navigation gives the payment pages their data.
    void inAppPaymentArguments_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // The mode is compared without regard to case. A QR code also needs an address: the third
        // row has the mode alone and gets false.
        QTest::newRow("payment qr by mode") << "/paymentPending" << QVariantMap{{"payurl", "P"}, {"mode", "QRCode"}}
                                            << "showQr" << QVariant(true);
        QTest::newRow("payment qr flag") << "/paymentPending" << QVariantMap{{"payurl", "P"}, {"qrcode", "true"}}
                                         << "showQr" << QVariant(true);
        QTest::newRow("payment qr needs url") << "/paymentPending" << QVariantMap{{"mode", "qrcode"}} << "showQr"
                                              << QVariant(false);
        QTest::newRow("payment url fallback") << "/paymentPending" << QVariantMap{{"url", "U"}} << "payUrl" << QVariant("U");
        QTest::newRow("payment method lower") << "/paymentPending" << QVariantMap{{"method", "AliPay"}} << "method"
                                              << QVariant("alipay");
        QTest::newRow("payment amount bad") << "/paymentPending" << QVariantMap{{"amount", "x"}} << "amount"
                                            << QVariant(qint64(0));
        QTest::newRow("payment amount") << "/paymentPending" << QVariantMap{{"amount", "990"}} << "amount"
                                        << QVariant(qint64(990));
        QTest::newRow("status success") << "/paymentStatus" << QVariantMap{{"status", "success"}} << "status"
                                        << QVariant("success");
        QTest::newRow("status success flag") << "/paymentStatus" << QVariantMap{{"success", "false"}} << "success"
                                             << QVariant(false);
        QTest::newRow("status link from url") << "/paymentStatus" << QVariantMap{{"url", "u"}} << "link" << QVariant("u");
        QTest::newRow("top sites sheet after connecting") << "/topSites" << QVariantMap{{"shownOnConnect", true}}
                                                          << "shownOnConnect" << QVariant(true);
    }
    void inAppPaymentArguments()
    {
        QFETCH(QString, location);
        QFETCH(QVariantMap, extra);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        router()->completeStartup();
        const RoutePage page = router()->resolve(location, extra).pages.last();
        // No separate presence check is needed: a missing key gives an invalid QVariant, which
        // equals none of the expected values.
        QCOMPARE(page.arguments.value(key), value);
    }

    // A link opened at start-up carries only the start-up's mark: its query is still a link's.
    void startupLinkKeepsItsQuery()
    {
        // completeStartup() is not called: the mark is what lets these calls through. A map that
        // holds nothing else does not count as the client's own data, so type=vip still works and
        // the payment address and QR mode stay closed to the link.
        const QVariantMap startup{{"initialized", true}};
        RoutePage p = router()->resolve("/store?type=vip", startup).pages.last();
        QCOMPARE(p.arguments.value("vip"), QVariant(true));
        p = router()->resolve("/paymentPending?oid=7&payurl=P&mode=qrcode", startup).pages.last();
        QCOMPARE(p.arguments.value("oid"), QVariant("7"));
        QCOMPARE(p.arguments.value("showQr"), QVariant(false));
        QCOMPARE(p.arguments.value("payUrl"), QVariant(""));
    }

    void upgradeOrderNamesTheOrder()
    {
        router()->completeStartup();
        Order upgrade;
        upgrade.oid = QStringLiteral("u9");
        // The page's oid is taken from the upgrade record, giving u9, although the map has no oid
        // of its own. fromOid is passed on as given.
        const RoutePage p = router()->resolve("/paymentPending", QVariantMap{{"upgradeOrder", QVariant::fromValue(upgrade)},
                                                                             {"fromOid", "c1"}}).pages.last();
        QCOMPARE(p.arguments.value("oid"), QVariant("u9"));
        QCOMPARE(p.arguments.value("fromOid"), QVariant("c1"));
        QVERIFY(p.arguments.contains("upgradeOrder"));
        // Records named in a link are no records.
        const RoutePage q = router()->resolve("/paymentPending?upgradeOrder=u9&currentOrder=c1").pages.last();
        QVERIFY(!q.arguments.contains("oid"));
        QVERIFY(!q.arguments.contains("upgradeOrder"));
    }

    void paymentDeadlineAndMap()
    {
        router()->completeStartup();
        RoutePage p = router()->resolve("/paymentPending?oid=7").pages.last();
        // Without a usable expire the deadline is five minutes after the clock: 1,000,000 +
        // 300,000 = 1,300,000 ms.
        QCOMPARE(p.arguments.value("deadline"), QVariant(qint64(1'000'000 + 5 * 60'000)));
        QVERIFY(!p.arguments.contains("expire"));
        // expire in a link is ignored, so a link cannot shorten or stretch the deadline; the same
        // 2 from the client gives 1,120,000 ms.
        p = router()->resolve("/paymentPending?expire=2").pages.last();
        QCOMPARE(p.arguments.value("deadline"), QVariant(qint64(1'000'000 + 5 * 60'000)));
        p = router()->resolve("/paymentPending", QVariantMap{{"expire", "2"}}).pages.last();
        QCOMPARE(p.arguments.value("deadline"), QVariant(qint64(1'000'000 + 2 * 60'000)));
        // Only whole minutes count: 2.5 is refused and not rounded, and the five minutes apply.
        p = router()->resolve("/paymentPending", QVariantMap{{"expire", "2.5"}}).pages.last();
        QCOMPARE(p.arguments.value("deadline"), QVariant(qint64(1'000'000 + 5 * 60'000)));
        // Entries of a given payment map are replaced only where the arguments have a value.
        const QVariantMap extra{{"payment", QVariantMap{{"oid", "old"}, {"method", "card"}, {"extra", 1}}},
                                {"oid", "new"}};
        // oid has a new value and replaces "old"; method and extra have none and keep what the map
        // held.
        p = router()->resolve("/paymentPending", extra).pages.last();
        const QVariantMap payment = p.arguments.value("payment").toMap();
        QCOMPARE(payment.value("oid"), QVariant("new"));
        QCOMPARE(payment.value("method"), QVariant("card"));
        QCOMPARE(payment.value("extra"), QVariant(1));
        QCOMPARE(p.arguments.value("oid"), QVariant("new"));
    }

    void unbindTakesOnlyTypedArguments()
    {
        router()->completeStartup();
        const QVariantList tokens{QVariantMap{{"token", "a"}}};
        // The callback is passed wrapped as its own type. It is never called here; just its
        // presence is checked.
        DeviceLoginCallback login = [](std::optional<QString>) -> QCoro::Task<> { co_return; };
        RoutePage p = router()->resolve("/unbind", QVariantMap{{"tokens", tokens},
                                                               {"login", QVariant::fromValue(login)}}).pages.last();
        QCOMPARE(p.arguments.value("tokens"), QVariant(tokens));
        QVERIFY(p.arguments.contains("login"));
        // Text from a link has neither type, so both arguments are left out.
        p = router()->resolve("/unbind?tokens=a&login=b").pages.last();
        QVERIFY(!p.arguments.contains("tokens"));
        QVERIFY(!p.arguments.contains("login"));
    }

    void phoneArgument_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("dialCode");
        QTest::addColumn<QString>("isoCode");
        // The number has no plus, so the dial code is put in front: 86 and 123 give +86123, and CN
        // follows from the code.
        QTest::newRow("dial code added") << QVariantMap{{"phone", "123"}, {"dialCode", "86"}}
                                         << "+86123" << "+86" << "CN";
        // The start of the number is matched against known dial codes: in +1212555 that leaves +1,
        // whose country is US.
        QTest::newRow("shortened dial code") << QVariantMap{{"phone", "+1212555"}} << "+1212555" << "+1" << "US";
        // The list gives +1 to its first country only, so another given country keeps no dial code.
        QTest::newRow("iso code kept") << QVariantMap{{"phone", "+1212555"}, {"isoCode", "CA"}}
                                       << "+1212555" << "" << "CA";
        QTest::newRow("iso code matches") << QVariantMap{{"phone", "+8613800"}, {"isoCode", "CN"}}
                                          << "+8613800" << "+86" << "CN";
        // Without a plus no dial code is read from the number, and the given country stays without
        // one.
        QTest::newRow("no plus") << QVariantMap{{"phone", "555"}, {"isoCode", "GB"}} << "555" << "" << "GB";
        // No dial code matches +999, so both fields stay empty, but the number itself is still
        // returned.
        QTest::newRow("unknown code") << QVariantMap{{"phone", "+999"}} << "+999" << "" << "";
    }
    void phoneArgument()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, phone);
        QFETCH(QString, dialCode);
        QFETCH(QString, isoCode);
        const auto value = parsePhoneArgument(args);
        QVERIFY(value);
        QCOMPARE(value->phone, phone);
        QCOMPARE(value->dialCode, dialCode);
        QCOMPARE(value->isoCode, isoCode);
        // Without a phone there is no value at all, even though a country is given.
        QVERIFY(!parsePhoneArgument({{"isoCode", "CN"}}));
    }

    void stackFollowsNesting()
    {
        QSignalSpy tops(router(), &AppRouter::topChanged);
        router()->go("/login");
        QCOMPARE(router()->stack().size(), 1);
        QCOMPARE(router()->stack().first().page.name, QStringLiteral("init"));
        router()->completeStartup();
        // go() builds the pages from the location: home and login. Completing start-up alone
        // brought no new top, as the list at the end shows.
        router()->go("/login?name=bob");
        QCOMPARE(router()->stack().size(), 2);
        const int homeKey = router()->stack().first().key;
        QCOMPARE(router()->currentLocation(), QStringLiteral("/login?name=bob"));
        // push() adds one page and leaves what lies below, while go() replaces the pages over
        // home.
        router()->push("/faq");
        QCOMPARE(router()->stack().size(), 3);
        QVERIFY(router()->pop());
        QCOMPARE(router()->stack().last().page.name, QStringLiteral("login"));
        router()->go("/nodes");
        QCOMPARE(router()->stack().size(), 2);
        // The same key means the same entry: home is not closed and reopened when the page over it
        // changes.
        QCOMPARE(router()->stack().first().key, homeKey);  // home stays below the child
        // goNamed() accepts the kebab form, though a location has to be spelled exactly.
        router()->goNamed("top-sites");
        QCOMPARE(router()->stack().last().page.name, QStringLiteral("topSites"));
        router()->goNamed("nowhere");
        QVERIFY(router()->stack().last().page.notFound());
        QCOMPARE(router()->routes().notFoundView(), QStringLiteral("qrc:/Velmorix/ui/NotFoundPage.qml"));
        router()->go("/");
        // The last page cannot be popped: the call fails and adds no entry to the list below.
        QVERIFY(!router()->pop());
        QStringList shown;
        for (const QList<QVariant> &t : tops)
            shown << t.at(1).toString();
        // The second login is the page that came back when faq was popped.
        QCOMPARE(shown, (QStringList{"init", "login", "faq", "login", "nodes", "topSites", "notFound", "home"}));
    }

    // A finished sign-in closes its own page and what it opened; when its page has gone already,
    // the pages opened since stay.
    void signInClosesThroughItsOwnPage_data()
    {
        QTest::addColumn<QStringList>("pushed");
        QTest::addColumn<QString>("prev");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("sign-in on top") << QStringList{"account", "login"} << "login" << QStringList{"home", "account"};
        // code and register lie above login, so closing login takes them with it and leaves home.
        QTest::newRow("pages above it") << QStringList{"login", "code", "register"} << "login" << QStringList{"home"};
        // The named page is not in the stack, so nothing is closed. In the next row an open login
        // stays too, because code was asked for.
        QTest::newRow("sign-in gone") << QStringList{"unbind"} << "login" << QStringList{"home", "unbind"};
        QTest::newRow("opener gone") << QStringList{"faq", "login"} << "code" << QStringList{"home", "faq", "login"};
    }

    void signInClosesThroughItsOwnPage()
    {
        QFETCH(QStringList, pushed);
        QFETCH(QString, prev);
        QFETCH(QStringList, left);
        router()->completeStartup();
        router()->go("/");
        for (const QString &name : pushed)
            router()->pushNamed(name);
        // prev names the page to close, not the one to return to.
        RouterAccountNavigation(*router()).closeThrough(prev);
        QStringList names;
        for (const RouteEntry &entry : router()->stack())
            names << entry.page.name;
        QCOMPARE(names, left);
    }
};

VX_TEST_MAIN(TestAppRouter)
#include "tst_app_router.moc"
