/*
 * Drives the store model against a local HTTP server, with faked account, pages, clock and
 * purchase service, and checks both what it sends and what it keeps. A typical test sets the
 * server's next answer with serve(), builds a fresh model with newModel(), runs one of its tasks
 * to the end and then reads the lists, signals and recorded requests. The clock, host settings,
 * freshness marks and API client are shared by the tests, so init() puts the shared state back
 * before each one. A purchase service has to be installed before newModel(), because the model is
 * handed a reference to it. The last test goes through the real application services instead, to
 * cover the popup and sign-out that follow a dead token.
 */
#include "support/model_fakes.h"
#include "support/recording_http_server.h"
#include "support/task_runner.h"
#include "support/test_main.h"
#include "support/client_rig.h"
#include "core/app_statics.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_exception.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "ui/app_router.h"
#include "app/app_services.h"
#include "ui/dialog_host.h"
#include "ui/products_error_dialog.h"
#include "core/build_settings.h"
#include "core/remote_config.h"
#include "core/service_locator.h"
#include "core/time_text.h"
#include "core/translation.h"
#include "platform/in_app_purchase.h"
#include "account/user_model.h"
#include "store/access_model.h"
#include "store/store_model.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace vx;
using namespace vx::test;

namespace {

// The time init() sets the clock to. Tests about age move m_now relative to it, so their limits
// are exact and do not depend on how fast the test runs.
const QDateTime kStart(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);

// Builds one plan as the plans answer carries it. The price is JSON text inside a string, not a
// nested object: rmb 3000 gives the string {"rmb": 3000}. One pid also fills the id and the name,
// so a test can tell plans apart by pid alone.
QJsonObject planEntry(const QString &pid, const QString &type, const QString &method, double weight, qint64 rmb,
                      const QStringList &productIds = {})
{
    QJsonObject entry{{"id", pid},
                      {"pid", pid},
                      {"type", type},
                      {"method", method},
                      {"weight", weight},
                      {"name", pid},
                      {"price", QStringLiteral(R"({"rmb": %1})").arg(rmb)},
                      {"link", 1}};
    // The field is left out when there are no products, so the entry then looks like one that
    // never had any.
    if (!productIds.isEmpty())
        entry.insert("ids", QJsonArray::fromStringList(productIds));
    return entry;
}

// Wraps plan entries in a successful answer. An empty array is valid too and gives an answer
// without plans, which is what init() serves by default.
QByteArray plansAnswer(const QJsonArray &prices)
{
    return QJsonDocument(QJsonObject{{"status", "ok"}, {"prices", prices}}).toJson(QJsonDocument::Compact);
}

// Reduces a list to its pids so that content and order are compared in one step. A plan without a
// pid shows as "-" and keeps its place, so it can't go unnoticed.
QStringList pidsOf(const QList<Plan> &plans)
{
    QStringList pids;
    for (const Plan &plan : plans)
        pids << plan.pid.value_or(QStringLiteral("-"));
    return pids;
}

// The App Store ids of a test plan come from its "ids" field (this build is no store build).
Plan planWithProductIds(const QJsonObject &entry)
{
    // The normal parser runs first and the ids are appended to its result, in the order of the
    // field. A missing field reads as an empty array and adds nothing.
    Plan plan = parsePlan(entry);
    for (const QJsonValue &id : entry.value("ids").toArray())
        plan.productIds << id.toString();
    return plan;
}

// Makes a dollar product. The price is the text for display, while the raw price is the number
// that the price map is computed from, so tests can vary one without the other.
IapProductDetails product(const QString &id, const QString &price = QStringLiteral("$4.99"),
                          const QString &rawPrice = QStringLiteral("4.99"))
{
    IapProductDetails details;
    details.id = id;
    details.title = QStringLiteral("Title ") + id;
    details.price = price;
    details.rawPrice = rawPrice;
    details.currencyCode = QStringLiteral("USD");
    details.currencySymbol = QStringLiteral("$");
    return details;
}

// A purchase service that knows a fixed set of products.
class ScriptedPurchaseStore : public InAppPurchaseStore
{
public:
    // The answer isAvailable() gives. Set it before the first load, since the model remembers what
    // it was told.
    bool available = true;
    // Counts the questions, to show that the model asks once and keeps the answer, even when that
    // answer is no.
    int availabilityAsked = 0;
    // The ids of each query in the order the model sent them, which lets a test check order and
    // duplicates as well as content.
    QList<QStringList> queries;
    // The products this service can find. Ids outside this list are left out of an answer without
    // an error.
    QList<IapProductDetails> known;
    // When set, it goes out together with the products found, so a test can cover an answer that
    // is partly good.
    std::optional<QString> error;

    QCoro::Task<bool> isAvailable() override
    {
        ++availabilityAsked;
        co_return available;
    }

    // Answers in the order of the known products, not in the order of the ids asked for. With p1
    // and p2 known, a query for p2, p9, p1 returns p1, p2.
    QCoro::Task<IapProductQuery> queryProductDetails(QStringList ids) override
    {
        queries << ids;
        IapProductQuery answer;
        for (const IapProductDetails &details : std::as_const(known)) {
            if (ids.contains(details.id))
                answer.products << details;
        }
        answer.error = error;
        co_return answer;
    }
};

// Sets version and mode to the same value, so that the two can't disagree within a test. The tests
// use "3" for the current API and "1" for the legacy one.
void useApiMode(HostState &hosts, const QString &mode)
{
    hosts.setApiVersion(mode);
    hosts.setApiMode(mode);
}

} // namespace

// Holds the rig that the tests share. The model is not a member: each test makes its own, so
// lists, loading flags and remembered availability don't pass from one test to the next.
class TestStoreModel : public QObject
{
    Q_OBJECT

private:
    RecordingHttpServer m_server;
    // The language a test has selected. It is kept beside the rig's texts and has to be changed
    // together with them, because it is also passed to attachIapProduct() directly.
    QString m_lang;
    // The current time as the client sees it. The rig's clock reads this member on every call, so
    // an assignment takes effect at once.
    QDateTime m_now;
    test::ClientRig m_clientRig{QStringLiteral("dev-1")};
    std::unique_ptr<ApiClient> m_api;
    // Owns the purchase service while a model refers to it. Replace it before newModel(), not
    // while a model is alive, or the model's reference would dangle.
    std::shared_ptr<InAppPurchaseStore> m_purchases;
    FakePages m_pages;
    FakeAccount m_account;
    // The references give short names to fields of the fakes. They stay valid when init() assigns
    // a new FakeAccount, since that overwrites the same object in place.
    bool &m_signedIn = m_account.signedIn;
    bool &m_mounted = m_pages.onScreen;
    int &m_deviceLogouts = m_account.deviceLogouts;

