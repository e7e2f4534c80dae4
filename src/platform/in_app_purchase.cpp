#include "platform/in_app_purchase.h"

#include "core/async.h"
#include "core/logging.h"

namespace vx {

namespace {
std::shared_ptr<InAppPurchaseStore> &storeSlot()
{
    static std::shared_ptr<InAppPurchaseStore> store = std::make_shared<UnavailablePurchaseStore>();
    return store;
}
} // namespace

QCoro::Task<IapProductQuery> InAppPurchaseStore::queryProductDetails(QStringList ids)
{
    IapProductQuery answer;
    answer.notFoundIds = std::move(ids);
    co_return answer;
}

QCoro::Task<bool> UnavailablePurchaseStore::isAvailable()
{
    co_return false;
}

InAppPurchaseStore &inAppPurchaseStore()
{
    return *storeSlot();
}

std::shared_ptr<InAppPurchaseStore> inAppPurchaseStorePtr()
{
    return storeSlot();
}

void setInAppPurchaseStore(std::shared_ptr<InAppPurchaseStore> store)
{
    storeSlot() = store ? std::move(store) : std::make_shared<UnavailablePurchaseStore>();
}

QCoro::Task<bool> isIapStoreEnabled()
{
    // Keep the store alive across the wait even if another one is plugged in meanwhile.
    std::shared_ptr<InAppPurchaseStore> store = storeSlot();
    try {
        co_return co_await store->isAvailable();
    } catch (...) {
        logDebug(QStringLiteral("in-app purchase query failed: ") + describeCurrentException());
        co_return false;
    }
}

} // namespace vx
