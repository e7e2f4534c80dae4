// App Store purchases in the whole client, signed in against the backend stand-in: the store's
// updates come from a scripted purchase service, their receipts go to the stand-in's receipt
// endpoint, and the client finishes, keeps or gives up each transaction by the answer.
#include "support/purchase_fakes.h"
#include "support/signed_in_client.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "app/app_services.h"
#include "core/locale_model.h"
#include "platform/secure_store.h"
#include "store/pending_transactions.h"
#include "store/purchase_updates.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"

#include <QJsonObject>
#include <QQuickItem>

using namespace vx;
using vx::test::ScriptedPurchaseService;
using vx::test::SignedInClient;
using vx::test::scriptedPurchase;

namespace {

constexpr int kTimeoutMs = 30000;

} // namespace

class TestAppStoreFlow : public QObject
{
    Q_OBJECT

    SignedInClient m_client;
    std::shared_ptr<ScriptedPurchaseService> m_store = std::make_shared<ScriptedPurchaseService>();

    AppRouter &router() { return m_client.services().router(); }
    DialogHost &dialogs() { return m_client.services().dialogs(); }

    QList<QJsonObject> receipts() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &entry : const_cast<SignedInClient &>(m_client).standin().logEntries())
            if (entry.value("path").toString() == QLatin1String("/api/v3/pay/iap"))
                found << entry.value("body").toObject();
        return found;
    }

    QJsonObject storedRecords()
    {
        const auto records = vx::test::runTaskFor(m_client.services().pendingPurchases().records());
        return records.value_or(QJsonObject());
    }

    // The title of the popup on top, once one is open.
    QString topPopupTitle()
    {
        if (!QTest::qWaitFor([this] { return dialogs().count() > 0; }, kTimeoutMs))
            return {};
        return dialogs().dialogs().last().toMap().value("options").toMap().value("title").toString();
    }

    QString receiptText(const QString &key)
    {
        TrOptions options;
        options.params.insert(QStringLiteral("store"), QStringLiteral("App Store"));
        return m_client.services().locale().translate(key, options);
    }

    void closePopups()
    {
        while (dialogs().count() > 0)
            dialogs().closeTop();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        m_client.purchases = m_store;
        const QString error = m_client.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(m_client.services().purchaseUpdates().listening());
    }

    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QVERIFY(m_client.standin().setReceiptAnswer(QStringLiteral("ok")));
        m_store->completed.clear();
    }

    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_client.standin().verifyNothingUnexpected(); }

    // A purchase the backend verifies is finished at the store and ends on the result page.
    void verifiedPurchaseShowsTheResult()
    {
        const int before = int(receipts().size());
        m_store->deliver({scriptedPurchase("com.velmorix.month", "e2e-1", IapPurchaseStatus::Purchased)});
        QTRY_COMPARE_WITH_TIMEOUT(router().stack().last().page.name, routeName(RouteId::PaymentStatus), kTimeoutMs);
        QCOMPARE(router().stack().last().page.arguments.value("status").toString(), QStringLiteral("success"));
        QCOMPARE(receipts().size(), before + 1);
        const QJsonObject sent = receipts().last();
        QCOMPARE(sent.value("method").toString(), QStringLiteral("appstore"));
        QCOMPARE(sent.value("pid").toString(), QStringLiteral("com.velmorix.month"));
        QCOMPARE(sent.value("verificationData").toString(), QStringLiteral("receipt-com.velmorix.monthe2e-1"));
        QCOMPARE(m_store->completed.size(), 1);
        QVERIFY(m_store->unfinished().isEmpty());
        QVERIFY(storedRecords().isEmpty());
        QCOMPARE(m_client.services().purchaseUpdates().inFlightCount(), 0);
        router().go(RouteId::Home);
        QTRY_COMPARE(router().stack().size(), 1);
    }

    // Refused receipts keep the transaction open with its record; delivered again once the
    // backend verifies, it is finished. An "ok" for another product verifies nothing.
    void refusedReceiptStaysOpenUntilVerified_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("title");
        QTest::newRow("retryable") << "error" << "receipt_verification_error_retryable"
                                   << "receipt_verification_error_retryable_title";
        QTest::newRow("other product") << "ok" << "com.velmorix.year" << "receipt_verification_error_retryable_title";
    }
    void refusedReceiptStaysOpenUntilVerified()
    {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QString, title);
        const QString purchaseId = QStringLiteral("e2e-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        const QString key = QStringLiteral("com.velmorix.month") + purchaseId;
        QVERIFY(m_client.standin().setReceiptAnswer(kind, value));
        m_store->deliver({scriptedPurchase("com.velmorix.month", purchaseId, IapPurchaseStatus::Purchased)});
        QCOMPARE(topPopupTitle(), receiptText(title));
        QVERIFY(m_store->completed.isEmpty());
        QCOMPARE(m_store->unfinished().size(), 1);
        QCOMPARE(storedRecords().value(key).toObject().value("attempt").toInt(), 1);
        QCOMPARE(m_client.services().purchaseUpdates().inFlightCount(), 1);
        closePopups();

        QVERIFY(m_client.standin().setReceiptAnswer(QStringLiteral("ok")));
        m_store->redeliverUnfinished();
        QTRY_COMPARE_WITH_TIMEOUT(m_store->completed.size(), 1, kTimeoutMs);
        QTRY_COMPARE(router().stack().last().page.name, routeName(RouteId::PaymentStatus));
        QVERIFY(!storedRecords().contains(key));
        QCOMPARE(m_client.services().purchaseUpdates().inFlightCount(), 0);
        router().go(RouteId::Home);
        QTRY_COMPARE(router().stack().size(), 1);
    }

    // The store page offers the in-app purchase view when the service is there; a plan without
    // a store product goes on to the page's own checkout.
    void storePageShowsTheInAppView()
    {
        router().push(RouteId::Store, QVariant(QVariantMap{{"showIAP", true}}));
        QTRY_COMPARE(router().stack().last().page.name, routeName(RouteId::Store));
        QQuickItem *view = SignedInClient::waitForItem(QStringLiteral("iapStoreView"));
        QVERIFY(view);
        QVERIFY(!SignedInClient::findItem(QStringLiteral("storeTabs")));
        QVERIFY(SignedInClient::press(QStringLiteral("planCard_2"), view));
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("checkoutBar")));
        QVERIFY(m_store->buys.isEmpty());
        router().pop();
    }
};

VX_TEST_MAIN(TestAppStoreFlow)
#include "tst_app_store_flow.moc"