    // Builds a model on the fakes as they are at this moment. The account fake fills two of the
    // constructor's roles. Tests about products pass planWithProductIds as the parser; the others
    // keep the normal one.
    std::unique_ptr<StoreModel> newModel(StoreModel::PlanParser parser = &parsePlan)
    {
        return std::make_unique<StoreModel>(*m_api, *m_purchases, m_account, m_pages, m_account, m_clientRig.texts,
                                            std::move(parser));
    }

    // Sets one answer for every request from now on, whatever its path, until the next call. The
    // body is captured by value, so a temporary may be passed.
    void serve(const QByteArray &body)
    {
        m_server.setHandler([body](const RecordedRequest &) { return HttpReply::json(body); });
    }

private Q_SLOTS:
    // Runs once before the first test. The API client made here serves all of them, which is why
    // init() has to reset the state that it works on.
    void initTestCase()
    {
        BuildSettings::overrideValue(QStringLiteral("api_sign_salt"), QStringLiteral("ffeeddccbbaa99887766554433221100ffeeddcc"));
        // The clock is set before the client is built, since the client receives it in its
        // constructor. It captures this rather than a time, so that tests can move the time later.
        m_clientRig.clock = [this] { return m_now; };
        QVERIFY(m_server.start());
        m_api = std::make_unique<ApiClient>(m_clientRig.device, m_clientRig.tunnel, m_clientRig.countries, m_clientRig.preferences,
                                            m_clientRig.analyticsService(), m_clientRig.sharedHosts, m_clientRig.sharedConfig, m_clientRig.sharedTexts,
                                            m_clientRig.extraCaCertificates, m_clientRig.clock, m_clientRig.timers, m_clientRig.secure,
                                            m_clientRig.sharedTelemetry);
    }

    // Qt Test runs this before each test function and again before each row of a data table, so
    // rows can't affect one another through the shared state.
    void init()
    {
        // Marks left by an earlier test would make a load with a max age count as fresh, and it
        // would be skipped without a request.
        m_clientRig.hosts.freshness().clear();
        m_lang = QStringLiteral("en");
        m_clientRig.texts.setLanguage(m_lang);
        m_now = kStart;
        // The local server is both the chosen host and the only candidate, so requests have
        // nowhere else to go.
        m_clientRig.hosts.setChosenHost(m_server.baseUrl(), true);
        m_clientRig.hosts.setCandidateHosts({m_server.baseUrl()});
        useApiMode(m_clientRig.hosts, QStringLiteral("3"));
        // The tests compare absolute request counts, so the requests of the test before must be
        // gone.
        m_server.clear();
        serve(plansAnswer({}));
        // A new fake also sets the counts of refreshes and device log-outs back, along with any
        // prepared refresh answer.
        m_account = FakeAccount();
        m_account.user = User();
        m_account.user->token = QStringLiteral("tok-7");
        // The pointer is set again because the assignment above replaced the whole fake, including
        // this field.
        m_account.pages = &m_pages;
        // This flag lives in the pages fake, which is not replaced here, so a test that took the
        // page away would otherwise leave it away for the next one.
        m_mounted = true;
        // By default there is no purchase service to use. A test that wants products installs a
        // ScriptedPurchaseStore over this one.
        m_purchases = std::make_shared<UnavailablePurchaseStore>();
    }

    // The kind asked for and the kind sent differ in two rows: "vip" and an unknown kind both go
    // out as "buy". That kind covers the regular and the vip list, while an empty kind fills all
    // three.
    void loadsTheKindIntoItsLists_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sentKind");
        QTest::addColumn<QStringList>("points");
        QTest::addColumn<QStringList>("regular");
        QTest::addColumn<QStringList>("vip");

