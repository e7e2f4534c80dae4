#pragma once

#include "api/plan.h"
#include "core/translation.h"
#include "ui/page_state.h"

#include <QJsonObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

inline constexpr auto kEventBeginCheckout = "begin_checkout";

class EventLog;
class IapStorePageState;
class PayLinkOpener;
class PaymentMethodPicker;
class StoreAccount;
class StoreCatalog;
class StoreConfig;
class StoreLinks;
class StoreNavigation;
class StoreNotices;

inline constexpr int kRegularTab = 0;
inline constexpr int kVipTab = 1;

// The store page: the plans of two tabs, one selected plan with its device count, a coupon and
// the checkout that ends at the payment. The plan lists are the store model's, filtered here;
// the page never changes them.
class StorePageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    // One card map per plan (planCardMap), in the store model's order.
    Q_PROPERTY(QVariantList regularCards READ regularCards NOTIFY cardsChanged)
    Q_PROPERTY(QVariantList vipCards READ vipCards NOTIFY cardsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // Configuration values, read when shown: the configuration may arrive after the page opens.
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY cardsChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY selectionChanged)
    Q_PROPERTY(QString deviceText READ deviceText NOTIFY selectionChanged)
    Q_PROPERTY(bool canAddDevice READ canAddDevice NOTIFY selectionChanged)
    Q_PROPERTY(bool canRemoveDevice READ canRemoveDevice NOTIFY selectionChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY selectionChanged)
    // Whether the selection can be bought: its price and total are amounts that can be shown.
    Q_PROPERTY(bool canCheckout READ canCheckout NOTIFY selectionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool couponEnabled READ couponEnabled NOTIFY selectionChanged)
    Q_PROPERTY(bool couponEntryOpen READ couponEntryOpen NOTIFY couponChanged)
    Q_PROPERTY(bool couponApplied READ couponApplied NOTIFY couponChanged)
    Q_PROPERTY(bool couponInvalid READ couponInvalid NOTIFY couponChanged)
    Q_PROPERTY(QString finalPriceText READ finalPriceText NOTIFY couponChanged)
    Q_PROPERTY(QString couponText READ couponText WRITE setCouponText NOTIFY couponTextChanged)
    // The in-app purchase view in place of the tabs; null when the store page does not offer it.
    Q_PROPERTY(vx::IapStorePageState *iapStore READ iapStore CONSTANT)

public:
    // args: the store route's "vip", "id", "pid" and "devices"; "showIAP" asks for the App
    // Store's products.
    StorePageState(StoreCatalog &store, StoreAccount &user, StoreNotices &notices, PaymentMethodPicker &methods,
                   PayLinkOpener &links, StoreNavigation &navigation, EventLog &events, const Translator &texts,
                   StoreConfig &config, StoreLinks &shopLinks, const QVariantMap &args, QObject *parent = nullptr);

    int tab() const { return m_tab; }
    void setTab(int tab);
    QVariantList regularCards() const { return m_regularCards; }
    QVariantList vipCards() const { return m_vipCards; }
    bool loading() const;
    QString noticeText() const;
    bool hasSelection() const { return m_selected.has_value(); }
    std::optional<Plan> selectedPlan() const { return m_selected; }
    int deviceCount() const { return int(m_devices); }
    QString deviceText() const;
    bool canAddDevice() const;
    bool canRemoveDevice() const;
    QString totalText() const;
    bool canCheckout() const;
    bool busy() const { return m_busy; }
    bool couponEnabled() const;
    bool couponEntryOpen() const { return m_couponEntryOpen; }
    bool couponApplied() const { return m_couponApplied; }
    bool couponInvalid() const { return m_couponInvalid; }
    QString finalPriceText() const { return m_finalPriceText; }
    QStringList coupons() const { return m_coupons; }
    QString couponText() const { return m_couponText; }
    void setCouponText(const QString &text);
    IapStorePageState *iapStore() const { return m_iapStore; }
    // Offers the in-app purchase view (before the view reads the page); the page owns it.
    void attachIapStore(IapStorePageState *view);
    // A plan (or none) the in-app purchase view hands to this page's own checkout.
    void takePlanFromIapStore(const std::optional<Plan> &plan);

    // Selects the plan of a card by its id; the selected plan's card again keeps the count.
    Q_INVOKABLE void selectPlan(const QString &id);
    Q_INVOKABLE void addDevice();
    Q_INVOKABLE void removeDevice();
    Q_INVOKABLE void toggleCouponEntry();
    Q_INVOKABLE void applyCoupon();
    Q_INVOKABLE void clearCoupons();
    Q_INVOKABLE void checkout();
    // Loads the plans again (the refresh control).
    Q_INVOKABLE void refreshPlans();

    // The steps behind the controls, awaitable for tests.
    QCoro::Task<> applyCouponCode();
    QCoro::Task<> openCheckout();
    QCoro::Task<> checkoutSelectedPlan(QString method);
    QCoro::Task<> handlePayResponse(QJsonObject answer, QString method);

Q_SIGNALS:
    void tabChanged();
    void cardsChanged();
    void loadingChanged();
    void selectionChanged();
    void busyChanged();
    void couponChanged();
    void couponTextChanged();

protected:
    void onStart() override;

private:
    QCoro::Task<> loadPlans(bool withMaxAge);
    QCoro::Task<> loadPlansThenTour();
    // After a configuration refresh, the shop's configured notice, at every start of the page.
    QCoro::Task<> showShopPopup();
    void plansChanged();
    void rebuildCards();
    void runSelectionStep();
    void choose(const std::optional<Plan> &plan);
    void setBusy(bool value);
    // Devices that may be bought above a plan's own.
    qint64 maxExtraDevices() const;

    // The parameters of a payment or a coupon check for the selected plan.
    QJsonObject orderParams(const QStringList &coupons) const;
    QCoro::Task<> recheckCoupon();
    // A coupon check or a payment may start: signed in (else the user is asked to), not busy,
    // with a plan selected.
    bool mayStartCall();

    StoreCatalog &m_store;
    StoreAccount &m_user;
    StoreNotices &m_notices;
    PaymentMethodPicker &m_methods;
    PayLinkOpener &m_links;
    StoreNavigation &m_navigation;
    EventLog &m_events;
    const Translator &m_texts;
    StoreConfig &m_config;
    StoreLinks &m_shopLinks;

    int m_tab = kRegularTab;
    IapStorePageState *m_iapStore = nullptr;
    bool m_showIap = false;
    QVariantList m_regularCards;
    QVariantList m_vipCards;
    std::optional<Plan> m_selected;
    qint64 m_devices = 0;
    std::optional<QString> m_preselectId;
    std::optional<QString> m_preselectPid;
    std::optional<qint64> m_requestedDevices;
    bool m_busy = false;
    bool m_couponEntryOpen = false;
    bool m_couponInvalid = false;
    bool m_couponApplied = false;
    bool m_couponCheckDone = false;
    QString m_finalPriceText;
    QStringList m_coupons;
    QString m_couponText;
    QString m_userType;
};

} // namespace vx
