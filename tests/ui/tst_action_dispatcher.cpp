/*
 * Checks how words and links become route changes, dialogs, owner calls or launched addresses,
 * whether they start inside the client or arrive as deep links, launch arguments or notification
 * taps. The router, dialog host and dispatcher are real, while the launcher and owners just record
 * what they are asked. The init slot rebuilds this set before each data row and leaves the FAQ
 * page on top of home, which is the stack many rows start from. Tests that need another starting
 * point build their own router and dispatcher but share the recorders.
 */
#include "support/task_runner.h"
#include "support/config_map.h"
#include "support/english_texts.h"
#include "support/route_tables.h"
#include "support/test_main.h"

#include "api/host_state.h"
#include "ui/action_dispatcher.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "desktop/incoming_link.h"
#include "desktop/notification_wiring.h"
#include "screens/store/store_adapters.h"
#include "ui/snack_bar_host.h"
#include "ui/sign_in_state.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/remote_config.h"

#include <QJsonObject>
#include <QTemporaryDir>

using namespace vx;
using vx::test::runTask;
using vx::test::runTaskFor;

namespace {

// Stands in for the desktop: the schemes it can open, and what it was asked to open.
class RecordingLauncher : public UrlLauncher
{
public:
    // Compared with the scheme as QUrl gives it, which is lower case, so entries must be lower
    // case too. The tg entry lets a test tell a link the dispatcher refuses from one the desktop
    // cannot open.
    QStringList launchable{QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("mailto"),
                           QStringLiteral("tg")};
    bool launchSucceeds = true;
    QStringList launched;

    QCoro::Task<bool> canLaunch(QUrl url) override { co_return launchable.contains(url.scheme()); }
    // The address is recorded before the answer is given, so a launch set to fail still shows up
    // in the list.
    QCoro::Task<bool> launch(QUrl url) override
    {
        launched << url.toString();
        co_return launchSucceeds;
    }
};

// Plays the parts of the client the dispatcher hands work to. Actions land in one ordered list, so
// comparing it with the expected calls also shows that no other action ran. Reads of the
// configuration and link context leave no trace.
class RecordingOwners : public DispatchOwners
{
public:
    QStringList calls;
    QList<QPair<QString, QVariantMap>> events;
    QHash<QString, QString> config;
    LinkContext context;
    // The answer given when seen tours are to be forgotten; false plays a removal that failed.
    bool toursRemoved = true;

    void signOut() override { calls << QStringLiteral("signOut"); }
    void offerNetworkRepair() override { calls << QStringLiteral("repair"); }
    QCoro::Task<bool> forgetSeenTours() override
    {
        calls << QStringLiteral("forgetTours");
        co_return toursRemoved;
    }
    // A key that was not set gives an empty string, just like a key set to an empty text.
    QString configText(const QString &key) const override { return config.value(key); }
    LinkContext linkContext() const override { return context; }
    void logEvent(const QString &name, const QVariantMap &parameters) override { events.append({name, parameters}); }
    // Names come in the order they were logged; parameters are checked separately, from the events
    // themselves.
    QStringList eventNames() const
    {
        QStringList names;
        for (const auto &event : events)
            names << event.first;
        return names;
    }
};

} // namespace

// Names and actions reach their owners, and links open outside or come back as routes.
class TestActionDispatcher : public QObject
{
    Q_OBJECT

    test::ConfigMap m_linkConfig;

private:
    test::FakeSignIn m_signIn; // signed out
    // One test object serves all the rows, so these are pointers that init can replace with fresh
    // objects.
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<DialogHost> m_dialogs;
    RecordingLauncher m_launcher;
    RecordingOwners m_owners;
    // The configuration the texts' link placeholders read.
    std::shared_ptr<test::ConfigMap> m_textsConfig = std::make_shared<test::ConfigMap>();
    // Must stay below m_textsConfig, which it is built from. Both share the same map, so values a
    // test inserts there later reach the texts.
    test::EnglishTexts m_texts{m_textsConfig};
    // Declared last so that it is destroyed before the router, dialogs, texts, launcher and owners
    // it was built from.
    std::unique_ptr<ActionDispatcher> m_actions;

    // Bottom page first, so the page on show is the last item.
    QStringList stackLocations() const
    {
        QStringList locations;
        for (const RouteEntry &entry : m_router->stack())
            locations << entry.location;
        return locations;
    }

