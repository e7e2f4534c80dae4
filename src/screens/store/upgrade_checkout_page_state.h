#pragma once

#include "api/order.h"
#include "api/plan.h"
#include "core/translation.h"
#include "ui/page_state.h"

#include <QList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class ConfigValues;
class EventLog;
class PageMoves;
class PayLinkOpener;
class PaymentMethodPicker;
class PaymentOrders;
class StoreAccount;
class StoreCatalog;
class StoreNavigation;
class StoreNotices;

// Vip before regular; within a type the longer display duration first, then the dearer.
bool compareUpgradeCandidates(const Plan &a, const Plan &b);
// The plan an order of pid is best moved to; none for no candidates.
std::optional<Plan> pickUpgradeTarget(QList<Plan> candidates, const std::optional<QString> &pid);

// Moves the plan of the current order to a bigger plan, paying only the difference: the current
// order and any upgrade still being paid, the bought plans as targets with one preselected, the
// trade-in value of the current order and the totals; the payment leads to the payment page.
class UpgradeCheckoutPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool ordersKnown READ ordersKnown NOTIFY changed)
    Q_PROPERTY(bool upgradeable READ upgradeable NOTIFY changed)
    Q_PROPERTY(bool expired READ expired NOTIFY changed)
    Q_PROPERTY(QString storeButtonText READ storeButtonText NOTIFY changed)
    Q_PROPERTY(QString currentName READ currentName NOTIFY changed)
    Q_PROPERTY(QString currentLine READ currentLine NOTIFY changed)
    Q_PROPERTY(QString tradeInText READ tradeInText NOTIFY changed)
    // One map per candidate: "text" (name, devices and data) and "vip".
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY changed)
    Q_PROPERTY(int targetIndex READ targetIndex NOTIFY changed)
    Q_PROPERTY(bool hasTarget READ hasTarget NOTIFY changed)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY changed)
    Q_PROPERTY(QString deviceText READ deviceText NOTIFY changed)
    Q_PROPERTY(bool canAddDevice READ canAddDevice NOTIFY changed)
    Q_PROPERTY(bool canRemoveDevice READ canRemoveDevice NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString toPayText READ toPayText NOTIFY changed)
    Q_PROPERTY(QString checkoutMessage READ checkoutMessage NOTIFY changed)
    // "" when the amount to pay reaches the minimum.
    Q_PROPERTY(QString minAmountText READ minAmountText NOTIFY changed)
    Q_PROPERTY(bool canUpgrade READ canUpgrade NOTIFY changed)

public:
    struct Services
    {
        StoreCatalog &store;
        StoreAccount &user;
        PaymentOrders &orders;
        StoreNotices &notices;
        PaymentMethodPicker &methods;
        PayLinkOpener &links;
        StoreNavigation &navigation;
        PageMoves &moves;
        EventLog &events;
        const Translator &texts;
        const ConfigValues &config;
    };

    using Takes = PagePortsIn<Services, StoreCatalog &, StoreAccount &, PaymentOrders &, StoreNotices &,
                              PaymentMethodPicker &, PayLinkOpener &, StoreNavigation &, PageMoves &, EventLog &,
                              const Translator &, const ConfigValues &>;
    explicit UpgradeCheckoutPageState(Services services, QObject *parent = nullptr);

    bool loading() const;
    bool busy() const { return m_busy; }
    bool ordersKnown() const { return m_ordersKnown; }
    bool upgradeable() const { return m_upgradeable; }
    bool expired() const;
    QString storeButtonText() const;
    QString currentName() const { return m_current ? m_current->name : QString(); }
    QString currentLine() const;
    QString tradeInText() const;
    QVariantList candidates() const;
    int targetIndex() const;
    bool hasTarget() const { return m_target.has_value(); }
    std::optional<Plan> target() const { return m_target; }
    int deviceCount() const { return int(m_devices); }
    QString deviceText() const;
    bool canAddDevice() const;
    bool canRemoveDevice() const;
    // None when an amount from the backend is negative or the sum does not fit: shown as not
    // available, and the upgrade cannot be bought.
    std::optional<qint64> totalCents() const;
    std::optional<qint64> toPayCents() const;
    QString totalText() const;
    QString toPayText() const;
    QString checkoutMessage() const;
    QString minAmountText() const;
    bool canUpgrade() const;

    Q_INVOKABLE void selectTarget(int index);
    Q_INVOKABLE void addDevice();
    Q_INVOKABLE void removeDevice();
    // The payment-method dialog, then the payment.
    Q_INVOKABLE void upgrade();
    Q_INVOKABLE void openStore();

    // The steps behind the controls, awaitable for tests.
    QCoro::Task<> loadUpgradeOrders();
    QCoro::Task<> loadUpgradeDiscount(bool silent = false);
    QCoro::Task<> openUpgradeCheckout();
    QCoro::Task<> submitUpgrade(QString method);

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;

private:
    void onUserChanged();
    void setBusy(bool value);
    void devicesChanged(qint64 devices);
    QString orderLine(qint64 link, qint64 flow) const;
    QCoro::Task<> payForUpgrade(QString method);

    Services m_s;
    std::optional<Order> m_current;
    std::optional<Order> m_upgrade;
    QList<Plan> m_candidates;
    std::optional<Plan> m_target;
    qint64 m_devices = 0;
    bool m_busy = false;
    bool m_ordersKnown = false;
    bool m_upgradeable = true;
    bool m_dynamicPricing = false;
    std::optional<qint64> m_discountCents;
    std::optional<qint64> m_priceCents;
    qint64 m_maxExtraDevices = 20;
    qint64 m_minCents = 1000;
};

} // namespace vx
