#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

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

// The platform's in-app purchase service. This desktop has none, so the
// composition root uses the store that answers "not available"; tests pass their own.
class InAppPurchaseStore
{
public:
    virtual ~InAppPurchaseStore() = default;
    virtual QCoro::Task<bool> isAvailable() = 0;
    // Details of the given product ids. The default knows no products.
    virtual QCoro::Task<IapProductQuery> queryProductDetails(QStringList ids);
};

class UnavailablePurchaseStore : public InAppPurchaseStore
{
public:
    QCoro::Task<bool> isAvailable() override;
};

// Whether the store page offers the in-app purchase view. Never throws.
QCoro::Task<bool> isIapStoreEnabled(std::shared_ptr<InAppPurchaseStore> store);

} // namespace vx