    // Gives an empty map when no dialog is open, so a missing dialog fails the caller's comparison
    // instead of reading past an empty list.
    QVariantMap topDialogOptions() const
    {
        const QVariantList open = m_dialogs->dialogs();
        return open.isEmpty() ? QVariantMap{} : open.last().toMap().value(QStringLiteral("options")).toMap();
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each of its data rows, so no
    // row sees what an earlier one did.
    void init()
    {
        // The maps are emptied in place rather than replaced, because m_texts keeps sharing the
        // one it was given.
        m_textsConfig->values.clear();
        m_linkConfig.values.clear();
        m_router = std::make_unique<AppRouter>(test::appRoutesWithoutPages(), m_signIn, &systemTime);
        m_dialogs = std::make_unique<DialogHost>(nullptr);
        // Assigning new recorders also restores their defaults: launches succeed and removing the
        // tours works.
        m_launcher = RecordingLauncher{};
        m_owners = RecordingOwners{};
        m_actions = std::make_unique<ActionDispatcher>(*m_router, *m_dialogs, m_texts, m_launcher,
                                                       m_owners);
        // Start-up has to end before pages are opened as usual; launchLinkPushesAfterTheStartUp
        // covers what the router does before that.
        m_router->completeStartup();
        m_router->go(QStringLiteral("/"));
        // With a second page on top of home, a push gives three entries, a replace gives two, and
        // going home gives one.
        m_router->push(QStringLiteral("/faq"));
    }

    // Each row names a word, how it is dispatched and all the effects to compare. An empty list or
    // a zero is an expectation as well: that owner, event log or dialog host must stay untouched.
    void dispatchTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<bool>("outside");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("go");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<QString>("type");          // the "type" argument of the top page
        QTest::addColumn<QStringList>("ownerCalls");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("dialogs");

        const QVariantMap none;
        const QStringList nothing;
        const int navigated = int(DispatchOutcome::Navigated);
        const int action = int(DispatchOutcome::ActionRun);
        // The stack init leaves behind; rows that expect it claim that the page on show did not
        // change.
        const QStringList start{"/", "/faq"};
        // The type travels as a page argument and not in the location, so the stack shows plain
        // /nodes while the argument reads vip.
        QTest::newRow("nodes-vip adds its type") << "nodes-vip" << none << false << false << false << navigated
                                                 << QStringList{"/", "/faq", "/nodes"} << "vip" << nothing << nothing << 0;
        // The word alone would give vip; the free passed in the parameters takes its place.
        QTest::newRow("caller's parameters win") << "nodes-vip" << QVariantMap{{"type", "free"}} << false << false
                                                 << false << navigated << QStringList{"/", "/faq", "/nodes"} << "free"
                                                 << nothing << nothing << 0;
        // A word with its type is accepted in several spellings: nodes-vip with a hyphen,
        // nodesRegular in camel case and storevip run together.
        QTest::newRow("nodesRegular") << "nodesRegular" << none << false << false << false << navigated
                                      << QStringList{"/", "/faq", "/nodes"} << "regular" << nothing << nothing << 0;
        QTest::newRow("storevip") << "storevip" << none << false << false << false << navigated
                                  << QStringList{"/", "/faq", "/store"} << "vip" << nothing << nothing << 0;
        // Whatever spelling was dispatched, the location opened has the route's own:
        // account-manage opens /accountManage, and topsites below opens /topSites.
        QTest::newRow("kebab form") << "account-manage" << none << false << false << false << navigated
                                    << QStringList{"/", "/faq", "/accountManage"} << "" << nothing << nothing << 0;
        QTest::newRow("lower-case form") << "topsites" << none << false << false << false << navigated
                                         << QStringList{"/", "/faq", "/topSites"} << "" << nothing << nothing << 0;
        // The new page takes the place of /faq, so home stays beneath it and the stack has two
        // entries.
        QTest::newRow("replace") << "share" << none << false << true << false << navigated
                                 << QStringList{"/", "/share"} << "" << nothing << nothing << 0;
        // Going to a page drops /faq and leaves home beneath the new page.
        QTest::newRow("go") << "about" << none << false << false << true << navigated
                            << QStringList{"/", "/about"} << "" << nothing << nothing << 0;
        // Replace is asked for here, but a mere replacement of /faq would leave home on the stack
        // twice. One entry shows that the stack was reset.
        QTest::newRow("home always goes") << "home" << none << false << true << false << navigated
                                          << QStringList{"/"} << "" << nothing << nothing << 0;
        // Words from outside may open ordinary pages; the refusal below concerns signing out.
        QTest::newRow("route from outside") << "store" << none << true << false << false << navigated
                                            << QStringList{"/", "/faq", "/store"} << "" << nothing << nothing << 0;
        // Mixed capitals are not among the accepted spellings. The word is then tried as a link,
        // hence LinkStarted, but nothing is launched and the stack stays as it was.
        QTest::newRow("other letter case is no route") << "NodesVip" << none << false << false << false
                                                       << int(DispatchOutcome::LinkStarted) << start << "" << nothing
                                                       << nothing << 0;
        // The start page is a location of the router, yet its word is not dispatched as a route
        // and takes the same way as an unknown word.
        QTest::newRow("start page is no destination") << "init" << none << false << false << false
                                                      << int(DispatchOutcome::LinkStarted) << start << "" << nothing
                                                      << nothing << 0;
        // Without replace, an action runs and leaves the page alone.
        QTest::newRow("logout keeps the page") << "logout" << none << false << false << false << action << start
                                               << "" << QStringList{"signOut"} << nothing << 0;
        // An action has no page to put in place of the current one, so replace closes /faq and
        // shows home.
        QTest::newRow("logout with replace closes it") << "logout" << none << false << true << false << action
                                                       << QStringList{"/"} << "" << QStringList{"signOut"} << nothing
                                                       << 0;
        // A word that came from outside must not sign the user out: the owner is not called and
        // the stack does not move.
        QTest::newRow("logout from outside refused") << "logout" << none << true << false << false
                                                     << int(DispatchOutcome::Refused) << start << "" << nothing
                                                     << nothing << 0;
        // Network repair is open to outside words, unlike signing out.
        QTest::newRow("repair") << "repairNetwork" << none << true << false << false << action << start << ""
                                << QStringList{"repair"} << nothing << 0;
        // Showing the notices both opens a dialog and logs an event; no owner is called for it.
        QTest::newRow("notices") << "notice" << none << true << false << false << action << start << "" << nothing
                                 << QStringList{"show_all_notices"} << 1;
        // Dispatching the word just opens the question. The owner is called after the
        // confirmation, which toursReset covers using the other spelling of this word.
        QTest::newRow("tours reset asks first") << "tour-reset" << none << true << false << false << action << start
                                                << "" << nothing << nothing << 1;
        QTest::newRow("backup domain") << "backup-domain" << none << false << false << false << action << start
                                       << "" << nothing << nothing << 1;
    }

    void dispatchTable()
    {
        QFETCH(QString, name);
        QFETCH(QVariantMap, params);
        QFETCH(bool, outside);
        QFETCH(bool, replace);
        QFETCH(bool, go);
        ActionOptions options;
        options.params = params;
        options.replace = replace;
        options.go = go;
        options.origin = outside ? LinkOrigin::Outside : LinkOrigin::App;
        const DispatchOutcome outcome = m_actions->dispatchAction(name, options);
        // QTEST needs a value of exactly the column's type, so the outcome is compared as the int
        // the table holds.
        QTEST(int(outcome), "outcome");
        // A link dispatch runs on; let it end.
        QCoreApplication::processEvents();
        QTEST(stackLocations(), "stack");
        // A page without a type argument gives an empty string here, which is what rows with an
        // empty type expect.
        QTEST(m_router->stack().last().page.arguments.value(QStringLiteral("type")).toString(), "type");
        QTEST(m_owners.calls, "ownerCalls");
        QTEST(m_owners.eventNames(), "events");
        QTEST(m_dialogs->count(), "dialogs");
        // Holds for the LinkStarted rows too: a word without a scheme gives the desktop nothing to
        // open.
        QVERIFY(m_launcher.launched.isEmpty());
    }

