#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

namespace vx {

// The platform's in-app purchase service. This desktop has none, so the
// default store answers "not available"; tests plug in a store of their own.
class InAppPurchaseStore
{
public:
    virtual ~InAppPurchaseStore() = default;
    virtual QCoro::Task<bool> isAvailable() = 0;
};

class UnavailablePurchaseStore : public InAppPurchaseStore
{
public:
    QCoro::Task<bool> isAvailable() override;
};

InAppPurchaseStore &inAppPurchaseStore();
// Plugs in a store; null restores the default.
void setInAppPurchaseStore(std::shared_ptr<InAppPurchaseStore> store);

// Whether the store page offers the in-app purchase view. Never throws.
QCoro::Task<bool> isIapStoreEnabled();

} // namespace vx
