/*
 * Declares the adapters that let the points pages work against the ports of points_ports.h and not
 * against the app's classes. Each implements one port and holds references to the services behind
 * it, which must outlive it. Pages pull data through the getters and use the change listeners to
 * know when to pull again; actions with a result come back as tasks. No adapter keeps a copy of
 * model data, so pages sharing a model see the same state.
 */
#pragma once

#include "screens/shared/points_ports.h"
#include "ui/account_required_dialog.h"
#include "ui/dialog_host.h"

namespace vx {

class AccessModel;
class ActionDispatcher;
class AnalyticsService;
class AppRouter;
class ConfigLoader;
class DialogHost;
class InterstitialAds;
class PointsModel;
class StoreModel;
class TourRequests;
class UserModel;

// Title and icon colour of the points pages' warnings (an orange that keeps 3:1 on white).
inline constexpr unsigned kPointsWarningColor = 0xFFE65100;

// The account as the points pages see it. Validity and user are separate questions: the share page
// asks for both before it uses the user's uid as a share code.
class ModelPointsAccount final : public PointsAccount
{
public:
    explicit ModelPointsAccount(UserModel &user) : m_user(user) {}
    bool isAccountValid() const override;
    std::optional<User> user() const override;
    bool isNewUser() const override;
    // The new-user mark is the one thing that can be written through this adapter; the rest is
    // read.
    void setIsNewUser(bool value) override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    UserModel &m_user;
};

// Check-in, redemption and history over the points model.
class ModelPointsLedger final : public PointsLedger
{
public:
    explicit ModelPointsLedger(PointsModel &points) : m_points(points) {}
    // The outcome comes back as a StoreResult and has to be inspected. The share page, for one,
    // tells ok, signedOut and skipped apart before it shows a notice.
    QCoro::Task<StoreResult> checkIn() override;
    QCoro::Task<StoreResult> redeemPoints(QString pid) override;
    // Completes without a value: the entries are then read with pointsHistory(), and
    // historyLoading() lets a page avoid starting a second load.
    QCoro::Task<> loadPointsHistory() override;
    QVariantList pointsHistory() const override;
    bool historyLoading() const override;
    QMetaObject::Connection onHistoryChanged(QObject *context, std::function<void()> listener) override;

private:
    PointsModel &m_points;
};

// The plans that are paid for with points, out of the store model's plans.
class ModelPointsPlans final : public PointsPlans
{
public:
    explicit ModelPointsPlans(StoreModel &store) : m_store(store) {}
    QList<Plan> pointPlans() const override;
    bool loadingPointPlans() const override;
    // A void call and not a task, so there is nothing to await; loadingPointPlans() tells whether
    // a load is under way. The token is taken by value because the load outlasts the call.
    void loadPointPlans(QString token, std::chrono::milliseconds maxAge) override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    StoreModel &m_store;
};

// Gives enabled and disabled orders as one list, so a caller that needs only one kind has to
// filter.
class ModelCheckInOrders final : public CheckInOrders
{
public:
    explicit ModelCheckInOrders(AccessModel &access) : m_access(access) {}
    QList<Order> orders() const override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    AccessModel &m_access;
};

// Configuration texts, and a refresh whose failure is kept from the caller.
class LoaderPointsConfig final : public PointsConfig
{
public:
    explicit LoaderPointsConfig(ConfigLoader &config) : m_config(config) {}
    QString configText(const QString &key) const override;
    QCoro::Task<> refreshConfig() override;

private:
    ConfigLoader &m_config;
};

// The popups over the dialog host; the upgrade-or-share prompt's answer goes to the dispatcher.
class DialogPointsNotices final : public PointsNotices
{
public:
    // The router is not kept here: it is only passed on to the account prompt.
    DialogPointsNotices(DialogHost &dialogs, AppRouter &router, ActionDispatcher &actions, const Translator &texts)
        : m_dialogs(dialogs), m_actions(actions), m_texts(texts), m_account(dialogs, router, texts)
    {
    }
    int showBusy() override;
    void closeBusy(int handle) override;
    // The coroutines take their strings by value, because a reference could dangle once they
    // suspend. The plain methods below are done with their arguments when they return and can take
    // references.
    QCoro::Task<> showSuccess(QString titleKey, QString message) override;
    void showWarning(const QString &titleKey, const QString &message) override;
    void showFailure(const QString &titleKey, const QString &message) override;
    QCoro::Task<bool> confirm(QString titleKey, QString body) override;
    void showUpgradeOrShare(bool warning, const QString &titleKey, const QString &message) override;
    void promptAccountRequired(bool replace) override;
    void showShareActions(const QString &code, const QString &link) override;

private:
    // The waiting half of showUpgradeOrShare(), which returns nothing and so starts this detached.
    QCoro::Task<> runUpgradeOrShare(DialogRequest request);

    DialogHost &m_dialogs;
    ActionDispatcher &m_actions;
    const Translator &m_texts;
    // Owned by value, unlike the services above. It is built from the constructor's arguments and
    // not from other members, so its place in the order is free.
    AccountRequiredPrompt m_account;
};

// Interstitial adverts, page tours, events and routes of the points pages through the app's own.
class AppPointsSurroundings final : public PointsSurroundings
{
public:
    AppPointsSurroundings(AppRouter &router, AnalyticsService &analytics, TourRequests &tours, InterstitialAds &adverts)
        : m_router(router), m_analytics(analytics), m_tours(tours), m_adverts(adverts)
    {
    }
    void showInterstitialAd(const QString &event) override;
    void showPageTour(const QString &page) override;
    void logEvent(const QString &name, const QVariantMap &parameters) override;
    void openRoute(RouteId route) override;

private:
    AppRouter &m_router;
    AnalyticsService &m_analytics;
    TourRequests &m_tours;
    InterstitialAds &m_adverts;
};

} // namespace vx
