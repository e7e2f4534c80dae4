// The purchase updates of the platform's store: receipts sent to a loopback backend, store
// transactions finished once verified or given up, attempt records kept in the secure store.
#include "support/client_rig.h"
#include "support/model_fakes.h"
#include "support/purchase_fakes.h"
#include "support/recording_http_server.h"
#include "support/store_fakes.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "api/api_client.h"
#include "api/freshness_cache.h"
#include "core/build_settings.h"
#include "platform/secure_store.h"
#include "store/pending_transactions.h"
#include "store/purchase_updates.h"
#include "store/store_model.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <vector>

using namespace vx;
using namespace vx::test;

namespace {

// Plays the platform's store and the backend's receipt answer against a PurchaseUpdateHandler, to
// check when a transaction is finished, kept open or forgotten. A test scripts a purchase,
// delivers it through the fake store and waits for updatesHandled; where a receipt is sent, the
// answer set beforehand decides what follows. Outcomes are read from the store's completed list,
// the handler's in-flight count, the feedback shown and the records in the secure store. init()
// rebuilds the store, model, book and handler for each test, while makeHandler() called within a
// test stands for an app restart.
const QDateTime kNow(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);

// What the handler showed, in order: "progress", "close", "failure <title>: <message>", "success".
class RecordedFeedback final : public PurchaseFeedback
{
public:
    QStringList shown;
    void showPurchaseProgress() override { shown << QStringLiteral("progress"); }
    void closePurchaseProgress() override { shown << QStringLiteral("close"); }
    void showPurchaseFailure(const QString &title, const QString &message) override
    {
        shown << QStringLiteral("failure %1: %2").arg(title, message);
    }
    void openPaymentSuccess() override { shown << QStringLiteral("success"); }
};

QByteArray jsonText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class TestPurchaseUpdates : public QObject
{
    Q_OBJECT

private:
    RecordingHttpServer m_server;
    ClientRig m_rig{QStringLiteral("dev-iap")};
    std::unique_ptr<ApiClient> m_api;
    FakePages m_pages;
    FakeAccount m_account;
    RecordedFeedback m_feedback;
    RecordedEvents m_events;
    std::unique_ptr<ScriptedPurchaseService> m_store;
    std::unique_ptr<StoreModel> m_model;
    std::unique_ptr<PendingTransactionBook> m_book;
    // Built from the store, model and book above, so it is declared after them and destroyed
    // before them.
    std::unique_ptr<PurchaseUpdateHandler> m_handler;
    // The backend's receipt answer: a status and body.
    int m_receiptStatus = 200;
    QByteArray m_receiptBody;

    // Replaces only the book and the handler. The store, model and secure store stay, so
    // unfinished transactions and written records carry over, which is how a test imitates a
    // restart. The old handler goes first because it was built on the book about to be replaced,
    // and the new one is told to listen only once it is complete.
    void makeHandler()
    {
        m_handler.reset();
        m_book = std::make_unique<PendingTransactionBook>(m_rig.secure, [] { return kNow; });
        m_handler = std::make_unique<PurchaseUpdateHandler>(*m_store, *m_model, *m_book, m_account, m_feedback, m_events,
                                                            m_rig.texts);
        m_handler->listen();
    }

    // Delivers one list and waits until the handler is through it.
    void deliver(const QList<IapPurchase> &purchases)
    {
        // The spy is set up before the delivery, so a signal sent during the store's deliver() is
        // not missed. Waiting for it lets a test check receipts, records and feedback as soon as
        // this helper returns.
        QSignalSpy handled(m_handler.get(), &PurchaseUpdateHandler::updatesHandled);
        m_store->deliver(purchases);
        QTRY_VERIFY_WITH_TIMEOUT(handled.count() > 0, 10000);
    }

    void redeliver()
    {
        QSignalSpy handled(m_handler.get(), &PurchaseUpdateHandler::updatesHandled);
        m_store->redeliverUnfinished();
        QTRY_VERIFY_WITH_TIMEOUT(handled.count() > 0, 10000);
    }

    // Reads the secure store directly and not through the book, so tests see what was written and
    // not what the book holds in memory. A missing value becomes an empty object here, so an empty
    // result does not tell a removed value from an empty one.
    QJsonObject stored()
    {
        return QCoro::waitFor(m_rig.secure.readJsonValue(secure::pendingTransactions)).toObject();
    }

    int receiptRequests() const
    {
        int count = 0;
        for (const RecordedRequest &request : m_server.requests())
            count += request.path() == QByteArray("/api/v3/pay/iap") ? 1 : 0;
        return count;
    }

    // Looks the text up in the same translations the handler is given, so most expectations do not
    // depend on the wording. The store name is passed for messages that mention it.
    QString text(const QString &key) const
    {
        TrOptions options;
        options.params.insert(QStringLiteral("store"), QStringLiteral("App Store"));
        return m_rig.texts.translate(key, options);
    }

    // Sets both parts together, so a 400 from one test does not linger: leaving out the status
    // puts it back to 200, which init() relies on.
    void answerReceipts(const QJsonObject &body, int status = 200)
    {
        m_receiptBody = jsonText(body);
        m_receiptStatus = status;
    }

private Q_SLOTS:
    void initTestCase()
    {
        BuildSettings::overrideValue(QStringLiteral("api_sign_salt"), QStringLiteral("ffeeddccbbaa99887766554433221100ffeeddcc"));
        QVERIFY(m_server.start());
        // Reads the body and status when it answers, so a test changes the next answer through
        // answerReceipts() without touching the server. Every path gets the same answer, which is
        // why receiptRequests() has to count by path.
        m_server.setHandler([this](const RecordedRequest &) { return HttpReply::json(m_receiptBody, m_receiptStatus); });
        m_api = std::make_unique<ApiClient>(m_rig.device, m_rig.tunnel, m_rig.countries, m_rig.preferences,
                                            m_rig.analyticsService(), m_rig.sharedHosts, m_rig.sharedConfig, m_rig.sharedTexts,
                                            m_rig.extraCaCertificates, m_rig.clock, m_rig.timers, m_rig.secure, m_rig.sharedTelemetry);
    }

    void init()
    {
        m_rig.hosts.freshness().clear();
        m_rig.texts.setLanguage(QStringLiteral("en"));
        m_rig.hosts.setChosenHost(m_server.baseUrl(), true);
        m_rig.hosts.setCandidateHosts({m_server.baseUrl()});
        m_rig.hosts.setApiVersion(QStringLiteral("3"));
        m_rig.hosts.setApiMode(QStringLiteral("3"));
        m_server.clear();
        answerReceipts({{"status", "ok"}, {"pid", "com.velmorix.month"}});
        m_account = FakeAccount();
        m_account.user = User();
        m_account.user->token = QStringLiteral("tok-iap");
        m_account.pages = &m_pages;
        m_feedback.shown.clear();
        m_events.events.clear();
        // The records are removed before makeHandler() builds the new book, which would otherwise
        // count on from an earlier test's attempts.
        QCoro::waitFor(m_rig.secure.removeValue(secure::pendingTransactions));
        m_handler.reset();
        m_store = std::make_unique<ScriptedPurchaseService>();
        m_model = std::make_unique<StoreModel>(*m_api, *m_store, m_account, m_pages, m_account, m_rig.texts);
        makeHandler();
    }

    // A bought plan: its receipt goes to the backend, an "ok" for the same product finishes the
    // transaction, forgets its record, opens the result page and refreshes the user.
    void verifiedPurchaseFinishesTheTransaction()
    {
        deliver({scriptedPurchase("com.velmorix.month", "t1", IapPurchaseStatus::Purchased)});
        QCOMPARE(receiptRequests(), 1);
        const QJsonObject sent = m_server.lastRequest().jsonBody();
        QCOMPARE(sent.value("method").toString(), QStringLiteral("appstore"));
        QCOMPARE(sent.value("pid").toString(), QStringLiteral("com.velmorix.month"));
        // The scripted receipt is "receipt-" followed by the product and the transaction id, here
        // com.velmorix.month and t1. The record key joins the same two without a prefix, giving
        // com.velmorix.montht1.
        QCOMPARE(sent.value("verificationData").toString(), QStringLiteral("receipt-com.velmorix.montht1"));
        QCOMPARE(sent.value("token").toString(), QStringLiteral("tok-iap"));
        QCOMPARE(m_store->completed.size(), 1);
        QCOMPARE(m_store->completed.first().purchaseId, QStringLiteral("t1"));
        QCOMPARE(m_feedback.shown, QStringList{"success"});
        QCOMPARE(m_events.names(), QStringList{"payment_success"});
        QCOMPARE(m_account.refreshes, 1);
        QCOMPARE(m_handler->inFlightCount(), 0);
        QVERIFY(stored().isEmpty());
    }

    // Only an "ok" for the product bought verifies it; anything else leaves the transaction
    // open, its record kept, for the store to deliver again.
    void unverifiedAnswersLeaveTheTransactionOpen_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("ok for another product") << QByteArray(R"({"status":"ok","pid":"com.velmorix.year"})");
        QTest::newRow("ok without a product") << QByteArray(R"({"status":"ok"})");
        QTest::newRow("pending status") << QByteArray(R"({"status":"pending","pid":"com.velmorix.month"})");
    }
    void unverifiedAnswersLeaveTheTransactionOpen()
    {
        QFETCH(QByteArray, answer);
        m_receiptBody = answer;
        // Four rounds go one past the three at which a refusal gives up, to show that these
        // answers do not end the same way. The record counts 1, 2, 3, 4, while nothing is
        // completed and the in-flight count stays at 1 instead of rising with each delivery.
        for (int round = 1; round <= 4; ++round) {
            if (round == 1)
                deliver({scriptedPurchase("com.velmorix.month", "t1", IapPurchaseStatus::Purchased)});
            else
                redeliver();
            QCOMPARE(receiptRequests(), round);
            QVERIFY(m_store->completed.isEmpty());
            QCOMPARE(m_handler->inFlightCount(), 1);
            QCOMPARE(stored().value("com.velmorix.montht1").toObject().value("attempt").toInt(), round);
        }
        QCOMPARE(m_feedback.shown.last(),
                 QStringLiteral("failure %1: %2")
                     .arg(text("receipt_verification_error_retryable_title"), text("receipt_verification_error_retryable_msg")));
        QVERIFY(!m_feedback.shown.contains("success"));
        QVERIFY(m_events.events.isEmpty());
    }

