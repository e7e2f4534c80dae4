#pragma once

#include "api/user.h"
#include "vpn/node_service.h"
#include "vpn/vpn_controller.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The roles the pages and the services around them take, each declared once: a page state takes
// the few it uses. The composition root passes the adapters of page_role_adapters.h; tests pass
// their own.
namespace vx {

// The signed-in user as pages read it.
class SignedInUser
{
public:
    virtual ~SignedInUser() = default;
    virtual bool hasUser() const = 0;
    virtual bool isAccountValid() const = 0;
    virtual bool isAdminUser() const = 0;
    virtual bool isNewUser() const = 0;
    // The record; none when nobody is signed in.
    virtual std::optional<User> currentUser() const = 0;
    // The roles an administrator's record keeps after a sign-out.
    virtual QStringList keptRoles() const = 0;
    // Runs listener (with context alive) whenever the user changes.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// What the user's plan has left.
class PlanStatus
{
public:
    virtual ~PlanStatus() = default;
    // The record's plan type; none without a record.
    virtual std::optional<QString> planType() const = 0;
    virtual std::chrono::milliseconds remainingTime() const = 0;
    virtual QString remainingDataText() const = 0;
    // Whether the newest of the user's orders is in force.
    virtual bool firstOrderEnabled() const = 0;
};

// A refresh of the user's record.
struct UserRefresh
{
    // The node in use ("name|type"), told to the backend.
    std::optional<QString> node;
    // Asks for the used traffic too.
    bool used = false;
    // Skipped when the last refresh is more recent than this.
    std::optional<std::chrono::milliseconds> minimumInterval;
};

// Keeping the account's record current.
class AccountUpkeep
{
public:
    virtual ~AccountUpkeep() = default;
    // Completes once the saved user has been read.
    virtual QCoro::Task<> waitUserLoaded() = 0;
    // The failure the account leaves to its caller: none when the refresh worked or was skipped,
    // and none when it ended the session (the account shows that itself and signs out).
    virtual QCoro::Task<std::exception_ptr> refreshUser(UserRefresh refresh) = 0;
    // Signs out without revoking the token on the server (it is dead).
    virtual QCoro::Task<> logout() = 0;
    // The plan ran out: the node selection is checked again once it has time.
    virtual void clearPlanActive() = 0;
};

// The tunnel as pages show it.
class TunnelState
{
public:
    virtual ~TunnelState() = default;
    virtual bool tunneled() const = 0;
    virtual VpnController::InternetState internetState() const = 0;
    // On, and verified where the configuration asks for a verdict.
    virtual bool isConnected() const = 0;
    virtual bool globalMode() const = 0;
    virtual bool disconnectOnTestFailure() const = 0;
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// Switching the tunnel and telling it what to use.
class TunnelControl
{
public:
    virtual ~TunnelControl() = default;
    // The native library drives the tunnel.
    virtual bool nativeTunnelPresent() const = 0;
    // Throws TunnelServiceMissing when no tunnel service answers.
    virtual QCoro::Task<> connectTunnel(bool markVerified) = 0;
    virtual QCoro::Task<> disconnectTunnel(bool notify) = 0;
    virtual QCoro::Task<> pushTunnelToken() = 0;
    // The selected node.
    virtual QCoro::Task<> pushTunnelServer() = 0;
    virtual QCoro::Task<> pushRoutingMode(bool applyNow) = 0;
    virtual void setGlobalMode(bool global) = 0;
    virtual QCoro::Task<> requestTunnelAccess() = 0;
    virtual QCoro::Task<> refreshTunnelStatus(std::optional<bool> assumed, bool verify, bool notify) = 0;
};

// The node list the regions come from.
class NodeList
{
public:
    virtual ~NodeList() = default;
    virtual NodesByType enabledNodes() const = 0;
    virtual NodesByType disabledNodes() const = 0;
    virtual QHash<QString, int> regionWeights() const = 0;
    // Region id or location code -> name, in one language.
    virtual QJsonObject regionNames(const QString &language) const = 0;
    // A reload of the list is on its way.
    virtual bool nodeListInFlight() const = 0;
    // Reloads the list for the current user when it is older than maxAge (none: when it is
    // due); retestSelection: the selected node is tested again.
    virtual QCoro::Task<> refreshNodes(bool retestSelection, std::optional<std::chrono::milliseconds> maxAge) = 0;
    // Runs listener (with context alive) whenever the node state changes.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The node the tunnel uses.
class NodeChoice
{
public:
    virtual ~NodeChoice() = default;
    virtual std::optional<NodeSelection> selection() const = 0;
    // A region test runs, interactive or silent.
    virtual bool interactiveTestRunning() const = 0;
    virtual bool silentTestRunning() const = 0;
    virtual QCoro::Task<> clearNodeSelection() = 0;
    // Changes come through NodeList::onChanged too.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The test of a region's nodes that picks one of them (interactive: with its dialog and upsell
// popups; silent: without).
class RegionTester
{
public:
    virtual ~RegionTester() = default;
    virtual QCoro::Task<> selectRegion(QString type, QString region, QList<NodePtr> nodes, bool silent) = 0;
};

// Whether an API host has answered, and which.
class HostChoice
{
public:
    virtual ~HostChoice() = default;
    virtual bool hostChosen() const = 0;
    virtual QString chosenHost() const = 0;
};

// The remote configuration: its values and its reload.
class Configuration
{
public:
    virtual ~Configuration() = default;
    virtual QString configValue(const QString &key) const = 0;
    // Reloads it when it is older than maxAge (none: when it is due).
    virtual QCoro::Task<> refreshConfig(std::optional<std::chrono::milliseconds> maxAge) = 0;
};

// Where the user goes next.
class Navigation
{
public:
    virtual ~Navigation() = default;
    // A route name (any accepted form) opens its page with the arguments; an action word runs
    // its action.
    virtual void openRoute(const QString &name, const QVariantMap &arguments) = 0;
    // Text from the backend: opened outside when it is a link, else as a route or action an
    // outside text may open; the analytics event names it.
    virtual void openOutsideLink(const QString &link, const QString &event) = 0;
};

} // namespace vx
