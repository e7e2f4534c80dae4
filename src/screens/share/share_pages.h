#pragma once

#include "core/clock.h"
#include "screens/share/points_adapters.h"
#include "screens/share/refer_app_page_state.h"

#include <QObject>

#include <functional>
#include <tuple>

namespace vx {

class SnackBarHost;
class Translator;

// What the points pages' states are made with; each state takes those its `Takes` names.
using SharePagePorts = std::tuple<PointsAccount &, PointsPlans &, PointsLedger &, PointsConfig &, PointsNotices &,
                                  PointsSurroundings &, const Translator &, const std::function<QString()> &>;

// Makes the sharing pages' states for their views; the views own their states.
class SharePageMaker
{
public:
    static constexpr bool kStatesKeptByView = false;

    virtual ~SharePageMaker() = default;
    // The plain pages' collaborators.
    virtual const SharePagePorts *ports() const = 0;
    virtual QObject *referAppPage(QObject *owner) = 0;
    // The home screen's check-in button.
    virtual QObject *checkInView(QObject *owner) = 0;
};

// The sharing pages over the configuration, the clipboard and the snack bar, and the points
// pages over the user, the points, the plans and the orders.
class SharePages final : public SharePageMaker
{
public:
    struct PointsServices
    {
        UserModel &user;
        PointsModel &points;
        StoreModel &store;
        AccessModel &access;
        ConfigLoader &config;
        DialogHost &dialogs;
        AppRouter &router;
        ActionDispatcher &actions;
        AnalyticsService &analytics;
        Clock &clock;
        TourRequests &tours;
        InterstitialAds &adverts;
        std::function<QString()> language;
    };

    SharePages(ClipboardWriter clipboard, SnackBarHost &snackBar, const Translator &texts, PointsServices points);

    QObject *referAppPage(QObject *owner) override;
    const SharePagePorts *ports() const override { return &m_ports; }
    QObject *checkInView(QObject *owner) override;

private:
    ClipboardWriter m_clipboard;
    SnackBarHost &m_snackBar;
    const Translator &m_texts;
    PointsServices m_s;
    ModelPointsAccount m_account;
    ModelPointsLedger m_ledger;
    ModelPointsPlans m_plans;
    ModelCheckInOrders m_orders;
    LoaderPointsConfig m_config;
    DialogPointsNotices m_notices;
    AppPointsSurroundings m_surroundings;
    const SharePagePorts m_ports;
};

} // namespace vx
