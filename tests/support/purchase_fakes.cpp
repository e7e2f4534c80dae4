/*
 * Plays the store from scripted fields: queries are answered from `products`, and purchase calls
 * are recorded. A successful buy delivers nothing by itself; the test sends the outcome with
 * deliver(), which also keeps transactions awaiting completion until completePurchase() removes
 * them.
 */
#include "support/purchase_fakes.h"

namespace vx::test {

QCoro::Task<bool> ScriptedPurchaseService::isAvailable()
{
    // Thrown inside the coroutine, so the caller meets the exception when it awaits the task.
    if (!available)
        throw PurchaseStoreError("availability unknown");
    co_return *available;
}

QCoro::Task<IapProductQuery> ScriptedPurchaseService::queryProductDetails(QStringList ids)
{
    // Matches come in the order of `products`, not of `ids`. With products a and b, asking for b
    // and c finds b and reports c as not found. A scripted error is returned beside these results
    // rather than instead of them.
    IapProductQuery answer;
    for (const IapProductDetails &details : std::as_const(products)) {
        if (ids.contains(details.id))
            answer.products << details;
    }
    for (const QString &id : std::as_const(ids)) {
        if (!std::any_of(answer.products.cbegin(), answer.products.cend(),
                         [&id](const IapProductDetails &p) { return p.id == id; }))
            answer.notFoundIds << id;
    }
    answer.error = queryError;
    co_return answer;
}

QCoro::Task<bool> ScriptedPurchaseService::buy(IapProductDetails product, QString applicationUserName, bool consumable)
{
    // Recorded before the refusal, so refused attempts count too. The refusal stays in force until
    // the test clears it.
    buys.append(Buy{product.id, applicationUserName, consumable});
    if (refuseBuysWith)
        throw PurchaseStoreError(refuseBuysWith->toStdString());
    co_return true;
}

QCoro::Task<bool> ScriptedPurchaseService::buyConsumable(IapProductDetails product, QString applicationUserName)
{
    return buy(std::move(product), std::move(applicationUserName), true);
}

QCoro::Task<bool> ScriptedPurchaseService::buyNonConsumable(IapProductDetails product, QString applicationUserName)
{
    return buy(std::move(product), std::move(applicationUserName), false);
}

QCoro::Task<> ScriptedPurchaseService::completePurchase(IapPurchase purchase)
{
    completed.append(purchase);
    // Product and purchase id together identify a transaction. One that was not kept is still
    // recorded as completed.
    m_unfinished.erase(std::remove_if(m_unfinished.begin(), m_unfinished.end(),
                                      [&purchase](const IapPurchase &kept) {
                                          return kept.productId == purchase.productId
                                                 && kept.purchaseId == purchase.purchaseId;
                                      }),
                       m_unfinished.end());
    co_return;
}

// An update replaces the kept transaction with the same ids, so a pending one followed by a
// purchased one leaves a single entry, and an update needing no completion leaves none. The signal
// comes last because a listener may complete a purchase at once; its entry must already be in the
// list to be removed.
void ScriptedPurchaseService::deliver(const QList<IapPurchase> &purchases)
{
    for (const IapPurchase &purchase : purchases) {
        const auto same = std::find_if(m_unfinished.begin(), m_unfinished.end(), [&purchase](const IapPurchase &kept) {
            return kept.productId == purchase.productId && kept.purchaseId == purchase.purchaseId;
        });
        if (same != m_unfinished.end())
            m_unfinished.erase(same);
        if (purchase.pendingCompletePurchase)
            m_unfinished.append(purchase);
    }
    Q_EMIT purchasesUpdated(purchases);
}

void ScriptedPurchaseService::redeliverUnfinished()
{
    // Emitting does not clear the list, so transactions are delivered again on later calls until
    // completed.
    if (!m_unfinished.isEmpty())
        Q_EMIT purchasesUpdated(m_unfinished);
}

IapProductDetails scriptedProduct(const QString &id, const QString &rawPrice, bool subscription)
{
    IapProductDetails details;
    details.id = id;
    details.title = QStringLiteral("Store ") + id;
    details.price = QStringLiteral("$") + rawPrice;
    details.rawPrice = rawPrice;
    details.currencyCode = QStringLiteral("USD");
    details.currencySymbol = QStringLiteral("$");
    details.inSubscriptionGroup = subscription;
    if (subscription) {
        details.subscriptionPeriodCount = 1;
        details.subscriptionPeriodUnit = QStringLiteral("month");
    }
    return details;
}

IapPurchase scriptedPurchase(const QString &productId, const QString &purchaseId, IapPurchaseStatus status,
                             bool pendingComplete)
{
    IapPurchase purchase;
    purchase.productId = productId;
    purchase.purchaseId = purchaseId;
    purchase.status = status;
    purchase.pendingCompletePurchase = pendingComplete;
    // Built from both ids, so it can be predicted: product "coins" and purchase "p1" give
    // "receipt-coinsp1".
    purchase.verificationData = QStringLiteral("receipt-") + productId + purchaseId;
    purchase.verificationSource = QStringLiteral("app_store");
    purchase.transactionDate = QStringLiteral("1777626000000");
    if (status == IapPurchaseStatus::Error)
        purchase.errorMessage = QStringLiteral("The store declined the payment");
    return purchase;
}

} // namespace vx::test
