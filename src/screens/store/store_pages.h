#pragma once

#include "core/clock.h"
#include "core/time_text.h"
#include "core/translation.h"
#include "desktop/notification_wiring.h"
#include "screens/store/store_adapters.h"

#include <QObject>
#include <QVariantMap>

#include <tuple>

namespace vx {

class AccessModel;
class AnalyticsService;
class AppRouter;
class DialogHost;
class LocaleModel;
class SnackBarHost;
class StoreModel;
class UrlLauncher;
class UserModel;

// What the store pages' states are made with; each state takes those its `Takes` names.
using StorePagePorts =
    std::tuple<StoreCatalog &, StoreAccount &, PaymentOrders &, StoreNotices &, PaymentMethodPicker &, PayLinkOpener &,
               StoreNavigation &, PageMoves &, EventLog &, PaymentLinks &, PaymentNotices &, OrderWatch &, Clock &,
               const Translator &, const ConfigValues &>;

// Makes the store pages' states for their views.
class StorePageMaker
{
public:
    // The views keep their states: the QML engine never deletes them.
    static constexpr bool kStatesKeptByView = true;

    virtual ~StorePageMaker() = default;
    // The plain pages' collaborators.
    virtual const StorePagePorts *ports() const = 0;
    virtual QObject *storePage(const QVariantMap &args, QObject *owner) = 0;
    virtual QObject *planSwitchPage(QObject *owner) = 0;
};

// The store pages' services: the models, and the pages' navigation, popups, payment-method
// dialog, pay-link opener and events.
class StorePages final : public StorePageMaker
{
public:
    struct Services
    {
        StoreModel &store;
        AccessModel &access;
        UserModel &user;
        AppRouter &router;
        DialogHost &dialogs;
        UrlLauncher &launcher;
        AnalyticsService &analytics;
        const Translator &texts;
        ClockSource clock;
        ConfigLoader &config;
        ActionDispatcher &actions;
        const LocaleModel &locale;
        SnackBarHost &snackBar;
        ConfiguredPaymentLinks::ClipboardWrite clipboard;
        InAppPurchaseStore &purchases;
        PurchaseGate &purchaseGate;
        TourRequests &tours;
        // Whether the store page offers the in-app purchase view (the last answer of the service).
        std::function<bool()> iapStoreEnabled;
    };

    explicit StorePages(Services services);

    const StorePagePorts *ports() const override { return &m_ports; }
    QObject *storePage(const QVariantMap &args, QObject *owner) override;
    QObject *planSwitchPage(QObject *owner) override;

private:
    Services m_s;
    ModelStoreCatalog m_catalog;
    ModelInAppShop m_shop;
    ModelStoreAccount m_account;
    ModelPlanOrders m_orders;
    RouterStoreNavigation m_navigation;
    DialogStoreNotices m_notices;
    DialogPaymentMethodPicker m_methods;
    LauncherPayLinkOpener m_links;
    AnalyticsEventLog m_events;
    LoaderStoreConfig m_config;
    DispatcherStoreLinks m_shopLinks;
    SystemClock m_systemClock;
    ModelPaymentOrders m_paymentOrders;
    RouterPageMoves m_moves;
    DialogPaymentNotices m_paymentNotices;
    ConfiguredPaymentLinks m_paymentLinks;
    OrderWatch m_watch;
    const StorePagePorts m_ports;
};

} // namespace vx
