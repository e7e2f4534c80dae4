#pragma once

#include "core/async.h"
#include "screens/shared/points_ports.h"

#include <QObject>
#include <QPair>
#include <QStringList>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace vx::test {

// A user the test sets; changed() runs the pages' listeners.
class FakePointsAccount final : public QObject, public PointsAccount
{
    Q_OBJECT

public:
    bool valid = true;
    std::optional<User> record;
    bool newUser = false;
    QList<bool> newUserSet;

    // A signed-in user with the uid, points and plan type.
    void signIn(const QString &uid, qint64 points, const QString &type = QStringLiteral("regular"));
    void signOut();

    bool isAccountValid() const override { return valid; }
    std::optional<User> user() const override { return record; }
    bool isNewUser() const override { return newUser; }
    void setIsNewUser(bool value) override
    {
        newUser = value;
        newUserSet << value;
    }
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        return connect(this, &FakePointsAccount::changed, context, std::move(listener));
    }

Q_SIGNALS:
    void changed();
};

// Operations that complete when the test says: each call waits on its own gate, so a second
// press while one runs is seen as a second call.
class FakePointsLedger final : public QObject, public PointsLedger
{
    Q_OBJECT

public:
    int checkIns = 0;
    QStringList redeemed;
    int historyLoads = 0;
    StoreResult answer = StoreResult{true, false, false, {}, nullptr, {}};
    // Hold the answers back until release().
    bool holding = false;
    QVariantList history;
    bool loading = false;

    void release();
    QCoro::Task<StoreResult> checkIn() override;
    QCoro::Task<StoreResult> redeemPoints(QString pid) override;
    QCoro::Task<> loadPointsHistory() override;
    QVariantList pointsHistory() const override { return history; }
    bool historyLoading() const override { return loading; }
    QMetaObject::Connection onHistoryChanged(QObject *context, std::function<void()> listener) override
    {
        return connect(this, &FakePointsLedger::changed, context, std::move(listener));
    }
    // The answer with a refusal's message.
    static StoreResult refusal(const QString &message);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<StoreResult> answerWhenReleased();
    std::shared_ptr<Latch> m_gate = std::make_shared<Latch>();
};

class FakePointsPlans final : public QObject, public PointsPlans
{
    Q_OBJECT

public:
    QList<Plan> plans;
    bool loading = false;
    // token and maximum age of each load asked for.
    QList<QPair<QString, std::chrono::milliseconds>> loads;

    QList<Plan> pointPlans() const override { return plans; }
    bool loadingPointPlans() const override { return loading; }
    void loadPointPlans(QString token, std::chrono::milliseconds maxAge) override { loads.append({token, maxAge}); }
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        return connect(this, &FakePointsPlans::changed, context, std::move(listener));
    }

Q_SIGNALS:
    void changed();
};

class FakeCheckInOrders final : public QObject, public CheckInOrders
{
    Q_OBJECT

public:
    QList<Order> list;
    // Adds a "free" order paid at that time.
    void addFreeOrder(const QDateTime &paid);

    QList<Order> orders() const override { return list; }
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        return connect(this, &FakeCheckInOrders::changed, context, std::move(listener));
    }

Q_SIGNALS:
    void changed();
};

class FakePointsConfig final : public PointsConfig
{
public:
    QVariantMap values;
    int refreshes = 0;
    // When set, a refresh ends once it opens.
    std::shared_ptr<Latch> refreshGate;
    QString configText(const QString &key) const override { return values.value(key).toString(); }
    QCoro::Task<> refreshConfig() override
    {
        ++refreshes;
        if (const std::shared_ptr<Latch> gate = refreshGate)
            co_await gate->wait();
    }
};

// Records what the pages show; confirm answers `confirmAnswer`.
class FakePointsNotices final : public PointsNotices
{
public:
    struct Shown
    {
        QString kind;  // "success", "warning", "failure", "upgradeWarning", "upgradeFailure"
        QString titleKey;
        QString message;
    };
    QList<Shown> shown;
    int busyOpen = 0;
    int busyShown = 0;
    bool confirmAnswer = true;
    QList<QPair<QString, QString>> confirmations;  // title key and body
    QList<bool> prompts;                           // replace flag of each account prompt
    QList<QPair<QString, QString>> shares;         // code and link

    int showBusy() override
    {
        ++busyOpen;
        return ++busyShown;
    }
    void closeBusy(int) override { --busyOpen; }
    QCoro::Task<> showSuccess(QString titleKey, QString message) override
    {
        shown.append({"success", titleKey, message});
        co_return;
    }
    void showWarning(const QString &titleKey, const QString &message) override { shown.append({"warning", titleKey, message}); }
    void showFailure(const QString &titleKey, const QString &message) override { shown.append({"failure", titleKey, message}); }
    QCoro::Task<bool> confirm(QString titleKey, QString body) override
    {
        confirmations.append({titleKey, body});
        co_return confirmAnswer;
    }
    void showUpgradeOrShare(bool warning, const QString &titleKey, const QString &message) override
    {
        shown.append({warning ? "upgradeWarning" : "upgradeFailure", titleKey, message});
    }
    void promptAccountRequired(bool replace) override { prompts << replace; }
    void showShareActions(const QString &code, const QString &link) override { shares.append({code, link}); }
};

class FakePointsSurroundings final : public PointsSurroundings
{
public:
    QStringList adverts;
    QStringList tours;
    QList<QPair<QString, QVariantMap>> events;
    QList<RouteId> opened;
    void showInterstitialAd(const QString &event) override { adverts << event; }
    void showPageTour(const QString &page) override { tours << page; }
    void logEvent(const QString &name, const QVariantMap &parameters) override { events.append({name, parameters}); }
    void openRoute(RouteId route) override { opened << route; }
};

// All of the points pages' fakes together.
struct PointsFakes
{
    FakePointsAccount account;
    FakePointsLedger ledger;
    FakePointsPlans plans;
    FakeCheckInOrders orders;
    FakePointsConfig config;
    FakePointsNotices notices;
    FakePointsSurroundings surroundings;
};

} // namespace vx::test
