/*
 * Gives the purchase store's default answers, so a store without a purchase service need only say
 * whether it is available. A query returns the given ids as not found, a purchase throws, and
 * completing one does nothing.
 */
#include "platform/in_app_purchase.h"

#include "core/async.h"
#include "core/logging.h"

namespace vx {

QCoro::Task<IapProductQuery> InAppPurchaseStore::queryProductDetails(QStringList ids)
{
    IapProductQuery answer;
    answer.notFoundIds = std::move(ids);
    co_return answer;
}

QCoro::Task<bool> InAppPurchaseStore::buyConsumable(IapProductDetails, QString)
{
    throw PurchaseStoreError("in-app purchases are not available");
    // Never reached, but it makes this a coroutine, so the error arrives when the task is awaited,
    // not at the call.
    co_return false;
}

QCoro::Task<bool> InAppPurchaseStore::buyNonConsumable(IapProductDetails, QString)
{
    throw PurchaseStoreError("in-app purchases are not available");
    co_return false;
}

QCoro::Task<> InAppPurchaseStore::completePurchase(IapPurchase)
{
    co_return;
}

QCoro::Task<bool> UnavailablePurchaseStore::isAvailable()
{
    co_return false;
}

QCoro::Task<bool> isIapStoreEnabled(std::shared_ptr<InAppPurchaseStore> store)
{
    // The task holds the store across the wait.
    try {
        co_return co_await store->isAvailable();
    } catch (...) {
        logDebug(QStringLiteral("in-app purchase query failed: ") + describeCurrentException());
        co_return false;
    }
}

} // namespace vx
