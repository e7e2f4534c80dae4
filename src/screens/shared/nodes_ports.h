#pragma once

#include "vpn/node_service.h"

#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// Node types of the region lists.
namespace nodetype {
inline constexpr auto kFree = "free";
inline constexpr auto kFreeSignup = "free_signup";
inline constexpr auto kRegular = "regular";
inline constexpr auto kVip = "vip";
} // namespace nodetype

// The node list the region views read.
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
    // Reloads the list when it is older than maxAge (none: when it is due).
    virtual QCoro::Task<> refreshNodes(std::optional<std::chrono::milliseconds> maxAge) = 0;
    // Runs `listener` (with `context` alive) whenever the node state changes.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The node the tunnel uses, and the region tests that pick it.
class NodeChoice
{
public:
    virtual ~NodeChoice() = default;
    virtual std::optional<NodeSelection> selection() const = 0;
    virtual bool interactiveTestRunning() const = 0;
    virtual bool silentTestRunning() const = 0;
    virtual QCoro::Task<> clearNodeSelection() = 0;
    // Runs `listener` (with `context` alive) whenever the node state changes.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The test of a region's nodes that picks one of them (interactive: with its dialog and
// upsell popups; silent: without).
class RegionTester
{
public:
    virtual ~RegionTester() = default;
    virtual QCoro::Task<> selectRegion(QString type, QString region, QList<NodePtr> nodes, bool silent) = 0;
};

// Country flags by location code, with the brand flag for codes that have none.
class FlagImages
{
public:
    virtual ~FlagImages() = default;
    // An image URL for the region's or code's flag.
    virtual QString flagUrl(const QString &regionOrCode) const = 0;
    // A flag that failed to load in a view: the code shows the brand flag from now on.
    virtual void markFlagFailed(const QString &regionOrCode) = 0;
};

// What the node views ask of the signed-in user.
class NodesAccount
{
public:
    virtual ~NodesAccount() = default;
    virtual bool hasUser() const = 0;
    virtual bool isNewUser() const = 0;
    virtual bool isAdminUser() const = 0;
    // The record's plan type; none without a record.
    virtual std::optional<QString> planType() const = 0;
    // Whether the newest of the user's orders is in force.
    virtual bool firstOrderEnabled() const = 0;
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// Translations and the user's country as the node views read them.
class NodesLocale
{
public:
    virtual ~NodesLocale() = default;
    virtual QString language() const = 0;
    // A null text when no table has the key.
    virtual QString translation(const QString &key) const = 0;
    virtual QString manualCountry() const = 0;
    virtual QString countryDisplayName(const QString &code) const = 0;
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The configuration the nodes page reads, and its refresh.
class NodesConfig
{
public:
    virtual ~NodesConfig() = default;
    virtual QString configValue(const QString &key) const = 0;
    virtual QCoro::Task<> refreshConfig(std::chrono::milliseconds maxAge) = 0;
};

// The guided tour of a page.
class PageTours
{
public:
    virtual ~PageTours() = default;
    virtual void showPageTour(const QString &page) = 0;
};

// Where the node views lead: routes, actions and configured links.
class NodesNavigation
{
public:
    virtual ~NodesNavigation() = default;
    virtual void openLinkOrRoute(const QString &link, const QString &event) = 0;
    virtual void dispatchAction(const QString &route, const QVariantMap &parameters) = 0;
};

// Analytics events of the node views.
class NodesEvents
{
public:
    virtual ~NodesEvents() = default;
    virtual void logEvent(const QString &name, const QVariantMap &parameters) = 0;
};

// The dialogs of the nodes page.
class NodesDialogs
{
public:
    virtual ~NodesDialogs() = default;
    // The confirm dialog about the current country; true when the user asks for the settings.
    virtual QCoro::Task<bool> confirmCountrySettings(const QString &title, const QString &body,
                                                     const QString &confirmLabel) = 0;
};

// What the region panel and the region list page work with.
struct RegionPageCollaborators
{
    NodeList &nodes;
    NodeChoice &choice;
    RegionTester &tester;
    FlagImages &flags;
    NodesAccount &account;
    NodesLocale &locale;
    NodesNavigation &navigation;
    NodesEvents &events;
};

} // namespace vx
