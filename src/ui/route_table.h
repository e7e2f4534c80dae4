#pragma once

#include "ui/route_list.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QObject;
class QQmlComponent;
class QQmlContext;

namespace vx {

// Every route the client knows by name: locations, links, pushed words and pages name them. Each
// has its line in the route table; a location naming none of them shows the not-found page.
enum class RouteId {
#define VX_ROUTE_ID(id, ...) id,
    VX_ROUTE_LIST(VX_ROUTE_ID)
#undef VX_ROUTE_ID
};

// Home is the root: "/" shows it, and every other page opens over it.
inline constexpr RouteId kRootRoute = RouteId::Home;
// The start page: every location shows it until the start-up has finished, and home takes its
// place once it has.
inline constexpr RouteId kStartRoute = RouteId::Init;
// Where a signed-in user opening a page for signed-out users is sent.
inline constexpr RouteId kSignedInRoute = RouteId::Account;
// The name of the error page, which is no route of its own.
inline constexpr auto kNotFoundPage = "notFound";

// Every route id, in declaration order.
const QList<RouteId> &allRouteIds();
// The route's name, exactly as locations, links and words spell it.
QString routeName(RouteId id);
// The route of an exact name; none for any other text.
std::optional<RouteId> routeNamed(const QString &name);
// The accepted forms of a route name: as written, lower case, kebab case.
QStringList routeNameForms(const QString &name);
// The route a word names in any accepted form ("topSites", "topsites", "top-sites"); none if none.
std::optional<RouteId> routeOfWord(const QString &word);
// Where a route is: "/" for the root, "/" and the name for every other.
QString routeLocation(RouteId id);

// Who may open a route: everybody, or signed-out users only (a signed-in one is sent to
// kSignedInRoute).
enum class RouteSignIn { Any, SignedOutOnly };

// What a route's page reads its arguments from: the in-app map when the navigation gave one, else
// the location's query.
struct RouteInput
{
    QVariantMap values;
    bool inApp = false;  // values is an in-app map, not a query
    QDateTime now;       // deadlines count from it
};
// Arguments that came from outside the client (a link's pushed parameters, backend text): the
// page reads them as it reads a query, never as the client's own navigation, whatever their form.
// A navigation's extra holds them in place of an in-app map.
struct LinkArguments
{
    QVariantMap values;
};
// The page's arguments; throws when the values cannot be read (the not-found page shows).
using RouteArguments = QVariantMap (*)(const RouteInput &input);
// The argument reader of a page that takes no arguments.
inline constexpr RouteArguments kNoArguments = nullptr;
// Makes the state object of a route's page from the page's arguments, owned by owner (the view).
using PageStateFactory = std::function<QObject *(const QVariantMap &arguments, QObject *owner)>;

// One line of the route table.
struct Route
{
    RouteId id;
    QString view;               // the QML view's URL
    RouteSignIn signIn = RouteSignIn::Any;
    RouteArguments arguments = nullptr;  // none: the page takes no arguments
    PageStateFactory state;     // none: the view has no state object
};

// The routes that have a page, and the error page's view.
class RouteTable
{
public:
    RouteTable(QList<Route> routes, QString notFoundView);

    const QList<Route> &routes() const { return m_routes; }
    // The line of a route; null for a route without a page.
    const Route *find(RouteId id) const;
    const QString &notFoundView() const { return m_notFoundView; }

private:
    QList<Route> m_routes;
    QString m_notFoundView;
};

// Creates a view from its component in context, as a child (and, for items, a child item) of
// parent when there is one. initial gives the view's initial properties, made for the view, which
// owns the objects among them. Null (and a warning) when the component cannot be created.
QObject *createView(QQmlComponent &component, QQmlContext *context, QObject *parent,
                    const std::function<QVariantMap(QObject *view)> &initial);
// A route's view with the page's state, made from the page's arguments by the route's state
// factory, as its `pageState`; a route without a factory gives its view none.
QObject *createPageView(QQmlComponent &component, QQmlContext *context, QObject *parent, const Route &route,
                        const QVariantMap &arguments);

} // namespace vx

Q_DECLARE_METATYPE(vx::LinkArguments)