    // A refused receipt is retried on each delivery until its third counted update, then the
    // transaction is finished and forgotten; a non-retryable answer finishes it at once.
    void refusedReceiptsGiveUpAfterThreeAttempts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("asError");
        // The round in which the transaction must be finished. With 3, rounds 1 and 2 leave it
        // open with its record kept, and round 3 completes it and removes the record. With 1, the
        // loop runs once and the first answer already ends it.
        QTest::addColumn<int>("finishedAt");
        QTest::addColumn<QString>("lastShown");
        QTest::newRow("retryable error") << "receipt_verification_error_retryable" << true << 3
                                         << "non_retryable";
        QTest::newRow("retryable refusal") << "receipt_verification_error_retryable" << false << 3
                                           << "non_retryable";
        QTest::newRow("non-retryable") << "receipt_verification_error_non_retryable" << true << 1 << "non_retryable";
        QTest::newRow("other message") << "receipt expired" << true << 3 << "other";
    }
    void refusedReceiptsGiveUpAfterThreeAttempts()
    {
        QFETCH(QString, message);
        QFETCH(bool, asError);
        QFETCH(int, finishedAt);
        QFETCH(QString, lastShown);
        // A refusal comes in two shapes: HTTP 400 with a message, or 200 with status "fail" and a
        // reason. The retryable rows use one each and expect the same rounds and the same texts.
        if (asError)
            answerReceipts({{"message", message}}, 400);
        else
            answerReceipts({{"status", "fail"}, {"reason", message}});
        const QString retryableShown = QStringLiteral("failure %1: %2")
                                           .arg(text("receipt_verification_error_retryable_title"),
                                                text("receipt_verification_error_retryable_msg"));
        for (int round = 1; round <= finishedAt; ++round) {
            if (round == 1)
                deliver({scriptedPurchase("com.velmorix.month", "t1", IapPurchaseStatus::Purchased)});
            else
                redeliver();
            const bool finished = round == finishedAt;
            QCOMPARE(m_store->completed.size(), finished ? 1 : 0);
            QCOMPARE(m_handler->inFlightCount(), finished ? 0 : 1);
            QCOMPARE(stored().contains("com.velmorix.montht1"), !finished);
            if (!finished && message == QLatin1String("receipt_verification_error_retryable"))
                QCOMPARE(m_feedback.shown.last(), retryableShown);
            if (!finished && message == QLatin1String("receipt expired"))
                QCOMPARE(m_feedback.shown.last(), QStringLiteral("failure %1: receipt expired").arg(text("checkout_failed")));
        }
        QVERIFY(m_store->unfinished().isEmpty());
        // The last text differs from the earlier rounds. A retryable message that has run out of
        // attempts is shown as non-retryable, while another backend message is kept, with the
        // non-retryable text added after " -- ".
        if (lastShown == QLatin1String("non_retryable"))
            QCOMPARE(m_feedback.shown.last(), QStringLiteral("failure %1: %2")
                                                  .arg(text("receipt_verification_error_non_retryable_title"),
                                                       text("receipt_verification_error_non_retryable_msg")));
        else
            QCOMPARE(m_feedback.shown.last(), QStringLiteral("failure %1: receipt expired -- %2")
                                                  .arg(text("checkout_failed"), text("receipt_verification_error_non_retryable_msg")));
    }

    // A pending purchase opens one progress popup; its purchase update closes it once verified.
    void pendingThenPurchasedShowsOneProgressPopup()
    {
        deliver({scriptedPurchase("com.velmorix.month", "t1", IapPurchaseStatus::Pending, false)});
        deliver({scriptedPurchase("com.velmorix.month", "t1", IapPurchaseStatus::Pending, false)});
        QCOMPARE(m_feedback.shown, QStringList{"progress"});
        QVERIFY(m_handler->progressShown());
        deliver({scriptedPurchase("com.velmorix.month", "t1", IapPurchaseStatus::Purchased)});
        QCOMPARE(m_feedback.shown, (QStringList{"progress", "close", "success"}));
        QVERIFY(!m_handler->progressShown());
    }

    // Store errors and cancellations finish the transaction without a receipt; only an error
    // says so.
    void failedAndCanceledPurchasesAreFinished_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("error") << int(IapPurchaseStatus::Error)
                               << QStringList{"progress", "close", "failure Purchase failed: The store declined the payment"};
        QTest::newRow("canceled") << int(IapPurchaseStatus::Canceled) << QStringList{"progress", "close"};
    }
    void failedAndCanceledPurchasesAreFinished()
    {
        QFETCH(int, status);
        QFETCH(QStringList, shown);
        // The popup is opened first so that the test can see it closed; this gives the "progress"
        // at the head of both expected lists.
        m_handler->showProgress();
        deliver({scriptedPurchase("com.velmorix.month", "t1", IapPurchaseStatus(status))});
        QCOMPARE(receiptRequests(), 0);
        // An unfinished transaction would be delivered again, so a failed or canceled one is
        // completed even though the backend never saw a receipt for it.
        QCOMPARE(m_store->completed.size(), 1);
        QCOMPARE(m_handler->inFlightCount(), 0);
        QVERIFY(stored().isEmpty());
        QCOMPARE(m_feedback.shown, shown);
    }

    // A restored purchase the store no longer waits for sends no receipt and records nothing.
    void finishedRestoreSendsNoReceipt()
    {
        // The false marks a purchase the store is not waiting to have finished, so there is
        // nothing to complete and nothing to count as in flight.
        deliver({scriptedPurchase("com.velmorix.month", "t1", IapPurchaseStatus::Restored, false)});
        QCOMPARE(receiptRequests(), 0);
        QVERIFY(m_store->completed.isEmpty());
        QVERIFY(stored().isEmpty());
        QCOMPARE(m_handler->inFlightCount(), 0);
    }

    // Two lists delivered back to back, the second while the first waits for the backend:
    // each open transaction is counted once, and the count ends at what is still open.
    void overlappingListsKeepTheInFlightCount()
    {
        answerReceipts({{"status", "ok"}, {"pid", "com.velmorix.year"}});
        QSignalSpy handled(m_handler.get(), &PurchaseUpdateHandler::updatesHandled);
        // The deliver() helper would wait until the first list is through, so the store is called
        // directly to make the two lists overlap.
        m_store->deliver({scriptedPurchase("com.velmorix.month", "t1", IapPurchaseStatus::Purchased),
                          scriptedPurchase("com.velmorix.year", "t2", IapPurchaseStatus::Purchased)});
        m_store->deliver({scriptedPurchase("com.velmorix.month", "t1", IapPurchaseStatus::Purchased),
                          scriptedPurchase("com.velmorix.week", "t3", IapPurchaseStatus::Pending, false)});
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 2, 10000);
        // t1 is answered for another product: open. t2 is verified. t3 is pending at the store.
        QCOMPARE(m_handler->inFlightCount(), 1);
        QCOMPARE(m_store->completed.size(), 1);
        QCOMPARE(m_store->completed.first().purchaseId, QStringLiteral("t2"));
        QCOMPARE(stored().keys(), QStringList{"com.velmorix.montht1"});
    }

    // The records live in the secure store: a new run reads them before its first change, so
    // attempts count on and other transactions' records stay.
    void recordsSurviveARestart()
    {
        answerReceipts({{"message", "receipt_verification_error_retryable"}}, 400);
        deliver({scriptedPurchase("com.velmorix.month", "t1", IapPurchaseStatus::Purchased)});
        QCOMPARE(stored().value("com.velmorix.montht1").toObject().value("attempt").toInt(), 1);
        // In UTC these milliseconds are 2026-05-01 09:00, the same moment as kNow.
        QCOMPARE(stored().value("com.velmorix.montht1").toObject().value("transactionDate").toInteger(),
                 qint64(1777626000000));

        // The next run: a new handler over the same secure store; another purchase comes first.
        makeHandler();
        // The other purchase comes first so that the new book's first write is not about t1. A
        // book that wrote before reading would store only t2 and lose t1's count. After the
        // redelivery both stand at 2: t1 had 1 from before the restart, t2 had 1 from after it.
        deliver({scriptedPurchase("com.velmorix.year", "t2", IapPurchaseStatus::Purchased)});
        QCOMPARE(stored().keys(), (QStringList{"com.velmorix.montht1", "com.velmorix.yeart2"}));
        redeliver();
        QCOMPARE(stored().value("com.velmorix.montht1").toObject().value("attempt").toInt(), 2);
        QCOMPARE(stored().value("com.velmorix.yeart2").toObject().value("attempt").toInt(), 2);
    }

    // Start-up pruning through the book drops old and undated records and keeps fresh ones,
    // also those recorded since the book read the store.
    void bookPrunesOldRecords()
    {
        // At 73 hours the first record is past the age limit, at one hour the second is within it,
        // and the third has no date to judge by and goes too.
        const QJsonObject records{
            {"old", QJsonObject{{"attempt", 1}, {"transactionDate", kNow.addSecs(-73 * 3600).toMSecsSinceEpoch()}}},
            {"fresh", QJsonObject{{"attempt", 2}, {"transactionDate", kNow.addSecs(-3600).toMSecsSinceEpoch()}}},
            {"undated", QJsonObject{{"attempt", 1}}}};
        QVERIFY(QCoro::waitFor(m_rig.secure.writeValue(secure::pendingTransactions, QString::fromUtf8(jsonText(records)))));
        makeHandler();
        // Given an empty date, the book takes the time from its own clock, checked below as kNow.
        // Without that the record would count as undated and be pruned.
        QCOMPARE(QCoro::waitFor(m_book->recordAttempt(QStringLiteral("new"), QString())), 1);
        QCoro::waitFor(m_book->prune());
        QCOMPARE(stored().keys(), (QStringList{"fresh", "new"}));
        QCOMPARE(stored().value("new").toObject().value("transactionDate").toInteger(), kNow.toMSecsSinceEpoch());
        QCoro::waitFor(m_book->remove(QStringLiteral("fresh")));
        QCoro::waitFor(m_book->remove(QStringLiteral("new")));
        // When the last record goes, the stored value itself is removed and not left as an empty
        // object. stored() would look empty either way, so the raw value is read here.
        QVERIFY(QCoro::waitFor(m_rig.secure.readJsonValue(secure::pendingTransactions)).isNull());
    }

    // Changes started together are all written: none writes over another.
    void concurrentChangesAreAllWritten()
    {
        // All five changes are started before any is waited for. They share one stored object, so
        // two that read it before either wrote would lose a key. Each returns 1 because each key
        // is new.
        std::vector<QCoro::Task<int>> tasks;
        for (int i = 0; i < 5; ++i)
            tasks.push_back(m_book->recordAttempt(QStringLiteral("k%1").arg(i), QString()));
        for (auto &task : tasks)
            QCOMPARE(QCoro::waitFor(std::move(task)), 1);
        QCOMPARE(stored().keys(), (QStringList{"k0", "k1", "k2", "k3", "k4"}));
    }

    // Signed out, the handler takes no updates; the store keeps them for later.
    void stoppedHandlerTakesNoUpdates()
    {
        m_handler->stop();
        // The deliver() helper would wait for updatesHandled, which is not expected from a stopped
        // handler, so the store is called directly and pending events are run once.
        m_store->deliver({scriptedPurchase("com.velmorix.month", "t1", IapPurchaseStatus::Purchased)});
        QCoreApplication::processEvents();
        QCOMPARE(receiptRequests(), 0);
        QCOMPARE(m_store->unfinished().size(), 1);
        m_handler->listen();
        // The purchase is still unfinished, so the store can deliver it again. The default answer
        // from init() verifies the month plan, and the transaction is completed.
        redeliver();
        QCOMPARE(m_store->completed.size(), 1);
    }
};

VX_TEST_MAIN(TestPurchaseUpdates)
#include "tst_purchase_updates.moc"
