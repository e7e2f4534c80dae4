#pragma once

#include "core/translation.h"
#include "platform/in_app_purchase.h"
#include "store/pending_transactions.h"
#include "store/store_model.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

inline constexpr auto kEventPaymentSuccess = "payment_success";

class AccountRecord;
class EventLog;

// What the purchase handling shows and where it leads. The composition root passes the UI's;
// popups show only while the home page is there, the rest happens regardless.
class PurchaseFeedback
{
public:
    virtual ~PurchaseFeedback() = default;
    // The progress popup the user cannot dismiss; there is at most one.
    virtual void showPurchaseProgress() = 0;
    virtual void closePurchaseProgress() = 0;
    // The failure popup: the brand error image, the title in red, the message (both translated).
    virtual void showPurchaseFailure(const QString &title, const QString &message) = 0;
    // The payment result page of a verified purchase.
    virtual void openPaymentSuccess() = 0;
};

// What a purchase view asks before it starts a purchase.
class PurchaseGate
{
public:
    virtual ~PurchaseGate() = default;
    // Purchases the store reported that still await completion.
    virtual int inFlightCount() const = 0;
    virtual bool progressShown() const = 0;
    // Opens the progress popup unless it is open; the purchase's outcome closes it.
    virtual void showProgress() = 0;
};

inline constexpr int kReceiptAttemptLimit = 3;
inline constexpr auto kReceiptRetryable = "receipt_verification_error_retryable";
inline constexpr auto kReceiptNonRetryable = "receipt_verification_error_non_retryable";

// "<product id><purchase id>": the key of a transaction's record.
QString transactionKey(const IapPurchase &purchase);
// The payment method word of a purchase: its verification source without "_" ("appstore" when
// it names none).
QString purchaseMethodWord(const IapPurchase &purchase);

// Handles the purchase service's updates for the whole client: sends each finished purchase's
// receipt to the backend, finishes store transactions once they are verified or given up, keeps
// the persistent attempt records and shows progress and failures. A receipt counts as verified
// only when the backend answers "ok" for the same product; any other answer leaves the
// transaction open for the store to deliver again.
class PurchaseUpdateHandler : public QObject, public PurchaseGate
{
    Q_OBJECT
    Q_PROPERTY(int inFlightCount READ inFlightCount NOTIFY inFlightChanged)

public:
    PurchaseUpdateHandler(InAppPurchaseStore &store, ReceiptVerifier &receipts, PendingTransactionBook &book,
                          AccountRecord &account, PurchaseFeedback &feedback, EventLog &events,
                          const Translator &texts, QObject *parent = nullptr);

    // Takes the store's updates from now on; stop() pauses that (signed out).
    void listen();
    void stop();
    bool listening() const { return bool(m_subscription); }

    int inFlightCount() const override { return int(m_inFlight.size()); }
    bool progressShown() const override { return m_progressShown; }
    void showProgress() override;

    // One list of updates, handled in order; completes when every purchase of it is handled.
    QCoro::Task<> handlePurchaseUpdates(QList<IapPurchase> purchases);

Q_SIGNALS:
    void inFlightChanged();
    // A list of updates is handled (tests wait for it).
    void updatesHandled();

private:
    QCoro::Task<> handlePurchase(IapPurchase purchase);
    QCoro::Task<> verify(IapPurchase purchase, QString key);
    QCoro::Task<> onReceiptVerified(IapPurchase purchase, QString key);
    // message: the backend's; unverified: an answer that was no failure but no verification.
    QCoro::Task<> onReceiptVerificationFailed(IapPurchase purchase, QString key, QString message);
    // Finishes the transaction at the store and forgets it.
    QCoro::Task<> finish(IapPurchase purchase, QString key);
    void closeProgress();
    void setInFlight(const QString &key, bool awaiting);

    InAppPurchaseStore &m_store;
    ReceiptVerifier &m_receipts;
    PendingTransactionBook &m_book;
    AccountRecord &m_account;
    PurchaseFeedback &m_feedback;
    EventLog &m_events;
    const Translator &m_texts;
    QMetaObject::Connection m_subscription;
    // Transactions the store reported as awaiting completion and not finished yet: a set, so
    // overlapping lists and redeliveries count each transaction once.
    QSet<QString> m_inFlight;
    // Transactions whose receipt is with the backend: a redelivery meanwhile is not sent again.
    QSet<QString> m_verifying;
    bool m_progressShown = false;
};

} // namespace vx
