#pragma once

#include "api/order.h"
#include "api/plan.h"
#include "api/user.h"
#include "store/store_model.h"
#include "ui/route_table.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// The user as the points pages see it.
class PointsAccount
{
public:
    virtual ~PointsAccount() = default;
    virtual bool isAccountValid() const = 0;
    // The record; none without a user.
    virtual std::optional<User> user() const = 0;
    virtual bool isNewUser() const = 0;
    virtual void setIsNewUser(bool value) = 0;
    // Runs listener (with context alive) whenever the user changes.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The points operations of the backend and the history of movements.
class PointsLedger
{
public:
    virtual ~PointsLedger() = default;
    virtual QCoro::Task<StoreResult> checkIn() = 0;
    virtual QCoro::Task<StoreResult> redeemPoints(QString pid) = 0;
    virtual QCoro::Task<> loadPointsHistory() = 0;
    virtual QVariantList pointsHistory() const = 0;
    virtual bool historyLoading() const = 0;
    virtual QMetaObject::Connection onHistoryChanged(QObject *context, std::function<void()> listener) = 0;
};

// The plans bought with points.
class PointsPlans
{
public:
    virtual ~PointsPlans() = default;
    virtual QList<Plan> pointPlans() const = 0;
    // A load of the points plans is running.
    virtual bool loadingPointPlans() const = 0;
    // Started, not awaited: the points plans when older than maxAge.
    virtual void loadPointPlans(QString token, std::chrono::milliseconds maxAge) = 0;
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The user's orders, in force or not.
class CheckInOrders
{
public:
    virtual ~CheckInOrders() = default;
    virtual QList<Order> orders() const = 0;
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The configuration the points pages read, and its refresh.
class PointsConfig
{
public:
    virtual ~PointsConfig() = default;
    // The text of key, "" without one.
    virtual QString configText(const QString &key) const = 0;
    // Refreshes the configuration when it is due; never throws.
    virtual QCoro::Task<> refreshConfig() = 0;
};

// What the points pages show over themselves, with translated texts.
class PointsNotices
{
public:
    virtual ~PointsNotices() = default;
    // A busy popup the user cannot dismiss; closed by its handle.
    virtual int showBusy() = 0;
    virtual void closeBusy(int handle) = 0;
    // A check icon in the primary colour, the title and the message (may be empty); completes
    // when it closes.
    virtual QCoro::Task<> showSuccess(QString titleKey, QString message) = 0;
    // The warning icon and title in orange, the message.
    virtual void showWarning(const QString &titleKey, const QString &message) = 0;
    // The brand error image, the title in red, the message as text.
    virtual void showFailure(const QString &titleKey, const QString &message) = 0;
    // A yes-or-no question; true when confirmed.
    virtual QCoro::Task<bool> confirm(QString titleKey, QString body) = 0;
    // The prompt leading to the store or to sharing, its answer followed: a warning or a failure
    // look.
    virtual void showUpgradeOrShare(bool warning, const QString &titleKey, const QString &message) = 0;
    // Offers signing in or up; replace: a chosen page takes the caller's place and a dismissed
    // prompt closes the caller.
    virtual void promptAccountRequired(bool replace) = 0;
    // The ways to pass a referral on.
    virtual void showShareActions(const QString &code, const QString &link) = 0;
};

// The rest of the app the points pages touch: adverts, tours, analytics and routes.
class PointsSurroundings
{
public:
    virtual ~PointsSurroundings() = default;
    virtual void showInterstitialAd(const QString &event) = 0;
    virtual void showPageTour(const QString &page) = 0;
    virtual void logEvent(const QString &name, const QVariantMap &parameters) = 0;
    virtual void openRoute(RouteId route) = 0;
};

} // namespace vx
