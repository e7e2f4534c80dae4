#pragma once

#include "platform/in_app_purchase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vx::test {

// A purchase service a test scripts: its availability and products, whether a buy is refused,
// the update lists it delivers, and the completions it was told of. Unfinished transactions of
// earlier lists are delivered again on redeliverUnfinished(), as a store does at start.
class ScriptedPurchaseService : public InAppPurchaseStore
{
public:
    struct Buy
    {
        QString productId;
        QString applicationUserName;
        bool consumable = true;
    };

    // none: isAvailable() throws.
    std::optional<bool> available = true;
    QList<IapProductDetails> products;
    // A product query's failure message.
    std::optional<QString> queryError;
    // The next buys throw PurchaseStoreError with this message.
    std::optional<QString> refuseBuysWith;
    QList<Buy> buys;
    QList<IapPurchase> completed;

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<IapProductQuery> queryProductDetails(QStringList ids) override;
    QCoro::Task<bool> buyConsumable(IapProductDetails product, QString applicationUserName) override;
    QCoro::Task<bool> buyNonConsumable(IapProductDetails product, QString applicationUserName) override;
    QCoro::Task<> completePurchase(IapPurchase purchase) override;

    // Delivers one list of updates; those awaiting completion are kept until completed.
    void deliver(const QList<IapPurchase> &purchases);
    // Delivers the kept unfinished transactions again (nothing when there are none).
    void redeliverUnfinished();
    QList<IapPurchase> unfinished() const { return m_unfinished; }

private:
    QCoro::Task<bool> buy(IapProductDetails product, QString applicationUserName, bool consumable);
    QList<IapPurchase> m_unfinished;
};

// A product as the fake lists it: "$<price>" in USD.
IapProductDetails scriptedProduct(const QString &id, const QString &rawPrice = QStringLiteral("4.99"),
                                  bool subscription = false);
// An update of the App Store for the product and purchase id.
IapPurchase scriptedPurchase(const QString &productId, const QString &purchaseId, IapPurchaseStatus status,
                             bool pendingComplete = true);

} // namespace vx::test
