// The in-app purchase view of the store page, without a window: what it shows before and after
// the purchase service answers, and how a card starts a purchase or hands its plan back.
#include "support/english_texts.h"
#include "support/purchase_fakes.h"
#include "support/store_fakes.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "core/remote_config.h"

#include "screens/store/iap_store_page_state.h"
#include "screens/shared/store_ports.h"
#include "store/purchase_updates.h"

using namespace vx;
using namespace vx::test;

namespace {

Plan plan(const QString &id, const QString &type, const QString &productId = {}, bool subscription = false)
{
    Plan p;
    p.id = id;
    p.pid = id;
    p.type = type;
    p.rawName = id;
    p.rmb = 3000;
    p.link = 1;
    if (!productId.isEmpty()) {
        IapPrice price;
        price.id = productId;
        price.title = id;
        price.priceText = QStringLiteral("$4.99");
        price.isSubscription = subscription;
        p.iapPrice = price;
    }
    return p;
}

void useConfig(RemoteConfig &target, const QJsonObject &config)
{
    target.apply(QJsonObject{{"config", config}}, QStringLiteral("en"));
}

} // namespace

class TestIapStorePage : public QObject
{
    Q_OBJECT

private:
    EnglishTexts m_texts;
    RemoteConfig m_config;
    FakeStoreCatalog m_catalog;
    FakeInAppShop m_shop;
    FakeGate m_gate;
    FakeStoreAccount m_account;
    FakeStoreNotices m_notices;
    QList<std::optional<Plan>> m_chosen;
    bool m_mounted = true;

    std::unique_ptr<IapStorePageState> makeView()
    {
        return std::make_unique<IapStorePageState>(
            IapStorePageState::Ports{m_catalog, m_shop, m_gate, m_account, m_notices, m_texts, m_config},
            [this](const std::optional<Plan> &p) { m_chosen << p; }, [this] { return m_mounted; });
    }

private Q_SLOTS:
    void init()
    {
        m_config = RemoteConfig();
        m_catalog.regular = {plan("r1", "regular", "com.velmorix.month"), plan("r2", "regular")};
        m_catalog.vip = {plan("v1", "vip", "com.velmorix.vip", true)};
        m_shop.available = true;
        m_shop.products = {scriptedProduct("com.velmorix.month"), scriptedProduct("com.velmorix.vip", "9.99", true)};
        m_shop.service.buys.clear();
        m_shop.service.refuseBuysWith.reset();
        m_gate = FakeGate();
        m_account.valid = true;
        m_notices.shown.clear();
        m_chosen.clear();
        m_mounted = true;
    }

    // Before the service answers the plans show unless the configuration says not to, or the
    // app is in review; then the view says what it waits for or that there is no store.
    void statusBeforeTheServiceAnswers_data()
    {
        QTest::addColumn<int>("availability");  // -1 not known, 0 no, 1 yes
        QTest::addColumn<QString>("showPlans");  // "no_iap_show_plan"; null: not configured
        QTest::addColumn<bool>("review");
        QTest::addColumn<QString>("statusKey");  // empty: the plans show
        QTest::newRow("unknown, default") << -1 << QString() << false << "";
        QTest::newRow("unknown, plans off") << -1 << "off" << false << "iap_store_connecting";
        QTest::newRow("unknown, review") << -1 << "on" << true << "iap_store_connecting";
        QTest::newRow("unavailable, plans off") << 0 << "off" << false << "iap_store_unavailable";
        QTest::newRow("unavailable, review") << 0 << QString() << true << "iap_store_unavailable";
        QTest::newRow("unavailable, default") << 0 << QString() << false << "";
        QTest::newRow("available, plans off, review") << 1 << "off" << true << "";
    }
    void statusBeforeTheServiceAnswers()
    {
        QFETCH(int, availability);
        QFETCH(QString, showPlans);
        QFETCH(bool, review);
        QFETCH(QString, statusKey);
        QJsonObject config;
        if (!showPlans.isNull())
            config.insert("no_iap_show_plan", showPlans);
        if (review)
            config.insert("app_review_switch", R"({"status":"on","macos":"all"})");
        useConfig(m_config, config);
        m_shop.available = availability < 0 ? std::nullopt : std::optional<bool>(availability == 1);
        auto view = makeView();
        QCOMPARE(view->statusText(), statusKey.isEmpty() ? QString() : m_texts.translate(statusKey));
        QCOMPARE(view->regularCards().size(), 2);
        QCOMPARE(view->vipCards().size(), 1);
        // A store product costs the store's price.
        QCOMPARE(view->regularCards().first().toMap().value("priceText").toString(), QStringLiteral("$4.99"));
    }

