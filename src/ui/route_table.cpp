/*
 * Maps route ids to names, accepted spellings and paths, and creates the QML views of pages. The
 * names and the enum expand from one macro list, so an id doubles as the index of its name.
 * createPageView goes through createView, which sets the state object between the start and the
 * completion of the view's creation, so bindings find it on their first run.
 */
#include "ui/route_table.h"

#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>

#include <array>
#include <utility>

namespace vx {

namespace {

struct RouteName
{
    RouteId id;
    const char *name;
};

// The route names, in the order of the ids.
constexpr std::array kRouteNames{
#define VX_ROUTE_NAME(id, name, ...) RouteName{RouteId::id, name},
    VX_ROUTE_LIST(VX_ROUTE_NAME)
#undef VX_ROUTE_NAME
};

} // namespace

const QList<RouteId> &allRouteIds()
{
    static const QList<RouteId> ids = [] {
        QList<RouteId> out;
        for (const RouteName &route : kRouteNames)
            out << route.id;
        return out;
    }();
    return ids;
}

QString routeName(RouteId id)
{
    // Relies on RouteId counting up from 0 with no explicit values, in the same list order as the
    // array.
    return QString::fromLatin1(kRouteNames[std::size_t(static_cast<int>(id))].name);
}

std::optional<RouteId> routeNamed(const QString &name)
{
    for (const RouteName &route : kRouteNames)
        if (name == QLatin1String(route.name))
            return route.id;
    return std::nullopt;
}

QStringList routeNameForms(const QString &name)
{
    QString kebab;
    // Each capital becomes a hyphen and its lower case, except that no hyphen leads: "topSites"
    // gives "top-sites". Forms that coincide are listed once.
    for (QChar c : name) {
        if (c.isUpper()) {
            if (!kebab.isEmpty())
                kebab += QLatin1Char('-');
            kebab += c.toLower();
        } else {
            kebab += c;
        }
    }
    QStringList forms{name};
    for (const QString &f : {name.toLower(), kebab})
        if (!forms.contains(f))
            forms << f;
    return forms;
}

// The word itself is not case-folded, so "TOPSITES" names nothing. If two routes shared a form,
// the earlier one would win.
std::optional<RouteId> routeOfWord(const QString &word)
{
    for (const RouteName &route : kRouteNames)
        if (routeNameForms(QString::fromLatin1(route.name)).contains(word))
            return route.id;
    return std::nullopt;
}

QString routeLocation(RouteId id)
{
    return id == kRootRoute ? QStringLiteral("/") : QLatin1Char('/') + routeName(id);
}

RouteTable::RouteTable(QList<Route> routes, QString notFoundView)
    : m_routes(std::move(routes)), m_notFoundView(std::move(notFoundView))
{
}

// The pointer leads into the table's own list, so it must not outlive the table.
const Route *RouteTable::find(RouteId id) const
{
    for (const Route &route : m_routes)
        if (route.id == id)
            return &route;
    return nullptr;
}

QObject *createView(QQmlComponent &component, QQmlContext *context, QObject *parent,
                    const std::function<QVariantMap(QObject *view)> &initial)
{
    // Initial properties and parents must be set between beginCreate and completeCreate, before
    // the bindings are first evaluated.
    QObject *view = component.beginCreate(context);
    if (!view) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    if (initial) {
        const QVariantMap properties = initial(view);
        // The view owns what it was given: the script engine never collects it.
        for (const QVariant &value : properties)
            if (QObject *object = value.value<QObject *>())
                QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
        component.setInitialProperties(view, properties);
    }
    if (parent) {
        view->setParent(parent);
        // A visual item also needs a parent item to be drawn; the QObject parent only settles
        // ownership.
        if (auto *item = qobject_cast<QQuickItem *>(view))
            item->setParentItem(qobject_cast<QQuickItem *>(parent));
    }
    component.completeCreate();
    // Errors can still surface on completion. Deleting the view also frees the children made for
    // it, such as its state object.
    if (component.isError()) {
        qWarning().noquote() << component.errorString();
        delete view;
        return nullptr;
    }
    return view;
}

QObject *createPageView(QQmlComponent &component, QQmlContext *context, QObject *parent, const Route &route,
                        const QVariantMap &arguments)
{
    if (!route.state)
        return createView(component, context, parent, {});
    // Capturing by reference is fine because createView calls the function before it returns.
    return createView(component, context, parent, [&](QObject *view) {
        return QVariantMap{{QStringLiteral("pageState"), QVariant::fromValue(route.state(arguments, view))}};
    });
}

} // namespace vx
