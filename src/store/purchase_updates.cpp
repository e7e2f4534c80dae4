/*
 * Takes each purchase the store reports through to its end. listen() connects the store's signal,
 * and every list runs as its own coroutine: handlePurchase records the attempt and sorts by
 * status, verify sends the receipt, and one of the two onReceipt methods acts on the answer.
 * finish is the one place where a transaction is completed at the store and its record removed.
 * Lists may overlap at any await, so m_inFlight and m_verifying are kept by transaction key and
 * m_progressShown covers the single popup.
 */
#include "store/purchase_updates.h"

#include "account/user_model.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/logging.h"
#include "platform/event_log.h"

namespace vx {

namespace {

// key is a translation key whose text may name the store through the "store" parameter.
QString receiptText(const Translator &texts, const QString &key, const QString &storeName)
{
    TrOptions options;
    options.params.insert(QStringLiteral("store"), storeName);
    return texts.translate(key, options);
}

} // namespace

QString transactionKey(const IapPurchase &purchase)
{
    return purchase.productId + purchase.purchaseId;
}

QString purchaseMethodWord(const IapPurchase &purchase)
{
    // For example "app_store" becomes "appstore". The word goes out with the receipt and is also
    // the translation key of the store's name.
    QString word = purchase.verificationSource;
    word.remove(QLatin1Char('_'));
    return word.isEmpty() ? QString::fromLatin1(kPayMethodAppStore) : word;
}

// The collaborators are held by reference and not owned, so they must outlive the handler.
PurchaseUpdateHandler::PurchaseUpdateHandler(InAppPurchaseStore &store, ReceiptVerifier &receipts,
                                             PendingTransactionBook &book, AccountRecord &account,
                                             PurchaseFeedback &feedback, EventLog &events, const Translator &texts,
                                             QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_receipts(receipts)
    , m_book(book)
    , m_account(account)
    , m_feedback(feedback)
    , m_events(events)
    , m_texts(texts)
{
}

void PurchaseUpdateHandler::listen()
{
    // A second connection would have every list handled twice.
    if (m_subscription)
        return;
    // With this as the context object, the connection ends when the handler is destroyed.
    m_subscription = connect(&m_store, &InAppPurchaseStore::purchasesUpdated, this,
                             [this](const QList<IapPurchase> &purchases) { startDetached(handlePurchaseUpdates(purchases)); });
}

void PurchaseUpdateHandler::stop()
{
    // Only new lists are kept out; handling that has already started runs on.
    disconnect(m_subscription);
    // Cleared so that listening() turns false and listen() can connect again.
    m_subscription = {};
}

void PurchaseUpdateHandler::showProgress()
{
    // Several purchases may ask for the popup; only the first request reaches the feedback, and
    // closeProgress closes only what was opened here.
    if (m_progressShown)
        return;
    m_progressShown = true;
    m_feedback.showPurchaseProgress();
}

void PurchaseUpdateHandler::closeProgress()
{
    if (!m_progressShown)
        return;
    m_progressShown = false;
    m_feedback.closePurchaseProgress();
}

void PurchaseUpdateHandler::setInFlight(const QString &key, bool awaiting)
{
    // Read before the set is touched. Marking a key that is already marked changes no count and
    // emits nothing.
    const bool changed = awaiting != m_inFlight.contains(key);
    if (awaiting)
        m_inFlight.insert(key);
    else
        m_inFlight.remove(key);
    if (changed)
        Q_EMIT inFlightChanged();
}

QCoro::Task<> PurchaseUpdateHandler::handlePurchaseUpdates(QList<IapPurchase> purchases)
{
    // The handler may be destroyed while a purchase is awaited, so the loop asks again before each
    // purchase and before the final signal.
    const QPointer<PurchaseUpdateHandler> self(this);
    for (const IapPurchase &purchase : std::as_const(purchases)) {
        if (!self)
            co_return;
        try {
            co_await self->handlePurchase(purchase);
        } catch (...) {
            // One purchase that throws does not stop the rest of the list.
            logDebug(QStringLiteral("Purchase update not handled: ") + describeCurrentException());
        }
    }
    if (self)
        Q_EMIT self->updatesHandled();
}

QCoro::Task<> PurchaseUpdateHandler::handlePurchase(IapPurchase purchase)
{
    const QString key = transactionKey(purchase);
    if (m_verifying.contains(key)) {
        // Delivered again while its receipt is with the backend: that answer decides.
        co_return;
    }
    if (purchase.pendingCompletePurchase) {
        // Counted before the first await, so inFlightCount() already includes the purchase while
        // its record is being written.
        setInFlight(key, true);
        // Recorded before anything else happens to it, so a restart finds the record.
        co_await m_book.recordAttempt(key, purchase.transactionDate);
    }
    switch (purchase.status) {
    case IapPurchaseStatus::Purchased:
    case IapPurchaseStatus::Restored:
        // A purchase with no completion pending has nothing left to verify or finish here.
        if (purchase.pendingCompletePurchase)
            co_await verify(purchase, key);
        break;
    case IapPurchaseStatus::Pending:
        // Not an outcome yet: the popup stays until a later update closes it.
        showProgress();
        break;
    case IapPurchaseStatus::Error:
    case IapPurchaseStatus::Canceled:
        // Failed and cancelled transactions are completed as well, without a receipt check, or
        // they would stay open at the store.
        if (purchase.pendingCompletePurchase)
            co_await finish(purchase, key);
        closeProgress();
        // A cancelled purchase only closes the popup; an error also shows the store's message.
        if (purchase.status == IapPurchaseStatus::Error)
            m_feedback.showPurchaseFailure(m_texts.translate(QStringLiteral("iap_store_purchase_error")),
                                           purchase.errorMessage);
        break;
    }
}

QCoro::Task<> PurchaseUpdateHandler::verify(IapPurchase purchase, QString key)
{
    // Every field is present from the start, with empty texts that remain when the product is not
    // listed or has no plan.
    QJsonObject receipt{{QStringLiteral("verificationData"), purchase.verificationData},
                        {QStringLiteral("bid"), bundleId()},
                        {QStringLiteral("pid"), purchase.productId},
                        {QStringLiteral("mappedPid"), QString()},
                        {QStringLiteral("name"), QString()},
                        {QStringLiteral("amount"), QString()}};
    const std::optional<StoreProduct> listed = m_receipts.storeProduct(purchase.productId);
    if (listed && listed->plan) {
        const Plan &plan = *listed->plan;
        receipt.insert(QStringLiteral("mappedPid"), plan.pid.value_or(QString()));
        if (plan.iapPrice) {
            receipt.insert(QStringLiteral("name"), plan.iapPrice->title);
            receipt.insert(QStringLiteral("amount"), plan.iapPrice->priceMap);
        }
    }
    // Marked only while the request runs. Once the key is removed again, a redelivery is sent as a
    // new attempt.
    m_verifying.insert(key);
    const QString method = purchaseMethodWord(purchase);
    // Bound to names before awaiting: GCC 12 mishandles temporaries inside co_await.
    QCoro::Task<StoreResult> sent = m_receipts.verifyReceipt(method, receipt);
    const StoreResult answer = co_await std::move(sent);
    m_verifying.remove(key);
    if (answer.skipped) {
        // No answer (another payment runs, or no page): the store delivers it again.
        closeProgress();
        co_return;
    }
    // No failure popup here, and the transaction is neither completed nor forgotten.
    if (answer.signedOut) {
        closeProgress();
        co_return;
    }
    if (!answer.ok) {
        co_await onReceiptVerificationFailed(purchase, key, answer.message);
        co_return;
    }
    const QString status = answer.data.value(QLatin1String("status")).toString();
    const QString product = answer.data.value(QLatin1String("pid")).toString();
    // Both must match: an "ok" for product B does not verify a purchase of product A.
    if (status == QLatin1String("ok") && product == purchase.productId) {
        co_await onReceiptVerified(purchase, key);
        co_return;
    }
    // A refusal names its reason; an "ok" for another product, or none, is no verification.
    const QString reason = answer.data.value(QLatin1String("reason")).toString();
    // An empty text, from a mismatched "ok" or a refusal without a reason, makes the failure path
    // treat the receipt as unverified and keep the transaction open.
    const QString failure = status != QLatin1String("ok") ? reason : QString();
    co_await onReceiptVerificationFailed(purchase, key, failure);
}

QCoro::Task<> PurchaseUpdateHandler::finish(IapPurchase purchase, QString key)
{
    try {
        // The store comes first. If the record went first and this call failed, the redelivered
        // purchase would start counting its attempts from nothing.
        co_await m_store.completePurchase(purchase);
    } catch (...) {
        // Still unfinished at the store: it comes again and is handled then.
        logDebug(QStringLiteral("Purchase not completed: ") + describeCurrentException());
        co_return;
    }
    // Reached only after the store has accepted the completion; until then the purchase still
    // counts as in flight.
    setInFlight(key, false);
    co_await m_book.remove(key);
}

QCoro::Task<> PurchaseUpdateHandler::onReceiptVerified(IapPurchase purchase, QString key)
{
    // finish swallows a failed completion, so the success page opens even then: the receipt itself
    // was verified.
    co_await finish(purchase, key);
    closeProgress();
    m_feedback.openPaymentSuccess();
    m_events.logEvent(QString::fromLatin1(kEventPaymentSuccess), {});
    // Comes last, so the page does not wait for the new user record.
    co_await m_account.refreshUser();
}

QCoro::Task<> PurchaseUpdateHandler::onReceiptVerificationFailed(IapPurchase purchase, QString key, QString message)
{
    const QString method = purchaseMethodWord(purchase);
    const QString storeName = m_texts.translate(method);
    const QString retryable = QString::fromLatin1(kReceiptRetryable);
    const QString nonRetryable = QString::fromLatin1(kReceiptNonRetryable);
    // No message: the answer verified nothing; the transaction stays open whatever its attempts.
    const bool unverified = message.isEmpty();
    QString title = m_texts.translate(QStringLiteral("checkout_failed"));
    bool giveUp = false;
    int attempts = 0;
    if (unverified) {
        // Shown with the retryable texts, without reading the attempt count, so this path cannot
        // give up.
        message = retryable;
    } else {
        QCoro::Task<int> counted = m_book.attempts(key);
        attempts = co_await std::move(counted);
    }
    // With the limit at 3, a count of 1 or 2 leaves the transaction open and 3 gives it up.
    if (!unverified && attempts >= kReceiptAttemptLimit) {
        giveUp = true;
        // Past the limit "retryable" would be untrue, so the key is swapped. Any other reason from
        // the backend is kept and the non-retryable text is added after it.
        if (message == retryable)
            message = nonRetryable;
        else if (message != nonRetryable)
            message += QStringLiteral(" -- ") + receiptText(m_texts, nonRetryable + QStringLiteral("_msg"), storeName);
    }
    // Up to here message may be a key rather than a text. The two known keys get their own title
    // and text; any other reason is shown as it came, under the general title.
    if (message == retryable || message == nonRetryable) {
        // A non-retryable answer gives up at the first attempt, whatever the count.
        giveUp = giveUp || message == nonRetryable;
        title = receiptText(m_texts, message + QStringLiteral("_title"), storeName);
        message = receiptText(m_texts, message + QStringLiteral("_msg"), storeName);
    }
    // Giving up completes the transaction, so the store stops delivering it; otherwise it stays
    // open for another try.
    if (giveUp)
        co_await finish(purchase, key);
    closeProgress();
    m_feedback.showPurchaseFailure(title, message);
}

} // namespace vx