    // With the client's own table, words and links navigate, pushed over the page below: to their
    // route's page, or to the not-found page for a word naming no route, which has the page below
    // to go back to.
    void routesOpenTheirPageOrNotFound_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("page"); // empty: the not-found page
        QTest::newRow("faq") << "faq" << "/faq" << "faq";
        QTest::newRow("kebab form") << "top-sites" << "/topSites" << "topSites";
        QTest::newRow("plain") << "share" << "/share" << "share";
        QTest::newRow("camel form") << "shareHistory" << "/shareHistory" << "shareHistory";
        QTest::newRow("payment result") << "paymentStatus" << "/paymentStatus" << "paymentStatus";
        QTest::newRow("store") << "store" << "/store" << "store";
        // The type in the word does not show in the location, so this row expects the same
        // location as the one above.
        QTest::newRow("store with its type") << "storevip" << "/store" << "store";
        QTest::newRow("account") << "account" << "/account" << "account";
    }
    void routesOpenTheirPageOrNotFound()
    {
        QFETCH(QString, word);
        QFETCH(QString, location);
        QFETCH(QString, page);
        // A router of its own is used so that the page below is /nodes and not the pages init
        // opened.
        AppRouter router(test::appRoutesWithoutPages(), m_signIn, &systemTime);
        ActionDispatcher actions(router, *m_dialogs, m_texts, m_launcher, m_owners);
        router.completeStartup();
        router.go(QStringLiteral("/nodes"));
        // Reads the router afresh at each call, so the same check serves after the word and again
        // after the link.
        const auto shown = [&] {
            const auto top = router.stack().last().page;
            return page.isEmpty() ? top.notFound() : top.name == page;
        };
        ActionOptions outside;
        // Dispatched as outside text, the stricter origin, to show that these routes are open to
        // it.
        outside.origin = LinkOrigin::Outside;
        QCOMPARE(actions.dispatchAction(word, outside), DispatchOutcome::Navigated);
        QCOMPARE(router.currentLocation(), location);
        QVERIFY(shown());
        // Home, /nodes and the page just opened: going to /nodes had put home beneath it.
        QCOMPARE(router.stack().size(), 3);

        // The last argument is the handler's timed wait. This one finishes at once, so no real
        // time passes in the test.
        IncomingLinkHandler links(router, actions, m_linkConfig, [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        // The /open prefix is dropped: /open/faq?type=vip opens /faq?type=vip. Unlike a dispatched
        // word, a link keeps its query in the location.
        QVERIFY(runTask(links.handle(QUrl(QStringLiteral("/open") + location + QStringLiteral("?type=vip")))));
        QCOMPARE(router.currentLocation(), location + QStringLiteral("?type=vip"));
        QVERIFY(shown());
        QVERIFY(m_launcher.launched.isEmpty());
    }

    // Nothing was opened on this router, so there is no page to act on. Even logout, which needs
    // no route, is then ignored and its owner is not called.
    void nothingWithoutAPage()
    {
        AppRouter empty(test::appRoutesWithoutPages(), m_signIn, &systemTime);
        ActionDispatcher actions(empty, *m_dialogs, m_texts, m_launcher, m_owners);
        QCOMPARE(actions.dispatchAction(QStringLiteral("logout")), DispatchOutcome::Ignored);
        QVERIFY(m_owners.calls.isEmpty());
    }

    void noticesShowTheConfiguredTexts_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QStringList>("lines");
        // The home text comes before the shop text, one line for each.
        QTest::newRow("both") << "H" << "S" << QStringList{"H", "S"};
        // An empty text is left out rather than shown as a blank line.
        QTest::newRow("shop only") << "" << "S" << QStringList{"S"};
        // With both texts empty the dialog still opens and shows one translated line saying so.
        QTest::newRow("none") << "" << "" << QStringList{m_texts.translate(QStringLiteral("no_notice"))};
    }

    void noticesShowTheConfiguredTexts()
    {
        QFETCH(QString, home);
        QFETCH(QString, shop);
        // Empty values are stored as well, so these rows cover a key that is present but blank.
        m_owners.config.insert(QStringLiteral("home_popup"), home);
        m_owners.config.insert(QStringLiteral("shop_popup"), shop);
        m_actions->dispatchAction(QStringLiteral("notice"));
        const QVariantMap options = topDialogOptions();
        QCOMPARE(options.value(QStringLiteral("title")).toString(), m_texts.translate(QStringLiteral("notice_contact_title")));
        QTEST(options.value(QStringLiteral("lines")).toStringList(), "lines");
    }

    // The record of seen tours goes only on confirmation; home follows a removal that worked.
    void toursReset_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("stack");
        QTest::newRow("confirmed") << true << true << QStringList{"forgetTours"} << QStringList{"tours_reset"}
                                   << QStringList{"/"};
        // The event is logged although the removal failed; what depends on the result is the move
        // to home.
        QTest::newRow("removal failed") << true << false << QStringList{"forgetTours"} << QStringList{"tours_reset"}
                                        << QStringList{"/", "/faq"};
        // Closing the dialog must leave no call, no event and no page change.
        QTest::newRow("cancelled") << false << true << QStringList{} << QStringList{} << QStringList{"/", "/faq"};
    }

    void toursReset()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, removed);
        m_owners.toursRemoved = removed;
        m_actions->dispatchAction(QStringLiteral("toursReset"));
        // The dialog's handle is read after the wait, since the question has to be open before it
        // can be answered.
        QTRY_COMPARE(m_dialogs->count(), 1);
        const int handle = m_dialogs->topHandle();
        if (confirm)
            QVERIFY(m_dialogs->confirm(handle));
        else
            m_dialogs->close(handle);
        // After a confirmation the owner may be called on a later turn of the event loop, hence
        // the wait. The cancelled row is already satisfied by an empty list. The expected value
        // depends on the row's name, so renaming that row changes it.
        QTRY_COMPARE(m_owners.calls, QStringList(QTest::currentDataTag() == QByteArray("cancelled")
                                                     ? QStringList{}
                                                     : QStringList{"forgetTours"}));
        // Lets work that is still queued run, so a late call, event or page change would be seen
        // by the checks below.
        QCoreApplication::processEvents();
        QTEST(m_owners.calls, "calls");
        QTEST(m_owners.eventNames(), "events");
        QTEST(stackLocations(), "stack");
    }

    // Two answers lead somewhere: the boolean true opens the store and the text share opens the
    // share page.
    void upgradePromptAnswer_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QStringList>("stack");
        QTest::newRow("true") << QVariant(true) << QStringList{"/", "/faq", "/store"};
        QTest::newRow("share") << QVariant(QStringLiteral("share")) << QStringList{"/", "/faq", "/share"};
        QTest::newRow("false") << QVariant(false) << QStringList{"/", "/faq"};
        // The text store names a route, but the answer is not dispatched as a word, so the page
        // stays.
        QTest::newRow("other text") << QVariant(QStringLiteral("store")) << QStringList{"/", "/faq"};
        QTest::newRow("none") << QVariant() << QStringList{"/", "/faq"};
    }

    void upgradePromptAnswer()
    {
        QFETCH(QVariant, answer);
        // A table cell cannot be left without a value, so an invalid QVariant marks the prompt
        // that was closed unanswered and becomes nullopt here.
        m_actions->routeUpgradePromptAnswer(answer.isValid() ? DialogHost::Result(answer) : std::nullopt);
        QTEST(stackLocations(), "stack");
    }

    // What the launcher is asked to open, what analytics records, and what comes back as a route.
    void openLinkOrRoute_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("outside");
        QTest::addColumn<QString>("eventName");  // "-": the default
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QStringList>("launched");
        QTest::addColumn<QStringList>("eventUrls");
        QTest::addColumn<QStringList>("stack");
        const QStringList start{"/", "/faq"};
        QTest::newRow("port kept, query and fragment left out")
            << "https://web.test:8443/a/b?q=1#f" << false << "-" << true
            << QStringList{"https://web.test:8443/a/b?q=1#f"} << QStringList{"https://web.test:8443/a/b"} << start;
        // 443 is the default port of HTTPS, so the recorded address omits it. The launched one is
        // passed on as written.
        QTest::newRow("port 443 left out") << "https://web.test:443/a" << false << "-" << true
                                           << QStringList{"https://web.test:443/a"} << QStringList{"https://web.test/a"}
                                           << start;
        // An empty event name turns the recording off; the link is opened all the same.
        QTest::newRow("no event") << "https://web.test/a" << false << "" << true << QStringList{"https://web.test/a"}
                                  << QStringList{} << start;
        // Mail is allowed even from outside. The recorded form has two slashes after the scheme,
        // although the launched address has none.
        QTest::newRow("mail") << "mailto:help@web.test" << true << "-" << true << QStringList{"mailto:help@web.test"}
                              << QStringList{"mailto://help@web.test"} << start;
        // A word behind # is dispatched as a route. That counts as opened, though nothing is
        // launched and no event is logged.
        QTest::newRow("route behind #") << "#store" << false << "-" << true << QStringList{} << QStringList{}
                                        << QStringList{"/", "/faq", "/store"};
        QTest::newRow("plain route word") << "store" << false << "-" << true << QStringList{} << QStringList{}
                                          << QStringList{"/", "/faq", "/store"};
        // An empty link counts as not opened and leaves nothing behind.
        QTest::newRow("empty") << "" << false << "-" << false << QStringList{} << QStringList{} << start;
        // This link and the next are the same and the launcher can open both; the origin alone
        // decides. Links from the app may start another application, links from outside may not.
        QTest::newRow("app scheme in the app") << "tg://resolve?domain=x" << false << "-" << true
                                               << QStringList{"tg://resolve?domain=x"} << QStringList{"tg://resolve"}
                                               << start;
        QTest::newRow("app scheme from outside") << "tg://resolve?domain=x" << true << "-" << false << QStringList{}
                                                 << QStringList{} << start;
        QTest::newRow("local file never") << "file:///etc/passwd" << false << "-" << false << QStringList{}
                                          << QStringList{} << start;
        // The word behind # keeps the link's origin, so dispatching it is refused and the result
        // is false. The test's last check confirms that the sign-out was not called.
        QTest::newRow("logout from outside comes back refused") << "#logout" << true << "-" << false
                                                                << QStringList{} << QStringList{} << start;
    }

    void openLinkOrRoute()
    {
        QFETCH(QString, link);
        QFETCH(bool, outside);
        QFETCH(QString, eventName);
        LinkOptions options;
        options.origin = outside ? LinkOrigin::Outside : LinkOrigin::App;
        // The option stays unset for the dash, which keeps the default name. An empty string is
        // passed on, since it means something else: no event.
        if (eventName != QLatin1String("-"))
            options.eventName = eventName;
        // The outer optional is empty when the task gave no answer, which the next check keeps
        // apart from an answer of false.
        const std::optional<bool> opened = runTaskFor(m_actions->openLinkOrRoute(link, options));
        QVERIFY(opened.has_value());
        QTEST(*opened, "opened");
        QTEST(m_launcher.launched, "launched");
        QStringList urls;
        // Rows that log anything use the default name, so any other name here is an error.
        for (const auto &event : m_owners.events) {
            QCOMPARE(event.first, QStringLiteral("launch_url"));
            urls << event.second.value(QStringLiteral("url")).toString();
        }
        QTEST(urls, "eventUrls");
        QTEST(stackLocations(), "stack");
        QVERIFY(m_owners.calls.isEmpty());
    }

    // A launch that fails after it was accepted reports the failure, and is still recorded.
    void failedLaunchIsReported()
    {
        // The scheme is still accepted, so the launch is tried and it is the launch itself that
        // reports false.
        m_launcher.launchSucceeds = false;
        LinkOptions options;
        options.eventName = QStringLiteral("launch_url_update");
        options.extraParams = {{QStringLiteral("from"), QStringLiteral("test")}};
        QCOMPARE(runTaskFor(m_actions->openLinkOrRoute(QStringLiteral("https://web.test/x"), options)),
                 std::optional<bool>(false));
        // The same options go through the direct call as well, which makes two events in all, one
        // for each attempt.
        QCOMPARE(runTaskFor(m_actions->openLink(QStringLiteral("https://web.test/x"), options)),
                 std::optional<bool>(false));
        QCOMPARE(m_owners.events.size(), 2);
        QCOMPARE(m_owners.events.first().first, QStringLiteral("launch_url_update"));
        // Extra parameters given by the caller travel in the event's own map, beside the address.
        QCOMPARE(m_owners.events.first().second.value(QStringLiteral("from")).toString(), QStringLiteral("test"));
    }

    // The user's values go only into links to the backend or the official web site over HTTPS, and
    // analytics never sees them.
    void userPlaceholders_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("final");
        QTest::addColumn<QString>("launched");
        QTest::addColumn<QString>("eventUrl");
        // The context set in the test fills the link: TKN, UID and NAME replace the three
        // placeholders. The event keeps the placeholders of the path and drops the query, so it
        // ends at {{uid}}.
        QTest::newRow("chosen host") << "https://api.test/u/{{token}}/{{uid}}?n={{name}}" << false
                                     << "https://api.test/u/TKN/UID?n=NAME" << "https://api.test/u/{{token}}/{{uid}}";
        // web.test counts as the official site because the test puts it into the texts'
        // configuration.
        QTest::newRow("official web") << "https://web.test/p/{{uid}}" << false << "https://web.test/p/UID"
                                      << "https://web.test/p/{{uid}}";
        // The host is the backend's, but the connection is not HTTPS, so the token's place is left
        // empty: /u/{{token}} becomes /u/.
        QTest::newRow("plain http") << "http://api.test/u/{{token}}" << false << "http://api.test/u/"
                                    << "http://api.test/u/{{token}}";
        // A host that is neither the backend nor the official site gets no token, but the language
        // is not the user's own value and is still filled in, giving ?l=en.
        QTest::newRow("other host") << "https://other.test/u/{{token}}?l={{lang}}" << false
                                    << "https://other.test/u/?l=en" << "https://other.test/u/{{token}}";
        // A link marked final is taken as it stands: even the harmless language placeholder stays
        // unfilled on a host that would qualify.
        QTest::newRow("final text") << "https://api.test/{{lang}}" << true << "https://api.test/{{lang}}"
                                    << "https://api.test/{{lang}}";
    }

    void userPlaceholders()
    {
        QFETCH(QString, link);
        QFETCH(bool, final);
        m_texts.setLanguage(QStringLiteral("en"));
        m_textsConfig->values.insert(QString::fromLatin1(kConfigOfficialWebDomain), QStringLiteral("web.test"));
        // The first value is the chosen backend address, which is what makes api.test a host that
        // may receive the other three.
        m_owners.context = LinkContext{QStringLiteral("https://api.test"), QStringLiteral("TKN"), QStringLiteral("UID"),
                                       QStringLiteral("NAME")};
        LinkOptions options;
        options.final = final;
        QCOMPARE(runTaskFor(m_actions->openLinkOrRoute(link, options)), std::optional<bool>(true));
        QCOMPARE(m_launcher.launched.size(), 1);
        QFETCH(QString, launched);
        // Both sides go through QUrl, so they are compared as parsed addresses and not as raw
        // text.
        QCOMPARE(QUrl(m_launcher.launched.first()), QUrl(launched));
        QCOMPARE(m_owners.events.size(), 1);
        const QString eventUrl = m_owners.events.first().second.value(QStringLiteral("url")).toString();
        QTEST(eventUrl, "eventUrl");
        // Checked apart from the expected column, so a row whose expected address contained one of
        // the values would fail too.
        for (const char *secret : {"TKN", "UID", "NAME"})
            QVERIFY(!eventUrl.contains(QLatin1String(secret)));
    }

    // Deep links go to their page and then dispatch their words as outside text, version gate first.
    void incomingLinkPushes_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<QStringList>("ownerCalls");
        QTest::addColumn<int>("dialogs");
        // The location takes the place of /faq and keeps its whole query, the push included. The
        // pushed word then runs on top of it and opens the notice dialog.
        QTest::newRow("route and push") << "/open/store?type=vip&push=notice" << QStringList{"/", "/store?type=vip&push=notice"}
                                        << QStringList{} << 1;
        // /push opens no page of its own, so the stack from init remains and the word's page goes
        // on top.
        QTest::newRow("push only") << "/push?push=nodes-vip" << QStringList{"/", "/faq", "/nodes"} << QStringList{}
                                   << 0;
        // Words run in the order they are written, and /faq is pushed again although it is already
        // on top. A parameter named after its word, here store-type, goes to that word's page as
        // type.
        QTest::newRow("pushes in order") << "/push?push=faq&push=store&store-type=vip"
                                         << QStringList{"/", "/faq", "/faq", "/store"} << QStringList{} << 0;
        // Pushed words count as outside text, so this meets the same refusal as in dispatchTable.
        QTest::newRow("pushed sign-out refused") << "/push?push=logout" << QStringList{"/", "/faq"} << QStringList{}
                                                 << 0;
        // The version rows rely on the client's version lying between 0.0.1 and 999.0.0. The link
        // asks for a newer client, so home opens in place of the store and the pushed notice is
        // dropped.
        QTest::newRow("too new: home instead") << "/store?min_version=999.0.0&push=notice" << QStringList{"/"}
                                               << QStringList{} << 0;
        // The fallback decodes to /push?push=repairNetwork and is handled as a link itself: its
        // word runs and the stack stays.
        QTest::newRow("too new: fallback") << "/store?min_version=999.0.0&fallback=%2Fpush%3Fpush%3DrepairNetwork"
                                           << QStringList{"/", "/faq"} << QStringList{"repair"} << 0;
        QTest::newRow("too old: fallback") << "/store?max_version=0.0.1&fallback=%2Fabout" << QStringList{"/", "/about"}
                                           << QStringList{} << 0;
        // A satisfied version limit is not removed from the query, so it shows in the opened
        // location.
        QTest::newRow("in range") << "/store?max_version=999.0.0&push=share"
                                  << QStringList{"/", "/store?max_version=999.0.0&push=share", "/share"}
                                  << QStringList{} << 0;
    }

    void incomingLinkPushes()
    {
        QFETCH(QString, link);
        IncomingLinkHandler links(*m_router, *m_actions, m_linkConfig, [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        QVERIFY(runTask(links.handle(QUrl(link))));
        // No extra waiting is done here: the pushed words must have been dispatched by the time
        // the handler's task ends.
        QTEST(stackLocations(), "stack");
        QTEST(m_owners.calls, "ownerCalls");
        QTEST(m_dialogs->count(), "dialogs");
        QVERIFY(m_launcher.launched.isEmpty());
    }

    // The link that launched the client: its location opens as the start-up ends, and its
    // pushed words once it has ended, not the start page a second time.
    void launchLinkPushesAfterTheStartUp()
    {
        // The router from init has already ended its start-up, so this test needs one that is
        // still on the start page.
        AppRouter router(test::appRoutesWithoutPages(), m_signIn, &systemTime);
        ActionDispatcher actions(router, *m_dialogs, m_texts, m_launcher, m_owners);
        router.go(QStringLiteral("/init"));
        IncomingLinkHandler links(router, actions, m_linkConfig, [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        // Started without waiting, because the pushed word is held back until the start-up ends,
        // and that happens further down. The true marks the link that launched the client.
        startDetached(links.handle(QUrl(QStringLiteral("/push?push=store&store-type=vip")), true));
        QCOMPARE(router.stack().size(), 1);
        // For the launching link, /push turns into home with the query kept, so one page is open
        // and the store is not yet on it.
        QCOMPARE(router.currentLocation(), QStringLiteral("/?push=store&store-type=vip"));
        router.completeStartup();
        // Ending the start-up lets the handler go on in its own time, hence the wait. Two entries
        // mean home was not opened again.
        QTRY_COMPARE(router.stack().size(), 2);
        QCOMPARE(router.stack().last().page.name, QStringLiteral("store"));
        QCOMPARE(router.stack().last().page.arguments.value(QStringLiteral("type")).toString(), QStringLiteral("vip"));
    }

    // A pushed contact word opens its configured link, as outside text.
    void pushedContactWordOpensItsLink()
    {
        // The contact word is looked up in the map given to the link handler, not in the one the
        // texts read.
        m_linkConfig.values.insert(QStringLiteral("live_chat_link"), QStringLiteral("https://chat.test/room"));
        IncomingLinkHandler links(*m_router, *m_actions, m_linkConfig, [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        QVERIFY(runTask(links.handle(QUrl(QStringLiteral("/push?push=liveChat")))));
        // Opening the link runs on after the handler's task has ended, so the launch is waited
        // for.
        QTRY_COMPARE(m_launcher.launched, QStringList{"https://chat.test/room"});
        // A link reached through a word is recorded under its own event name, not the default
        // launch_url.
        QCOMPARE(m_owners.eventNames(), QStringList{"launch_url_route"});
    }

    // The forms the desktop hands over, turned into in-app links.
    void launchArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link");  // empty: none
        // In the host form, open stands where a host would and becomes the first part of the path.
        // Query and fragment are carried over.
        QTest::newRow("host form") << QStringList{"velmorix", "velmorix://open/store?type=vip#x"}
                                   << "/open/store?type=vip#x";
        QTest::newRow("path form") << QStringList{"velmorix", "velmorix:/push?push=notice"} << "/push?push=notice";
        // The desktop may pass a bare word after --push; it is wrapped into the same link the path
        // form gives.
        QTest::newRow("pushed word") << QStringList{"velmorix", "--push", "notice"} << "/push?push=notice";
        // Web addresses are not taken as links to the client, whatever their path is.
        QTest::newRow("other scheme") << QStringList{"velmorix", "https://web.test/store"} << "";
        QTest::newRow("nothing") << QStringList{"velmorix"} << "";
    }

    void launchArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        const std::optional<QUrl> url = launchLinkFromArguments(arguments);
        // An empty column stands for no link at all, so having a value must match having an
        // expected text.
        QCOMPARE(url.has_value(), !link.isEmpty());
        if (url)
            QCOMPARE(url->toString(QUrl::FullyEncoded), link);
    }

    // A desktop link names its route in the host position, which arrives lower-cased, or in the
    // path: every accepted form of a route word opens the route's page.
    void linkFormsOpenTheirRoute_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("page");  // empty: the not-found page
        // As a host the word arrives as paymentstatus, so the route's own spelling has to be
        // restored for the location.
        QTest::newRow("host form, camel case") << "velmorix://paymentStatus?oid=7" << "/paymentStatus?oid=7"
                                               << "paymentStatus";
        // With a third slash the host is empty and the word sits in the path, where its capitals
        // survive.
        QTest::newRow("empty host, camel case") << "velmorix:///paymentStatus?oid=7" << "/paymentStatus?oid=7"
                                                << "paymentStatus";
        QTest::newRow("path form, lower case") << "velmorix:/paymentstatus?oid=7" << "/paymentStatus?oid=7"
                                               << "paymentStatus";
        QTest::newRow("host form, kebab case") << "velmorix://payment-status" << "/paymentStatus"
                                               << "paymentStatus";
        // The word after open is matched like the others, and the fragment stays on the location.
        QTest::newRow("after open, lower case") << "velmorix://open/paymentstatus#top" << "/paymentStatus#top"
                                                << "paymentStatus";
        QTest::newRow("host form, capitals") << "velmorix://Store" << "/store" << "store";
        // Differs from the row above by position alone. The host is lower-cased to store and
        // found, but the path keeps its capital, and Store is no accepted spelling, so the
        // location stays as written.
        QTest::newRow("path form, capitals") << "velmorix:/Store" << "/Store" << "";
        QTest::newRow("lower-case host") << "velmorix://topsites" << "/topSites" << "topSites";
        // A word without a route still becomes a location, which shows the not-found page.
        QTest::newRow("no such route") << "velmorix://nowhere" << "/nowhere" << "";
    }

    void linkFormsOpenTheirRoute()
    {
        QFETCH(QString, argument);
        QFETCH(QString, page);
        AppRouter router(test::appRoutesWithoutPages(), m_signIn, &systemTime);
        ActionDispatcher actions(router, *m_dialogs, m_texts, m_launcher, m_owners);
        router.completeStartup();
        router.go(QStringLiteral("/"));
        const std::optional<QUrl> link = launchLinkFromArguments({QStringLiteral("velmorix"), argument});
        QVERIFY(link);
        IncomingLinkHandler links(router, actions, m_linkConfig, [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
        QVERIFY(runTask(links.handle(*link)));
        QTEST(router.currentLocation(), "location");
        const auto top = router.stack().last().page;
        if (page.isEmpty())
            QVERIFY(top.notFound());
        else
            QCOMPARE(top.name, page);
    }

    // Arguments from outside are a link's whatever form brought them: a query of the location, a
    // pushed word's parameters or a notification's tap give the same guarded page, never one that
    // pays elsewhere, claims a payment, carries a password or opens the connect sheet.
    void outsideArgumentsAreGuarded_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("query");     // as a link writes it
        QTest::addColumn<QVariantMap>("guarded");  // values the page must show whatever the form
        // The address to pay, the QR switch and the amount are cleared, while the order's oid is
        // harmless and passes. The link writes payurl, the page's argument is payUrl.
        QTest::newRow("payment QR for any address")
            << "paymentPending" << "oid=42&payurl=bitcoin:1Evil&qrcode=1&amount=9000000&mode=qrcode"
            << QVariantMap{{"oid", "42"}, {"payUrl", ""}, {"showQr", false}, {"amount", 0}};
        // An outside claim of success is shown as not received, and the link argument is removed,
        // as the loop in the test checks.
        QTest::newRow("payment received")
            << "paymentStatus" << "status=success&success=1&link=https://evil.test/ask"
            << QVariantMap{{"status", "not_receive"}};
        // The name may be filled in from outside. The page to return to falls back to login, so
        // logout cannot be slipped in there.
        QTest::newRow("password and return page")
            << "login" << "name=someone&password=secret&prev=logout"
            << QVariantMap{{"name", "someone"}, {"prev", "login"}};
        // The code keeps just its digits, so 12a3 becomes 123.
        QTest::newRow("sign-up return page")
            << "register" << "prev=logout&code=12a3" << QVariantMap{{"prev", "register"}, {"code", "123"}};
        QTest::newRow("connect sheet") << "topSites" << "shownOnConnect=1"
                                       << QVariantMap{{"shownOnConnect", false}};
    }

    void outsideArgumentsAreGuarded()
    {
        QFETCH(QString, route);
        QFETCH(QString, query);
        QFETCH(QVariantMap, guarded);
        // One fixed time for all the routers, so an argument that depends on the clock cannot make
        // the comparisons of whole pages differ.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
        // Each way in gets a fresh router and dispatcher starting from home, so the page it
        // returns owes nothing to the ways tried before.
        auto pageAfter = [&](const std::function<void(AppRouter &, ActionDispatcher &)> &open) {
            AppRouter router(test::appRoutesWithoutPages(), m_signIn, [now] { return now; });
            ActionDispatcher actions(router, *m_dialogs, m_texts, m_launcher, m_owners);
            router.completeStartup();
            router.go(QStringLiteral("/"));
            open(router, actions);
            return router.stack().last().page;
        };
        // The returned function keeps its own copy of the link, as it runs after the text passed
        // in may be gone.
        auto byLink = [this](const QString &link) {
            return [this, link](AppRouter &router, ActionDispatcher &actions) {
                IncomingLinkHandler links(router, actions, m_linkConfig, [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; });
                QVERIFY(runTask(links.handle(QUrl(link))));
            };
        };
        // Writes the query as a pushed word's parameters: login with name=someone&prev=logout
        // becomes /push?push=login&login-name=someone&login-prev=logout.
        QString pushed = QStringLiteral("/push?push=") + route;
        for (const QString &item : query.split(QLatin1Char('&')))
            pushed += QLatin1Char('&') + route + QLatin1Char('-') + item;

        const RoutePage direct = pageAfter(byLink(QLatin1Char('/') + route + QLatin1Char('?') + query));
        const RoutePage push = pageAfter(byLink(pushed));
        // A notification's payload is the same location without the leading slash; it has to be
        // read as a location before it can be opened.
        const RoutePage tap = pageAfter([&](AppRouter &router, ActionDispatcher &actions) {
            const TapOpening opening = readTapPayload(route + QLatin1Char('?') + query);
            QCOMPARE(int(opening.kind), int(TapOpening::Kind::Location));
            RouterTapTarget(router, actions).openLocation(opening.location);
        });
        for (const RoutePage &page : {direct, push, tap}) {
            QCOMPARE(page.name, route);
            // Compared as text, so false and 0 match whatever type the page holds.
            for (auto it = guarded.cbegin(); it != guarded.cend(); ++it)
                QCOMPARE(page.arguments.value(it.key()).toString(), it.value().toString());
            // These two must be missing altogether; being present with an empty value would not
            // do.
            QVERIFY(!page.arguments.contains(QStringLiteral("password")));
            QVERIFY(!page.arguments.contains(QStringLiteral("link")));
        }
        // Comparing the whole maps also catches a difference between the ways in that the guarded
        // column does not list.
        QCOMPARE(push.arguments, direct.arguments);
        QCOMPARE(tap.arguments, direct.arguments);

        // The client's own navigation with the same values is what they are guarded from.
        const RoutePage inApp = pageAfter([&](AppRouter &, ActionDispatcher &actions) {
            // The key is the part before the first equals sign and the value is all the rest, so
            // further equals signs stay in the value.
            QVariantMap params;
            for (const QString &item : query.split(QLatin1Char('&')))
                params.insert(item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1));
            ActionOptions options;
            options.params = params;
            actions.dispatchAction(route, std::move(options));
        });
        // If the two were equal, the route would ignore these values anyway and the checks above
        // would prove nothing.
        QVERIFY(inApp.arguments != direct.arguments);
    }

    // The desktop is asked whether it opens a scheme once per scheme, however many links of it a
    // menu checks at once; web and mail links and local files never start a process.
    void desktopIsAskedOncePerScheme()
    {
        QTemporaryDir bin;
        const QString asked = bin.filePath(QStringLiteral("asked"));
        {
            // The shim stands in for xdg-mime, which gets the scheme's handler type as its third
            // argument. It adds that argument to the record and names an application for tg alone,
            // so zoommtg gets an empty answer. The final exit 0 is needed because the failed
            // comparison would otherwise make the script report an error.
            QFile shim(bin.filePath(QStringLiteral("xdg-mime")));
            QVERIFY(shim.open(QIODevice::WriteOnly));
            shim.write(QStringLiteral("#!/bin/sh\necho \"$3\" >> '%1'\n"
                                      "[ \"$3\" = x-scheme-handler/tg ] && echo tg.desktop\nexit 0\n")
                           .arg(asked)
                           .toUtf8());
            // The script must be closed and executable before the launcher tries to run it.
            shim.close();
            QVERIFY(shim.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        // Placed in front of the old path, so that the shim is found before an installed xdg-mime.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
        // Runs on each way out of the test, a failed check included, so later tests get the old
        // path back.
        const ScopeExit restore([path] { qputenv("PATH", path); });

        DesktopUrlLauncher launcher;
        const QStringList links{"tg://resolve?domain=a", "tg://resolve?domain=b", "zoommtg://join?x=1",
                                "tg://msg", "zoommtg://other", "https://web.test/", "mailto:a@b.test",
                                "file:///etc/passwd"};
        // In the order of the links. The tg links open, the zoommtg ones do not, web and mail
        // links are accepted without asking, and the local file is refused.
        const QList<bool> expected{true, true, false, true, false, true, true, false};
        // The first round has several links of one scheme waiting at once; the second must be
        // served from the answers already known.
        for (int round = 0; round < 2; ++round) {
            // All the checks are started before the first is awaited, so three tg links and two
            // zoommtg links overlap.
            std::vector<QCoro::Task<bool>> checks;
            for (const QString &link : links)
                checks.push_back(launcher.canLaunch(QUrl(link)));
            QList<bool> answers;
            for (QCoro::Task<bool> &check : checks) {
                // The long limit leaves time for the shim to run as a real process.
                const std::optional<bool> answer = runTaskFor(std::move(check), 10000);
                QVERIFY(answer);
                answers << *answer;
            }
            QCOMPARE(answers, expected);
        }
        QFile record(asked);
        QVERIFY(record.open(QIODevice::ReadOnly));
        QStringList schemes = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The two processes may finish in either order, so the record is sorted first.
        schemes.sort();
        // The shim adds a line for each call, so a second question about a scheme, or one about
        // web, mail or file links, would show up here.
        QCOMPARE(schemes, (QStringList{"x-scheme-handler/tg", "x-scheme-handler/zoommtg"}));
    }

    // Links the backend configures for the shop notice, the payment inquiry and menu items open
    // web and mail addresses only, whatever else the desktop could open.
    void configuredLinksOpenWebAndMailOnly_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");
        QTest::newRow("web") << "https://help.test/ask" << true;
        QTest::newRow("mail") << "mailto:help@help.test" << true;
        // The launcher in this test can open tg, so the refusal has to come from treating the
        // configured link as outside text.
        QTest::newRow("other application") << "tg://resolve?domain=x" << false;
    }

    void configuredLinksOpenWebAndMailOnly()
    {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        SnackBarHost snackBar(nullptr);
        DispatcherStoreLinks shop(*m_actions);
        const test::ConfigMap config;
        ConfiguredPaymentLinks inquiry(m_texts, config, *m_actions, snackBar, [](const QString &) {});
        QCOMPARE(runTaskFor(shop.canOpenLink(link)), std::optional<bool>(opens));
        QCOMPARE(runTaskFor(inquiry.canOpenLink(link)), std::optional<bool>(opens));
        // Both are called even in the row that must not open, to show that opening refuses by
        // itself and does not rely on the caller asking canOpenLink first.
        shop.openLink(link, QStringLiteral("launch_url_shop_notice"));
        inquiry.openLink(link, QStringLiteral("launch_url_payment_inquiry"));
        // A menu item's word that is a link.
        ActionOptions menuItem;
        menuItem.replace = false;
        // The word itself counts as the app's own, but the link it turns out to be is held to the
        // rules for outside links.
        menuItem.linkOrigin = LinkOrigin::Outside;
        m_actions->dispatchAction(link, menuItem);
        const QStringList expected = opens ? QStringList{link, link, link} : QStringList{};
        // The three launches finish on their own, so they are waited for. The refused row has
        // nothing to wait for; the turn of the event loop below gives an unwanted launch the
        // chance to appear.
        if (opens)
            QTRY_COMPARE(m_launcher.launched.size(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(m_launcher.launched, expected);
    }

    void handedOverMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("in-app link") << "/store?type=vip" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("outside address") << "https://web.test/" << false;
        // Starts with a slash like an in-app link, but the second slash makes web.test a host, so
        // it must not pass.
        QTest::newRow("network path") << "//web.test/store" << false;
    }

    void handedOverMessages()
    {
        QFETCH(QString, message);
        // A message that is not an in-app link gives no value at all, so presence alone decides
        // the row.
        QTEST(inAppLinkOf(message).has_value(), "accepted");
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
VX_TEST_MAIN(TestActionDispatcher)
#include "tst_action_dispatcher.moc"
