#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace vx {

// What the purchase service tells about one product.
struct IapProductDetails
{
    QString id;
    QString title;
    QString description;
    QString price;           // the store's formatted price, e.g. "$4.99"
    QString rawPrice;        // the price as decimal text, e.g. "4.99"
    QString currencyCode;    // e.g. "USD"
    QString currencySymbol;  // the currency symbol of the price's locale, e.g. "$"
    bool inSubscriptionGroup = false;
    int subscriptionPeriodCount = 0;
    QString subscriptionPeriodUnit;  // "day", "week", "month" or "year"; empty for other products
};

// The answer of a product query: the products found and, when the query failed, its message.
struct IapProductQuery
{
    QList<IapProductDetails> products;
    QStringList notFoundIds;
    std::optional<QString> error;
};

enum class IapPurchaseStatus { Pending, Purchased, Restored, Error, Canceled };

// One transaction as the purchase service reports it in an update.
struct IapPurchase
{
    QString productId;
    QString purchaseId;  // "" while the store has none
    IapPurchaseStatus status = IapPurchaseStatus::Pending;
    // The store waits for completePurchase before it forgets the transaction.
    bool pendingCompletePurchase = false;
    QString verificationData;    // the receipt the backend checks
    QString verificationSource;  // e.g. "app_store"
    QString transactionDate;     // ms since the epoch as text, when the store gives one
    QString errorMessage;        // for IapPurchaseStatus::Error
};

// A failure the purchase service itself reports (not available, product unknown, refused).
class PurchaseStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The platform's in-app purchase service. This desktop has none, so the composition root uses
// the store that answers "not available"; tests pass their own. Purchase outcomes arrive later
// through purchasesUpdated, unfinished ones again until they are completed.
class InAppPurchaseStore : public QObject
{
    Q_OBJECT

public:
    ~InAppPurchaseStore() override = default;
    virtual QCoro::Task<bool> isAvailable() = 0;
    // Details of the given product ids. The default knows no products.
    virtual QCoro::Task<IapProductQuery> queryProductDetails(QStringList ids);
    // Starts a purchase for the user name (opaque to the store); true when the store took the
    // request. Throws PurchaseStoreError when the store refuses it. The default refuses.
    virtual QCoro::Task<bool> buyConsumable(IapProductDetails product, QString applicationUserName);
    virtual QCoro::Task<bool> buyNonConsumable(IapProductDetails product, QString applicationUserName);
    // Tells the store the transaction is done with, so it is not delivered again.
    virtual QCoro::Task<> completePurchase(IapPurchase purchase);

Q_SIGNALS:
    void purchasesUpdated(const QList<vx::IapPurchase> &purchases);
};

class UnavailablePurchaseStore : public InAppPurchaseStore
{
    Q_OBJECT

public:
    QCoro::Task<bool> isAvailable() override;
};

// Whether the store page offers the in-app purchase view. Never throws.
QCoro::Task<bool> isIapStoreEnabled(std::shared_ptr<InAppPurchaseStore> store);

} // namespace vx

Q_DECLARE_METATYPE(vx::IapPurchase)