        const QStringList points{"p1"};
        const QStringList regular{"r1"};
        const QStringList vip{"v1"};
        QTest::newRow("all") << "" << "" << points << regular << vip;
        QTest::newRow("buy") << "buy" << "buy" << QStringList() << regular << vip;
        QTest::newRow("point") << "point" << "point" << points << QStringList() << QStringList();
        QTest::newRow("vip reads as buy") << "vip" << "buy" << QStringList() << regular << vip;
        QTest::newRow("unknown reads as buy") << "monthly" << "buy" << QStringList() << regular << vip;
    }

    void loadsTheKindIntoItsLists()
    {
        QFETCH(QString, kind);
        QFETCH(QString, sentKind);
        QFETCH(QStringList, points);
        QFETCH(QStringList, regular);
        QFETCH(QStringList, vip);
        // The server gives the same three plans whatever the kind, so it is the model that leaves
        // a list empty. The plan p1 has the type "regular" but the method "point", and it lands in
        // the point list: the method decides before the type.
        serve(plansAnswer({planEntry("v1", "vip", "alipay", 100, 3000), planEntry("p1", "regular", "point", 100, 0),
                           planEntry("r1", "regular", "alipay", 100, 1000)}));
        auto owned = newModel();
        StoreModel &model = *owned;
        QSignalSpy changed(&model, &StoreModel::changed);
        const auto result = runTaskFor(model.loadPlans(kind, QStringLiteral("tok-7")));
        QVERIFY(result && result->ok);
        QCOMPARE(m_server.requestCount(), 1);
        const RecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.path(), QByteArray("/api/v3/plan/get"));
        QCOMPARE(request.field("method"), sentKind);
        QCOMPARE(request.field("token"), QStringLiteral("tok-7"));
        // The fetch is recorded under the kind that was sent, not the one asked for. A load of
        // "vip" thus makes "buy" fresh as well.
        QVERIFY(m_clientRig.hosts.freshness().wasFetched(QStringLiteral("plans"), QStringLiteral("en"), sentKind));
        QCOMPARE(pidsOf(model.pointPlans()), points);
        QCOMPARE(pidsOf(model.regularPlans()), regular);
        QCOMPARE(pidsOf(model.vipPlans()), vip);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!model.isLoading());
        // The mark for a running load is named by joining the two parts, such as "plansbuy". If it
        // stayed behind, later loads of the kind would be dropped as duplicates.
        QVERIFY(!m_clientRig.hosts.freshness().isInFlight(QStringLiteral("plans") + sentKind));
    }

    // Walks one model through the freshness rule. The max age is inclusive: with ten seconds, a
    // load at exactly 10.000 s is skipped and one at 10.001 s goes to the server.
    void freshPlansAreLeftAlone()
    {
        serve(plansAnswer({planEntry("r1", "regular", "alipay", 100, 1000)}));
        auto owned = newModel();
        StoreModel &model = *owned;
        LoadPlansOptions options;
        options.maxAge = std::chrono::seconds(10);
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), QString(), options))->ok);

        // The spy starts after the first load, so the two changes counted further down belong to
        // the stale load and to the one in the other language.
        QSignalSpy changed(&model, &StoreModel::changed);
        m_now = kStart.addSecs(10);
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), QString(), options))->skipped);
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(changed.count(), 0);

        // Stale after the max age, or in another language.
        m_now = kStart.addMSecs(10001);
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), QString(), options))->ok);
        QCOMPARE(m_server.requestCount(), 2);
        // The clock stays where it is and the plans were fetched just now, so only the new
        // language can make this load go out.
        m_lang = QStringLiteral("zh_hans");
        m_clientRig.texts.setLanguage(m_lang);
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), QString(), options))->ok);
        QCOMPARE(m_server.requestCount(), 3);
        QCOMPARE(changed.count(), 2);

        // Without a max age the plans are always fetched.
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), QString()))->ok);
        QCOMPARE(m_server.requestCount(), 4);
    }

    // Two loads clash when they send the same kind, not when the caller used the same word: "vip"
    // is sent as "buy" and meets the load already running.
    void aSecondLoadOfTheKindWhileOneRunsIsDropped()
    {
        auto owned = newModel();
        StoreModel &model = *owned;
        // The task is held and not awaited yet. It has already run up to its first wait, which is
        // why the model reports loading on the next line.
        auto first = model.loadPlans(QStringLiteral("buy"), QString());
        QVERIFY(model.isLoading());
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("vip"), QString()))->skipped);
        // Another kind is not held back, and the model stays loading until both end.
        auto points = model.loadPlans(QStringLiteral("point"), QString());
        QVERIFY(runTaskFor(std::move(first)));
        QVERIFY(runTaskFor(std::move(points)));
        // Two requests, one for "buy" and one for "point". The dropped load sent nothing.
        QCOMPARE(m_server.requestCount(), 2);
        QVERIFY(!model.isLoading());
    }

    // The language changes while the first request is being answered, so that answer is in the
    // wrong language when it arrives. The model must fetch again and let only the second answer
    // through.
    void aLanguageSwitchDuringTheLoadLoadsAgainOnce()
    {
        int served = 0;
        // The switch happens inside the handler, after the request has left with "en" and before
        // its answer is read. The handler refers to a local counter, so it must not outlive this
        // test; init() installs another one before the next.
        m_server.setHandler([this, &served](const RecordedRequest &) {
            ++served;
            if (served == 1) {
                m_lang = QStringLiteral("zh_hans");
                m_clientRig.texts.setLanguage(m_lang);
                return HttpReply::json(plansAnswer({planEntry("old", "regular", "alipay", 100, 1000)}));
            }
            return HttpReply::json(plansAnswer({planEntry("new", "regular", "alipay", 100, 1000)}));
        });
        auto owned = newModel();
        StoreModel &model = *owned;
        QSignalSpy changed(&model, &StoreModel::changed);
        // Takes the list as it is at the moment of the signal. Reading it only at the end would
        // not show whether listeners had been given the outdated plan.
        QStringList regularAtNotification;
        connect(&model, &StoreModel::changed, this, [&] { regularAtNotification = pidsOf(model.regularPlans()); });
        LoadPlansOptions options;
        options.maxAge = std::chrono::seconds(10);
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), QString(), options))->ok);

        QCOMPARE(m_server.requestCount(), 2);
        QCOMPARE(m_server.requests().at(0).field("lang"), QStringLiteral("en"));
        QCOMPARE(m_server.requests().at(1).field("lang"), QStringLiteral("zh_hans"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(regularAtNotification, QStringList{"new"});
        // The mark is set for the language of the plans that were kept, so the next load in that
        // language can be skipped.
        QVERIFY(m_clientRig.hosts.freshness().wasFetched(QStringLiteral("plans"), QStringLiteral("zh_hans"), QStringLiteral("buy")));
    }

    // A refusal by the backend must not cost the user the plans already on screen. The first load
    // fills the list, and the second fails and leaves it alone.
    void aFailedLoadKeepsThePlansAndReportsOnce()
    {
        serve(plansAnswer({planEntry("r1", "regular", "alipay", 100, 1000)}));
        auto owned = newModel();
        StoreModel &model = *owned;
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), QString()))->ok);

        serve(R"({"status":"fail","reason":"system busy"})");
        QSignalSpy changed(&model, &StoreModel::changed);
        const auto result = runTaskFor(model.loadPlans(QStringLiteral("buy"), QString()));
        QVERIFY(result && !result->ok);
        QCOMPARE(result->message, QStringLiteral("system busy"));
        // The text is available both as the message and through the error itself, and the two must
        // agree.
        QCOMPARE(userErrorMessage(result->error), QStringLiteral("system busy"));
        // The result is the one report: the unchanged plans send no change.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(pidsOf(model.regularPlans()), QStringList{"r1"});
        QVERIFY(!model.isLoading());
        // The mark has to go on failure as well, otherwise a retry would be dropped as a second
        // load.
        QVERIFY(!m_clientRig.hosts.freshness().isInFlight(QStringLiteral("plansbuy")));
    }

    // Each row compares two plans in one direction. The order is lower weight first, then higher
    // price, then higher pid, and each key counts only when those before it are equal.
    void sortsPlans_data()
    {
        QTest::addColumn<double>("weightA");
        QTest::addColumn<qint64>("rmbA");
        QTest::addColumn<QString>("pidA");
        QTest::addColumn<double>("weightB");
        QTest::addColumn<qint64>("rmbB");
        QTest::addColumn<QString>("pidB");
        QTest::addColumn<bool>("aFirst");

        QTest::newRow("lighter first") << 10.0 << qint64(100) << "1" << 20.0 << qint64(9000) << "9" << true;
        QTest::newRow("heavier last") << 20.5 << qint64(100) << "1" << 20.0 << qint64(100) << "1" << false;
        QTest::newRow("same weight, dearer first") << 5.0 << qint64(3000) << "1" << 5.0 << qint64(2000) << "9" << true;
        // Pids are compared as numbers: 12 is above 9, while as text "9" would be above "12".
        QTest::newRow("same weight and price, higher pid first") << 5.0 << qint64(3000) << "12" << 5.0 << qint64(3000) << "9" << true;
        // "month" counts as 0 and the other pid is 1, so the plan with the readable number goes
        // first.
        QTest::newRow("a pid that is no number counts as 0") << 5.0 << qint64(3000) << "month" << 5.0 << qint64(3000) << "1" << false;
        // Equal plans must give false. Sorting needs a strict order, and a comparison that says
        // true for equal elements makes std::sort undefined.
        QTest::newRow("all equal") << 5.0 << qint64(3000) << "7" << 5.0 << qint64(3000) << "7" << false;
    }

    void sortsPlans()
    {
        QFETCH(double, weightA);
        QFETCH(qint64, rmbA);
        QFETCH(QString, pidA);
        QFETCH(double, weightB);
        QFETCH(qint64, rmbB);
        QFETCH(QString, pidB);
        QFETCH(bool, aFirst);
        Plan a;
        a.weight = weightA;
        a.rmb = rmbA;
        a.pid = pidA;
        Plan b;
        b.weight = weightB;
        b.rmb = rmbB;
        b.pid = pidB;
        QCOMPARE(comparePlans(a, b), aFirst);
    }

    // Uses all three keys in one list. Plan 1 leads with weight 50. The others weigh 100, so plan
    // 2 is next with the price 2000, and plans 4 and 3 share 1000 and fall back to the higher pid.
    void loadedListsAreSorted()
    {
        serve(plansAnswer({planEntry("3", "regular", "alipay", 100, 1000), planEntry("1", "regular", "alipay", 50, 1000),
                           planEntry("2", "regular", "alipay", 100, 2000), planEntry("4", "regular", "alipay", 100, 1000)}));
        auto owned = newModel();
        StoreModel &model = *owned;
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), QString()))->ok);
        QCOMPARE(pidsOf(model.regularPlans()), (QStringList{"1", "2", "4", "3"}));
        // The views get the same order as maps.
        QCOMPARE(model.regularPlanMaps().value(1).toMap().value("pid").toString(), QStringLiteral("2"));
    }

    // The price map is text that keeps the plan's own rmb and adds the product's currency, in
    // lower case and in hundredths: "4.99" USD becomes "usd": 499.
    void buildsTheAppStorePrice_data()
    {
        QTest::addColumn<qint64>("planRmb");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("rawPrice");
        QTest::addColumn<QString>("priceMap");

        QTest::newRow("dollars") << qint64(3000) << "USD" << "4.99" << R"({"rmb": 3000, "usd": 499})";
        // Read as digits: a double would give 1998.
        QTest::newRow("no float error") << qint64(1000) << "EUR" << "19.99" << R"({"rmb": 1000, "eur": 1999})";
        QTest::newRow("cut toward zero at the cent") << qint64(1000) << "GBP" << "2.999" << R"({"rmb": 1000, "gbp": 299})";
        // The factor of 100 applies to every currency here, also to one used without decimals, so
        // 600 yen are stored as 60000.
        QTest::newRow("whole number") << qint64(1000) << "JPY" << "600" << R"({"rmb": 1000, "jpy": 60000})";
        // A price that can't be read counts as 0. The product is still attached, so the caller
        // gets an entry and not an empty one.
        QTest::newRow("unreadable price") << qint64(1000) << "USD" << "n/a" << R"({"rmb": 1000, "usd": 0})";
        // The product's yuan price gets its own key, "cny", and does not overwrite "rmb", even
        // though both name the same currency.
        QTest::newRow("yuan product replaces nothing else") << qint64(1800) << "CNY" << "18" << R"({"rmb": 1800, "cny": 1800})";
    }

    void buildsTheAppStorePrice()
    {
        QFETCH(qint64, planRmb);
        QFETCH(QString, currency);
        QFETCH(QString, rawPrice);
        QFETCH(QString, priceMap);
        Plan plan;
        plan.rmb = planRmb;
        // The display text stays at 4.99 in every row while the raw price changes, which shows
        // that the map is computed from the raw price alone.
        IapProductDetails details = product(QStringLiteral("com.x.month"), QStringLiteral("4.99"), rawPrice);
        details.currencyCode = currency;
        attachIapProduct(plan, details, m_lang);
        QVERIFY(plan.iapPrice);
        QCOMPARE(plan.iapPrice->priceMap, priceMap);
        QCOMPARE(plan.iapPrice->id, QStringLiteral("com.x.month"));
    }

    // The symbol decides whether the text is broken. "CHF" with its three letters stays on one
    // line; "SGD $" is longer and breaks after its letters, with the space kept at the start of
    // the second line.
    void appStorePriceTextAndTitle_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("priceText");
        QTest::addColumn<QString>("shownTitle");

        QTest::newRow("short symbol") << "$" << "$4.99" << "Month" << "$4.99" << "Month";
        QTest::newRow("three letters stay on the line") << "CHF" << "CHF 4.99" << "Month" << "CHF 4.99" << "Month";
        QTest::newRow("long symbol breaks after its letters") << "SGD $" << "SGD $4.99" << "Month" << "SGD\n $4.99" << "Month";
        QTest::newRow("empty title takes the plan's name") << "$" << "$4.99" << "" << "$4.99" << "Plan name";
    }

    void appStorePriceTextAndTitle()
    {
        QFETCH(QString, symbol);
        QFETCH(QString, price);
        QFETCH(QString, title);
        QFETCH(QString, priceText);
        QFETCH(QString, shownTitle);
        Plan plan;
        plan.rawName = QStringLiteral("Plan name");
        IapProductDetails details = product(QStringLiteral("id"), price);
        details.currencySymbol = symbol;
        details.title = title;
        attachIapProduct(plan, details, m_lang);
        QCOMPARE(plan.iapPrice->priceText, priceText);
        QCOMPARE(plan.iapPrice->title, shownTitle);
        QVERIFY(!plan.iapPrice->isSubscription);
        QVERIFY(!plan.iapPrice->periodUnit);

        // The same plan gets the product a second time, now as a subscription. Attaching replaces
        // the earlier price, and the period is filled only now; without a subscription group the
        // unit stayed empty.
        details.inSubscriptionGroup = true;
        details.subscriptionPeriodCount = 3;
        details.subscriptionPeriodUnit = QStringLiteral("month");
        attachIapProduct(plan, details, m_lang);
        QVERIFY(plan.iapPrice->isSubscription);
        QCOMPARE(plan.iapPrice->periodCount, std::optional<int>(3));
        QCOMPARE(plan.iapPrice->periodUnit, std::optional<QString>(QStringLiteral("month")));
    }

    // A product belongs to one plan at most, and vip plans choose before regular ones even if they
    // come later in the answer. Each plan takes the first of its ids that is known and still free.
    void productsGoToVipPlansFirst()
    {
        auto store = std::make_shared<ScriptedPurchaseStore>();
        store->known = {product("p1"), product("p2"), product("p3"), product("pt")};
        m_purchases = store;
        // In answer order: a regular plan before the vip plans that want the same product.
        serve(plansAnswer({planEntry("r1", "regular", "alipay", 1, 1000, {"p1", "p3"}),
                           planEntry("v1", "vip", "alipay", 2, 3000, {"p1", "p2"}),
                           planEntry("v2", "vip", "alipay", 3, 3000, {"p1"}),
                           planEntry("r2", "regular", "alipay", 4, 1000, {"p3", "p9"}),
                           planEntry("pt", "regular", "point", 5, 0, {"pt"})}));
        // The special parser is needed so that the plans have product ids at all; with none, there
        // would be nothing to query.
        auto owned = newModel(&planWithProductIds);
        StoreModel &model = *owned;
        QVERIFY(runTaskFor(model.loadPlans(QString(), QStringLiteral("tok-7")))->ok);

        QCOMPARE(store->queries.size(), 1);
        // One query covers all plans. Ids stand in the order they first appear in the answer and
        // repeated ones are dropped: r1 gives p1 and p3, v1 adds only p2, r2 adds p9 and the point
        // plan adds pt.
        QCOMPARE(store->queries.first(), (QStringList{"p1", "p3", "p2", "p9", "pt"}));
        // Gives the id of the attached product, or "none", so a missing product fails as a
        // readable comparison and not as access to an empty optional.
        const auto idOf = [](const QList<Plan> &plans, int i) {
            return plans.at(i).iapPrice ? plans.at(i).iapPrice->id : QStringLiteral("none");
        };
        QCOMPARE(pidsOf(model.vipPlans()), (QStringList{"v1", "v2"}));
        // v1 takes p1, its first choice. v2 wants only p1 and gets nothing.
        QCOMPARE(idOf(model.vipPlans(), 0), QStringLiteral("p1"));
        QCOMPARE(idOf(model.vipPlans(), 1), QStringLiteral("none"));
        QCOMPARE(pidsOf(model.regularPlans()), (QStringList{"r1", "r2"}));
        // r1 also lists p1 first, but that one is taken, so it moves on to p3. That leaves r2 with
        // p9, which the service does not know.
        QCOMPARE(idOf(model.regularPlans(), 0), QStringLiteral("p3"));
        QCOMPARE(idOf(model.regularPlans(), 1), QStringLiteral("none"));
        // Point plans take no product, although their id was part of the query and the service
        // knows it.
        QVERIFY(!model.pointPlans().first().iapPrice);

        // Products that no plan took stay in the map with an empty plan. The unknown p9 has no
        // entry.
        QCOMPARE(model.products().keys(), (QStringList{"p1", "p2", "p3", "pt"}));
        QCOMPARE(model.products().value("p1").plan->pid, std::optional<QString>("v1"));
        QCOMPARE(model.products().value("p3").plan->pid, std::optional<QString>("r1"));
        QVERIFY(!model.products().value("p2").plan);
        QVERIFY(!model.products().value("pt").plan);
        // The map for the views carries the price too: 3000 comes from v1 itself and 499 from the
        // product's "4.99".
        QCOMPARE(model.vipPlanMaps().first().toMap().value("iapPrice").toMap().value("priceMap").toString(),
                 QStringLiteral(R"({"rmb": 3000, "usd": 499})"));
    }

    // The counts for availability cover two loads, those for queries a single one. A token is
    // enough to have availability asked, and so is the queryProducts option, but products are
    // queried only with a token and an available service.
    void productsNeedATokenAndAnAvailableService_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("queryProducts");
        QTest::addColumn<int>("availabilityAsked");
        QTest::addColumn<int>("queries");

        QTest::newRow("no token: nothing asked") << "" << true << false << 0 << 0;
        QTest::newRow("no token, showing the store view: availability only") << "" << true << true << 1 << 0;
        QTest::newRow("service unavailable") << "tok-7" << false << false << 1 << 0;
        QTest::newRow("available") << "tok-7" << true << true << 1 << 1;
    }

    void productsNeedATokenAndAnAvailableService()
    {
        QFETCH(QString, token);
        QFETCH(bool, available);
        QFETCH(bool, queryProducts);
        QFETCH(int, availabilityAsked);
        QFETCH(int, queries);
        auto store = std::make_shared<ScriptedPurchaseStore>();
        store->available = available;
        store->known = {product("p1")};
        m_purchases = store;
        serve(plansAnswer({planEntry("v1", "vip", "alipay", 1, 3000, {"p1"})}));
        auto owned = newModel(&planWithProductIds);
        StoreModel &model = *owned;
        LoadPlansOptions options;
        options.queryProducts = queryProducts;
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), token, options))->ok);
        // A second load asks the availability no more.
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), token, options))->ok);
        QCOMPARE(store->availabilityAsked, availabilityAsked);
        // Availability is remembered by the model, products are not: they are queried again with
        // each load, since every load brings new plans to attach them to.
        QCOMPARE(store->queries.size(), queries * 2);
        QCOMPARE(bool(model.vipPlans().first().iapPrice), queries > 0);
    }

    // The service reports an error and still returns a product. The error goes out as its own
    // signal, while the product is attached and the load ends as a success.
    void aProductQueryErrorIsReportedAndTheLoadGoesOn()
    {
        auto store = std::make_shared<ScriptedPurchaseStore>();
        store->known = {product("p1")};
        store->error = QStringLiteral("store connection lost");
        m_purchases = store;
        serve(plansAnswer({planEntry("v1", "vip", "alipay", 1, 3000, {"p1"})}));
        auto owned = newModel(&planWithProductIds);
        StoreModel &model = *owned;
        QSignalSpy changed(&model, &StoreModel::changed);
        QSignalSpy failed(&model, &StoreModel::productsQueryFailed);
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), QStringLiteral("tok-7")))->ok);

        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("store connection lost"));
        QVERIFY(model.vipPlans().first().iapPrice);
        QCOMPARE(changed.count(), 1);
    }

    // Checks only the options that the dialog is built from; nothing is opened. The service's own
    // error text is the leading message under a translated title.
    void theProductsErrorPopup()
    {
        const QVariantMap options = buildProductsErrorDialog(m_clientRig.texts, QStringLiteral("store connection lost")).options;
        QCOMPARE(options.value("title").toString(), m_clientRig.texts.translate(QStringLiteral("iap_store_products_error")));
        QCOMPARE(options.value("leadingMessage").toString(), QStringLiteral("store connection lost"));
        QCOMPARE(options.value("header").toMap().value("kind").toString(), QStringLiteral("error"));
        QCOMPARE(options.value("titleColor").value<QColor>(), QColor::fromRgba(kErrorTitleColor));
    }

    // After a reset the model must hold nothing of the former user and must fetch again. What it
    // learned about the device, the availability of the purchase service, is kept.
    void resetEmptiesTheModelAndMakesThePlansDue()
    {
        auto store = std::make_shared<ScriptedPurchaseStore>();
        store->known = {product("p1")};
        m_purchases = store;
        serve(plansAnswer({planEntry("v1", "vip", "alipay", 1, 3000, {"p1"}), planEntry("pt", "regular", "point", 1, 0)}));
        auto owned = newModel(&planWithProductIds);
        StoreModel &model = *owned;
        LoadPlansOptions options;
        options.maxAge = std::chrono::minutes(1);
        options.queryProducts = true;
        QVERIFY(runTaskFor(model.loadPlans(QString(), QStringLiteral("tok-7"), options))->ok);
        // Plans of all kinds have just been loaded and are still fresh, yet this goes to the
        // server: an empty kind and "point" have separate marks.
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("point"), QStringLiteral("tok-7"), options))->ok);
        m_lang = QStringLiteral("zh_hans");
        m_clientRig.texts.setLanguage(m_lang);
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), QStringLiteral("tok-7"), options))->ok);
        QCOMPARE(m_server.requestCount(), 3);

        QSignalSpy changed(&model, &StoreModel::changed);
        model.resetStoreModel();
        // The reset sends no change of its own, so whoever calls it has to see to the notice.
        QCOMPARE(changed.count(), 0);
        QVERIFY(model.vipPlans().isEmpty());
        QVERIFY(model.pointPlans().isEmpty());
        QVERIFY(model.products().isEmpty());
        QVERIFY(model.plansAnswer().isEmpty());
        QCOMPARE(model.iapAvailable(), std::optional<bool>(true));
        // Marks have to go in every language, not just in the current one. The loops also cover
        // pairs that were never loaded, such as "point" in the second language.
        for (const QString &lang : {QStringLiteral("en"), QStringLiteral("zh_hans")}) {
            for (const QString &kind : {QString(), QStringLiteral("buy"), QStringLiteral("point")})
                QVERIFY(!m_clientRig.hosts.freshness().wasFetched(QStringLiteral("plans"), lang, kind));
        }
        // The clock has not moved and the max age is a minute, so this load reaches the server
        // only because the reset removed the marks.
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), QStringLiteral("tok-7"), options))->ok);
        QCOMPARE(m_server.requestCount(), 4);
        QCOMPARE(store->availabilityAsked, 1);
    }

    // An answer requested for one user must not fill the model after that user has gone. The load
    // notices the reset when its answer arrives and ends as skipped, without a notice.
    void aLoadRunningAcrossAResetLeavesTheModelEmpty()
    {
        serve(plansAnswer({planEntry("r1", "regular", "alipay", 1, 1000)}));
        auto owned = newModel();
        StoreModel &model = *owned;
        QSignalSpy changed(&model, &StoreModel::changed);
        auto load = model.loadPlans(QStringLiteral("buy"), QStringLiteral("tok-old"));
        model.resetStoreModel();  // signed out while the answer is on its way
        const auto result = runTaskFor(std::move(load));
        QVERIFY(result && result->skipped);
        QVERIFY(model.regularPlans().isEmpty());
        QCOMPARE(changed.count(), 0);
        // A mark set here would make the next load with a max age take the empty model for fresh.
        QVERIFY(!m_clientRig.hosts.freshness().wasFetched(QStringLiteral("plans"), QStringLiteral("en"), QStringLiteral("buy")));
        QVERIFY(!model.isLoading());
    }

    // The method and the API mode choose the endpoint together. A web payment follows the mode and
    // is a GET in legacy mode, usdt uses the current endpoint in both, and store receipts have
    // endpoints of their own.
    void paysByMethod_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("apiVersion");
        QTest::addColumn<QByteArray>("httpMethod");
        QTest::addColumn<QByteArray>("path");

        QTest::newRow("web payment, current") << "alipay" << "3" << QByteArray("POST") << QByteArray("/api/v3/pay");
        QTest::newRow("web payment, legacy") << "alipay" << "1" << QByteArray("GET") << QByteArray("/light/spy/pay/v2");
        QTest::newRow("usdt, current") << "usdt" << "3" << QByteArray("POST") << QByteArray("/api/v3/pay");
        QTest::newRow("usdt stays current in legacy mode") << "usdt" << "1" << QByteArray("POST") << QByteArray("/api/v3/pay");
        QTest::newRow("appstore receipt") << "appstore" << "3" << QByteArray("POST") << QByteArray("/api/v3/pay/iap");
        QTest::newRow("googleplay receipt, legacy") << "googleplay" << "1" << QByteArray("POST") << QByteArray("/api/app/pay");
    }

    void paysByMethod()
    {
        QFETCH(QString, method);
        QFETCH(QString, apiVersion);
        QFETCH(QByteArray, httpMethod);
        QFETCH(QByteArray, path);
        useApiMode(m_clientRig.hosts, apiVersion);
        serve("{\"status\":\"ok\",\"oid\":\"o-55\",\"payurl\":\"https://pay.example/o-55\"}");
        auto owned = newModel();
        StoreModel &model = *owned;
        // The parameters carry no token. The one checked below is that of the account's user,
        // which the model adds along with the method.
        const auto result = runTaskFor(model.pay(method, QJsonObject{{"pid", "12"}, {"currency", "rmb"}}));
        QVERIFY(result && result->ok);
        QVERIFY(!result->error);
        QCOMPARE(result->data.value("oid").toString(), QStringLiteral("o-55"));
        QCOMPARE(m_server.requestCount(), 1);
        const RecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.method, httpMethod);
        QCOMPARE(request.path(), path);
        QCOMPARE(request.field("token"), QStringLiteral("tok-7"));
        QCOMPARE(request.field("method"), method);
        QCOMPARE(request.field("pid"), QStringLiteral("12"));
        QVERIFY(!model.isPaying());
    }

    // A second payment while one runs is skipped, not queued, so a double tap can't order twice.
    void paysOneAtATime()
    {
        auto owned = newModel();
        StoreModel &model = *owned;
        QSignalSpy paying(&model, &StoreModel::isPayingChanged);
        // The payment is under way but not awaited. It gets the empty plans answer from init(),
        // whose "ok" status is enough for success.
        auto first = model.pay(QStringLiteral("alipay"), {});
        QVERIFY(model.isPaying());
        const auto second = runTaskFor(model.pay(QStringLiteral("alipay"), {}));
        QVERIFY(second && second->skipped);
        const auto done = runTaskFor(std::move(first));
        QVERIFY(done && done->ok);
        QCOMPARE(m_server.requestCount(), 1);
        QVERIFY(!model.isPaying());
        // One signal for the start and one for the end of the first payment. The skipped one did
        // not touch the flag.
        QCOMPARE(paying.count(), 2);

        // Without a page to answer nothing is sent, and the next payment is free to go.
        m_mounted = false;
        QVERIFY(runTaskFor(model.pay(QStringLiteral("alipay"), {}))->skipped);
        QVERIFY(!model.isPaying());
        QCOMPARE(m_server.requestCount(), 1);
    }

    // Only a refusal about the token or the user, met while signed in, logs the device out, and
    // its raw text is passed on. The last row shows another refusal being turned into a translated
    // text.
    void payFailures_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("callbackMessage");  // the message reported with the result
        QTest::addColumn<int>("deviceLogouts");

        QTest::newRow("dead token of a signed-in user") << "invalid token" << true << "invalid token" << 1;
        QTest::newRow("unknown user of a signed-in user") << "invalid user" << true << "invalid user" << 1;
        QTest::newRow("dead token without an account") << "invalid token" << false << "invalid token" << 0;
        QTest::newRow("other refusal") << "system busy" << true << m_clientRig.texts.translate(QStringLiteral("payment_gateway_busy")) << 0;
    }

    void payFailures()
    {
        QFETCH(QString, reason);
        QFETCH(bool, signedIn);
        QFETCH(QString, callbackMessage);
        QFETCH(int, deviceLogouts);
        // The legacy payment passes the backend's reason on unchanged.
        useApiMode(m_clientRig.hosts, QStringLiteral("1"));
        m_signedIn = signedIn;
        serve(QJsonDocument(QJsonObject{{"status", "fail"}, {"reason", reason}}).toJson(QJsonDocument::Compact));
        auto owned = newModel();
        StoreModel &model = *owned;
        QSignalSpy changed(&model, &StoreModel::changed);
        const auto result = runTaskFor(model.pay(QStringLiteral("alipay"), {}));
        QVERIFY(result && !result->ok);
        QCOMPARE(result->signedOut, deviceLogouts > 0);
        QCOMPARE(result->message, callbackMessage);
        // The log-out may finish after the payment has returned its result, so the count is waited
        // for and not read just once.
        QTRY_COMPARE(m_deviceLogouts, deviceLogouts);
        QCOMPARE(changed.count(), 0);  // payments never notify
        QVERIFY(!model.isPaying());
    }

    // A sign-out needs three things at once: a dead token or user, an account that is signed in
    // and a page on screen. If one is missing, the error is only reported with its own text.
    void errorHandlerRules_data()
    {
        QTest::addColumn<QString>("message");  // empty: an error without a message
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<QString>("reported");  // the message the result carries
        QTest::addColumn<int>("deviceLogouts");

        const QString unexpected = m_clientRig.texts.translate(QStringLiteral("unexpected_error"));
        QTest::newRow("dead token signs out") << "invalid token" << true << true << "invalid token" << 1;
        QTest::newRow("dead token without a page is only reported") << "invalid token" << true << false << "invalid token" << 0;
        QTest::newRow("dead token of a guest reaches the caller") << "invalid user" << false << true << "invalid user" << 0;
        QTest::newRow("other failure without a page still reaches the caller") << "no route" << true << false << "no route" << 0;
        QTest::newRow("no message") << "" << true << true << unexpected << 0;
    }

    void errorHandlerRules()
    {
        QFETCH(QString, message);
        QFETCH(bool, signedIn);
        QFETCH(bool, mounted);
        QFETCH(QString, reported);
        QFETCH(int, deviceLogouts);
        m_signedIn = signedIn;
        m_mounted = mounted;
        auto owned = newModel();
        StoreModel &model = *owned;
        QSignalSpy changed(&model, &StoreModel::changed);
        // The row's empty text stands for an error made without a message, which must come back as
        // the general text for unexpected errors.
        const auto error = std::make_exception_ptr(message.isEmpty() ? MessageError() : MessageError(message));
        // The handler is called directly, without a request, so these rules hold for any store
        // call that passes its error here.
        const StoreResult result = model.handleStoreError(error);
        QVERIFY(!result.ok);
        QCOMPARE(result.signedOut, deviceLogouts > 0);
        QCOMPARE(result.message, reported);
        QCOMPARE(userErrorMessage(result.error), reported);
        QCOMPARE(changed.count(), 0);
        QTRY_COMPARE(m_deviceLogouts, deviceLogouts);
    }

    // Covers an accepted and a refused coupon with one model. The parameters go out as a JSON
    // body, which keeps the coupons an array, and the token is added to them.
    void validatesCoupons()
    {
        serve(R"({"status":"ok","discount":300})");
        auto owned = newModel();
        StoreModel &model = *owned;
        const QJsonObject params{{"pid", "12"}, {"currency", "rmb"}, {"link", 2}, {"coupons", QJsonArray{"SPRING"}}};
        const auto valid = runTaskFor(model.validateCoupons(params));
        QVERIFY(valid && valid->ok);
        QCOMPARE(valid->data.value("discount").toInt(), 300);
        const RecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.path(), QByteArray("/api/v3/coupons/validate"));
        QCOMPARE(request.jsonBody().value("token").toString(), QStringLiteral("tok-7"));
        QCOMPARE(request.jsonBody().value("coupons").toArray(), QJsonArray{"SPRING"});

        serve(R"({"status":"fail","reason":"invalid coupon"})");
        QSignalSpy changed(&model, &StoreModel::changed);
        const auto refused = runTaskFor(model.validateCoupons(params));
        QVERIFY(refused && !refused->ok);
        // The backend's "invalid coupon" is not shown as it is; the caller gets the translated
        // text for it.
        QCOMPARE(refused->message, m_clientRig.texts.translate(QStringLiteral("invalid_coupon_code")));
        QCOMPARE(changed.count(), 0);
    }

    // Credit changes the user's data, so a successful redemption refreshes the user before it
    // ends. The result still holds the redemption's own answer, here the amount of 500.
    void redeemsStoreCreditThenRefreshesTheUser()
    {
        serve(R"({"status":"ok","amount":500})");
        auto owned = newModel();
        StoreModel &model = *owned;
        const auto result = runTaskFor(model.redeemStoreCredit(QStringLiteral("CARD-1")));
        QVERIFY(result && result->ok);
        QCOMPARE(m_account.refreshes, 1);
        QCOMPARE(result->data.value("amount").toInt(), 500);
        const RecordedRequest request = m_server.lastRequest();
        QCOMPARE(request.path(), QByteArray("/api/v3/store_credit/redeem"));
        QCOMPARE(request.field("cardno"), QStringLiteral("CARD-1"));
        QCOMPARE(request.field("token"), QStringLiteral("tok-7"));
    }

    // The redemption itself succeeds in each row and only the refresh differs. A dropped refresh
    // is reported as signed out, just like one that ended the session, and both come without a
    // message.
    void aRedemptionEndsWithItsUserRefresh_data()
    {
        QTest::addColumn<QString>("refresh");  // "failed", "signed out" or "dropped"
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<QString>("message");
        QTest::newRow("refresh failed") << "failed" << false << "no route";
        QTest::newRow("refresh ended the session") << "signed out" << true << "";
        QTest::newRow("signed out meanwhile") << "dropped" << true << "";
    }

    void aRedemptionEndsWithItsUserRefresh()
    {
        QFETCH(QString, refresh);
        QFETCH(bool, signedOut);
        QFETCH(QString, message);
        UserResult answer;
        if (refresh == "failed") {
            answer.error = std::make_exception_ptr(MessageError(QStringLiteral("no route")));
            answer.message = QStringLiteral("no route");
        } else if (refresh == "signed out") {
            // The error has a text but the message is left empty, and the result below has an
            // empty message too: it follows the message field, not the error.
            answer.error = std::make_exception_ptr(MessageError(QStringLiteral("invalid token")));
            answer.signedOut = true;
        } else {
            answer.skipped = true;
        }
        m_account.refreshAnswer = answer;
        serve(R"({"status":"ok","amount":500})");
        auto owned = newModel();
        const auto result = runTaskFor(owned->redeemStoreCredit(QStringLiteral("CARD-1")));
        QVERIFY(result && !result->ok);
        QCOMPARE(result->signedOut, signedOut);
        QCOMPARE(result->message, message);
        // The credit has been redeemed by now, so its answer is kept even though the result as a
        // whole is not ok.
        QCOMPARE(result->data.value("amount").toInt(), 500);
    }

    // Two ways to fail, each with its own text: the backend does not know the code, or there is no
    // code at all. Neither refreshes the user, because no credit was added.
    void aRefusedStoreCreditCodeReachesTheCaller()
    {
        serve(R"({"status":"fail","reason":"not found"})");
        auto owned = newModel();
        StoreModel &model = *owned;
        QSignalSpy changed(&model, &StoreModel::changed);
        QStringList messages;
        messages << runTaskFor(model.redeemStoreCredit(QStringLiteral("CARD-X")))->message;
        // An empty code fails before anything is sent.
        messages << runTaskFor(model.redeemStoreCredit(QString()))->message;
        QCOMPARE(messages, (QStringList{m_clientRig.texts.translate(QStringLiteral("redemption_code_invalid")),
                                        m_clientRig.texts.translate(QStringLiteral("redemption_code_required"))}));
        // Only the unknown code reached the server; the empty one was stopped in the model.
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_account.refreshes, 0);
    }

    // Through the production models: the popup first, the sign-out (and the store's reset) when
    // it closes; the accesses failing with the same refusal meanwhile add no second popup.
    void aDeadTokenSignsOutOnceAfterOneDeviceLoggedOutPopup()
    {
        AppServices models;
        // These services have their own host state, separate from the rig's, so the local server
        // is set here again, before they are registered.
        models.hosts().setChosenHost(m_server.baseUrl(), true);
        models.hosts().setCandidateHosts({m_server.baseUrl()});
        QVERIFY(runTask(models.registerServices()));
        DialogHost &dialogs = models.dialogs();
        // Failures are shown on a page.
        models.router().go(QStringLiteral("/"));
        UserModel &users = models.user();
        // The user model finishes its own loading before a user is put in, so that the two do not
        // overlap.
        QVERIFY(runTaskFor(users.waitLoaded()));
        User user;
        user.token = QStringLiteral("tok-7");
        user.uid = QStringLiteral("1001");
        user.name = QStringLiteral("demo");
        user.data = QJsonObject{{"status", "ok"}};
        users.setUser(user);
        StoreModel &model = models.store();

        // Gives the store a plan to hold, so that the empty list at the end proves the reset and
        // is not just the starting state.
        serve(plansAnswer({planEntry("r1", "regular", "alipay", 1, 1000)}));
        QVERIFY(runTaskFor(model.loadPlans(QStringLiteral("buy"), user.token))->ok);
        useApiMode(models.hosts(), QStringLiteral("1"));
        serve(R"({"status":"fail","reason":"invalid token"})");
        const auto result = runTaskFor(model.pay(QStringLiteral("alipay"), {}));
        QVERIFY(result && result->signedOut);
        QCOMPARE(m_server.lastRequest().field("token"), QStringLiteral("tok-7"));

        QTRY_COMPARE(dialogs.count(), 1);
        const QVariantMap shown = dialogs.dialogs().first().toMap().value("options").toMap();
        QCOMPARE(shown.value("title").toString(), models.locale().translate(QStringLiteral("device_logged_out_title")));
        // The access request goes out in the current mode. The refusal set above is still being
        // served, so it fails for the same reason as the payment.
        useApiMode(models.hosts(), QStringLiteral("3"));
        QVERIFY(runTask(models.access().refreshAccesses(user.token)));
        // One request each for the plans, the payment and the accesses.
        QCOMPARE(m_server.requestCount(), 3);
        // The user stays signed in for as long as the popup is open; the second refusal neither
        // hurries the sign-out nor adds a dialog.
        QVERIFY(users.isAccountValid());
        QCOMPARE(dialogs.count(), 1);

        // The spy is placed before the popup closes, since the sign-out begins with that and its
        // notice would otherwise be missed.
        QSignalSpy userChanges(&users, &UserModel::changed);
        dialogs.dismiss(dialogs.topHandle());
        // Closing the popup only starts the sign-out, so its end is waited for. The store must be
        // empty as soon as the user is gone.
        QTRY_VERIFY(!users.hasUser());
        QVERIFY(model.regularPlans().isEmpty());
        // The sign-out ends with its change notice: what it shows is up by then.
        QTRY_VERIFY(!userChanges.isEmpty());
        QCOMPARE(dialogs.count(), 0);
    }
};

VX_TEST_MAIN(TestStoreModel)
#include "tst_store_model.moc"
