#pragma once

#include "desktop/update_checks.h"
#include "screens/home/home_page_maker.h"
#include "screens/home/home_ports.h"
#include "support/tunnel_rig.h"

#include <QObject>
#include <QStringList>

namespace vx::test {

// The user as the test sets it; refreshes are counted and may change the user.
class FakeHomeAccount final : public QObject, public HomeAccount
{
    Q_OBJECT
public:
    bool user = true;
    bool valid = true;
    std::chrono::milliseconds remaining{std::chrono::hours(5)};
    QString data = QStringLiteral("10 GB");
    std::optional<QString> plan = QStringLiteral("free");
    QList<std::optional<QString>> refreshNodes;
    QList<std::optional<std::chrono::milliseconds>> refreshIntervals;
    // Run inside a refresh (the refreshed record arriving).
    std::function<void()> onRefresh;

    bool hasUser() const override { return user; }
    bool isAccountValid() const override { return valid; }
    std::chrono::milliseconds remainingTime() const override { return remaining; }
    QString remainingDataText() const override { return data; }
    std::optional<QString> planType() const override { return user ? plan : std::nullopt; }
    QCoro::Task<> refreshUser(std::optional<QString> node, bool, std::optional<std::chrono::milliseconds> interval) override
    {
        refreshNodes << node;
        refreshIntervals << interval;
        if (onRefresh)
            onRefresh();
        co_return;
    }
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        return connect(this, &FakeHomeAccount::changed, context, std::move(listener));
    }

Q_SIGNALS:
    void changed();
};

class FakeHomeNodes final : public HomeNodes
{
public:
    bool selected = true;
    QString type = QStringLiteral("free");
    int clears = 0;
    bool hasSelection() const override { return selected; }
    QString selectedType() const override { return selected ? type : QString(); }
    std::optional<QString> selectionKey() const override
    {
        return selected ? std::optional<QString>(QStringLiteral("Tokyo 1|") + type) : std::nullopt;
    }
    QCoro::Task<> clearNodeSelection() override
    {
        ++clears;
        selected = false;
        co_return;
    }

    // The node list after a reload, and the silent region tests asked for ("type region").
    bool testRunning = false;
    QList<QPair<QString, QList<NodePtr>>> freeRegions;
    int reloads = 0;
    QStringList silentTests;
    QCoro::Task<> refreshNodes(bool) override
    {
        ++reloads;
        co_return;
    }
    bool regionTestRunning() const override { return testRunning; }
    QList<QPair<QString, QList<NodePtr>>> enabledRegions(const QString &t) const override
    {
        return t == QLatin1String("free") ? freeRegions : QList<QPair<QString, QList<NodePtr>>>{};
    }
    QCoro::Task<> selectRegionSilently(QString t, QString region, QList<NodePtr> nodes) override
    {
        silentTests << t + QLatin1Char(' ') + region + QLatin1Char(' ') + QString::number(nodes.size());
        co_return;
    }
};

class FakeHomeInternetCheck final : public HomeInternetCheck
{
public:
    std::chrono::milliseconds bound{std::chrono::seconds(70)};
    std::chrono::milliseconds verdictWaitBound() const override { return bound; }
};

class FakeHomeHosts final : public HomeHosts
{
public:
    bool chosen = true;
    int rechecks = 0;
    bool hostChosen() const override { return chosen; }
    void recheckHostsSilently() override { ++rechecks; }
};

// Events as "name" or "name type" lines; telemetry records as "kind: message".
class FakeHomeEvents final : public HomeEvents, public HomeTelemetry
{
public:
    QStringList events;
    QStringList telemetry;
    void logEvent(const QString &name, const QVariantMap &parameters = {}) override
    {
        const QString type = parameters.value(QStringLiteral("type")).toString();
        events << (type.isEmpty() ? name : name + QLatin1Char(' ') + type);
    }
    void recordTelemetry(const QString &kind, const QString &message) override { telemetry << kind + QStringLiteral(": ") + message; }
};

// Every dialog and navigation as one line.
class FakeHomeDialogs final : public HomeDialogs, public HomeNavigation, public HomeAdverts
{
public:
    QStringList shown;
    void showPlanExpired(bool accountValid) override { shown << QStringLiteral("planExpired %1").arg(accountValid); }
    void showNoLocation(std::optional<QString> planType) override
    {
        shown << QStringLiteral("noLocation ") + planType.value_or(QStringLiteral("-"));
    }
    void showConnectionFailed() override { shown << QStringLiteral("connectionFailed"); }
    void showFailure(const QString &message) override { shown << QStringLiteral("failure ") + message; }
    void showGuestStatus() override { shown << QStringLiteral("guestStatus"); }
    void promptAccountRequired(bool replace) override { shown << QStringLiteral("accountPrompt %1").arg(replace); }
    void offerGuestMode(bool connectAfterwards) override { shown << QStringLiteral("guestOffer %1").arg(connectAfterwards); }
    void showInterstitialAd(const QString &event) override { shown << QStringLiteral("interstitial ") + event; }
    void openTopSitesOnConnect() override { shown << QStringLiteral("topSites"); }
    void dispatchAction(const QString &route, const QVariantMap & = {}) override { shown << QStringLiteral("route ") + route; }
};

class FakeHomeSettings final : public HomeMenus, public HomeConnectPreferences
{
public:
    QVariantList menu;
    QVariantList appBar;
    bool showSites = true;
    QVariantList sideMenuSections() const override { return menu; }
    QVariantList appBarMenuItems() const override { return appBar; }
    QMetaObject::Connection onChanged(QObject *, std::function<void()>) override { return {}; }
    bool showSitesOnConnect() const override { return showSites; }
};

// The update checks started, with their options.
class FakeUpdateChecks final : public UpdateChecks
{
public:
    QList<UpdateCheckOptions> started;
    QCoro::Task<> checkForUpdate(UpdateCheckOptions options) override
    {
        started << options;
        co_return;
    }
};

// Home pages over the simulated tunnel with these fakes, for views loaded without the client.
class FakeHomeScreen final : public HomePageMaker
{
public:
    HomeScreenState *makeHomePage(QObject *owner) override;

    FakeHomeAccount account;
    FakeHomeNodes nodes;
    FakeHomeHosts hosts;
    FakeHomeEvents events;
    FakeHomeDialogs dialogs;
    FakeHomeSettings settings;
    FakeUpdateChecks updates;
    FakeHomeInternetCheck internet;
    TunnelRig tunnel;
};

} // namespace vx::test