    // A plan with a store product is bought with the user's store name, a subscription as a
    // non-consumable; the store page is told no plan of its own is chosen.
    void buysAStoreProduct_data()
    {
        QTest::addColumn<QString>("planId");
        QTest::addColumn<QString>("productId");
        QTest::addColumn<bool>("consumable");
        QTest::newRow("one-off") << "r1" << "com.velmorix.month" << true;
        QTest::newRow("subscription") << "v1" << "com.velmorix.vip" << false;
    }
    void buysAStoreProduct()
    {
        QFETCH(QString, planId);
        QFETCH(QString, productId);
        QFETCH(bool, consumable);
        auto view = makeView();
        view->selectPlan(planId);
        QTRY_COMPARE(m_shop.service.buys.size(), 1);
        QCOMPARE(m_shop.service.buys.first().productId, productId);
        QCOMPARE(m_shop.service.buys.first().applicationUserName, QStringLiteral("md5-of-user"));
        QCOMPARE(m_shop.service.buys.first().consumable, consumable);
        QCOMPARE(m_chosen.size(), 1);
        QVERIFY(!m_chosen.first().has_value());
        QTRY_COMPARE(m_gate.progressOpened, 1);
        QTRY_VERIFY(!view->busy());
    }

    // A plan without a store product goes back to the store page; no store call is made.
    void handsOtherPlansBack()
    {
        auto view = makeView();
        view->selectPlan(QStringLiteral("r2"));
        QCOMPARE(m_chosen.size(), 1);
        QCOMPARE(m_chosen.first()->id, std::optional<QString>(QStringLiteral("r2")));
        QVERIFY(m_shop.service.buys.isEmpty());
    }

    // Nothing starts while an earlier purchase awaits completion (the user is told), while the
    // progress popup is open, or for a user who is not signed in (asked to sign in).
    void startsNothingWhenItMayNot_data()
    {
        QTest::addColumn<int>("inFlight");
        QTest::addColumn<bool>("progress");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("awaiting completion")
            << 1 << false << true
            << QStringList{QStringLiteral("failure iap_pending_complete_purchase_title: ")
                           + EnglishTexts().translate(QStringLiteral("iap_pending_complete_purchase_msg"))};
        QTest::newRow("progress open") << 0 << true << true << QStringList{};
        QTest::newRow("signed out") << 0 << false << false << QStringList{"account prompt"};
    }
    void startsNothingWhenItMayNot()
    {
        QFETCH(int, inFlight);
        QFETCH(bool, progress);
        QFETCH(bool, signedIn);
        QFETCH(QStringList, shown);
        m_gate.inFlight = inFlight;
        m_gate.progress = progress;
        m_account.valid = signedIn;
        auto view = makeView();
        QVERIFY(runTask(view->onIapPlanSelected(m_catalog.regular.first())));
        QVERIFY(m_shop.service.buys.isEmpty());
        QCOMPARE(m_notices.shown, shown);
        QCOMPARE(m_gate.progressOpened, 0);
    }

    // A second tap while the first buy request is being started does nothing.
    void secondTapWhileStartingDoesNothing()
    {
        m_shop.holdBuys = true;
        auto view = makeView();
        QCoro::Task<> first = view->buyIapProduct(m_catalog.regular.first());
        QVERIFY(view->busy());
        QVERIFY(runTask(view->buyIapProduct(m_catalog.regular.first())));
        m_shop.release.setObjectName(QStringLiteral("answer"));
        QVERIFY(runTask(std::move(first)));
        m_shop.holdBuys = false;
        QCOMPARE(m_shop.service.buys.size(), 1);
        QCOMPARE(m_gate.progressOpened, 1);
    }

    // The store's refusal is shown while the page is there; the view is free again either way.
    void storeRefusalIsShown_data()
    {
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("on screen") << true << QStringList{"failure iap_store_purchase_error: payment not allowed"};
        QTest::newRow("page gone") << false << QStringList{};
    }
    void storeRefusalIsShown()
    {
        QFETCH(bool, mounted);
        QFETCH(QStringList, shown);
        m_shop.service.refuseBuysWith = QStringLiteral("payment not allowed");
        m_mounted = mounted;
        auto view = makeView();
        QVERIFY(runTask(view->buyIapProduct(m_catalog.regular.first())));
        QCOMPARE(m_notices.shown, shown);
        QCOMPARE(m_gate.progressOpened, 0);
        QVERIFY(!view->busy());
    }
};

VX_TEST_MAIN(TestIapStorePage)
#include "tst_iap_store_page.moc"
