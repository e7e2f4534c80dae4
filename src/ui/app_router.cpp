#include "ui/app_router.h"

#include "core/qml_instances.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include <algorithm>

namespace vx {

namespace {

// Query values as a form decodes them ("+" is a space); a repeated key keeps its last value.
QVariantMap parseQuery(const QString &query)
{
    QVariantMap out;
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        QString key = eq < 0 ? pair : pair.left(eq);
        QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        key.replace(QLatin1Char('+'), QLatin1Char(' '));
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        out.insert(QUrl::fromPercentEncoding(key.toUtf8()), QUrl::fromPercentEncoding(value.toUtf8()));
    }
    return out;
}

bool extraInitialized(const QVariant &extra)
{
    if (extra.metaType() != QMetaType::fromType<QVariantMap>())
        return false;
    const QVariant flag = extra.toMap().value(QStringLiteral("initialized"));
    return flag.metaType() == QMetaType::fromType<bool>() && flag.toBool();
}

struct Split
{
    QString path;
    QString query;
};

Split splitLocation(const QString &location)
{
    QString rest = location;
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest.truncate(hash);
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    Split s{q < 0 ? rest : rest.left(q), q < 0 ? QString() : rest.mid(q + 1)};
    if (s.path.isEmpty())
        s.path = QStringLiteral("/");
    if (s.path.size() > 1 && s.path.endsWith(QLatin1Char('/')))
        s.path.chop(1);
    return s;
}

RoutePage notFoundPage()
{
    return RoutePage{QString::fromLatin1(kNotFoundPage), {}};
}

} // namespace

AppRouter::AppRouter(const RouteTable &routes, const SignInState &signIn, ClockSource clock, QObject *parent)
    : QObject(parent), m_routes(routes), m_signIn(signIn), m_clock(std::move(clock))
{
}

AppRouter *AppRouter::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<AppRouter>(engine, "Router");
}

void AppRouter::completeStartup()
{
    if (m_startupCompleted)
        return;
    m_startupCompleted = true;
    m_startupNotifier.notifyAll();
    Q_EMIT startupCompletedChanged();
}

QCoro::Task<> AppRouter::waitForStartup()
{
    while (!m_startupCompleted)
        co_await m_startupNotifier.wait();
}

QList<RouteId> AppRouter::routesAt(const QString &path) const
{
    if (path == QLatin1String("/"))
        return {kRootRoute};
    const std::optional<RouteId> route = path.startsWith(QLatin1Char('/')) ? routeNamed(path.mid(1)) : std::nullopt;
    if (!route)
        return {};
    // Every page but the start page opens over the root.
    if (*route == kRootRoute || *route == kStartRoute)
        return {*route};
    return {kRootRoute, *route};
}

std::optional<QString> AppRouter::redirectOf(RouteId route, const QVariant &extra) const
{
    // The start page gives way to home once the start-up has finished.
    if (route == kStartRoute && (m_startupCompleted || extraInitialized(extra)))
        return routeLocation(kRootRoute);
    const Route *line = m_routes.find(route);
    if (line && line->signIn == RouteSignIn::SignedOutOnly && m_signIn.isAccountValid())
        return routeLocation(kSignedInRoute);
    return std::nullopt;
}

RoutePage AppRouter::pageOf(RouteId route, const QVariant &extra, const QVariantMap &query) const
{
    const Route *line = m_routes.find(route);
    if (!line)
        return notFoundPage();
    if (!line->arguments)
        return RoutePage{routeName(route), {}};
    // The start-up's mark alone is no argument map: a link opened at start-up keeps its query,
    // and its values stay a link's, not the client's own. Arguments from outside are read as a
    // query is, whatever form they came in.
    const bool fromLink = extra.metaType() == QMetaType::fromType<LinkArguments>();
    QVariantMap values = fromLink ? extra.value<LinkArguments>().values : extra.toMap();
    if (!fromLink)
        values.remove(QStringLiteral("initialized"));
    const bool inApp = extra.metaType() == QMetaType::fromType<QVariantMap>() && !values.isEmpty();
    const bool given = inApp || (fromLink && !values.isEmpty());
    try {
        return RoutePage{routeName(route), line->arguments(RouteInput{given ? values : query, inApp, m_clock()})};
    } catch (...) {
        return notFoundPage();
    }
}

RouteResolution AppRouter::resolve(const QString &location, const QVariant &extra) const
{
    RouteResolution result;
    QString current = location.isEmpty() ? QStringLiteral("/") : location;

    // Redirects until none applies (a redirect to the same path is none); a chain longer than
    // the limit shows the error page. Until the start-up has finished every location shows the
    // start page, except the first navigation of the finished start-up (extra {"initialized": true}).
    for (;;) {
        const Split split = splitLocation(current);
        const QList<RouteId> routes = routesAt(split.path);
        auto moves = [&split](const std::optional<QString> &target) {
            return target && splitLocation(*target).path != split.path;
        };
        std::optional<QString> target;
        if (!m_startupCompleted && !extraInitialized(extra))
            target = routeLocation(kStartRoute);
        if (!moves(target)) {
            target.reset();
            for (RouteId route : routes) {
                if (moves(target = redirectOf(route, extra)))
                    break;
                target.reset();
            }
        }
        if (moves(target)) {
            if (++result.redirects > kMaxRedirects) {
                result.location = current;
                result.pages = {notFoundPage()};
                return result;
            }
            current = *target;
            continue;
        }

        result.location = current;
        const QVariantMap query = parseQuery(split.query);
        for (RouteId route : routes) {
            // Only the page the location names takes the arguments.
            const bool top = route == routes.last();
            const RoutePage page = pageOf(route, top ? extra : QVariant(), top ? query : QVariantMap());
            // A route without a page, or arguments that cannot be read, show the error page alone.
            if (page.notFound()) {
                result.pages = {page};
                return result;
            }
            result.pages << page;
        }
        if (result.pages.isEmpty())
            result.pages = {notFoundPage()};
        return result;
    }
}

RouteEntry AppRouter::makeEntry(const QString &location, const RoutePage &page)
{
    return RouteEntry{m_nextKey++, location, page};
}

void AppRouter::go(const QString &location, const QVariant &extra)
{
    const RouteResolution r = resolve(location, extra);
    QList<RouteEntry> stack;
    for (const RoutePage &page : r.pages) {
        const bool top = &page == &r.pages.last();
        const std::optional<RouteId> route = routeNamed(page.name);
        const QString loc = top || !route ? r.location : routeLocation(*route);
        // Keep a lower page that is already shown, so going to a child keeps home alive.
        if (!top && m_stack.size() > stack.size() && m_stack.at(stack.size()).page.name == page.name)
            stack << m_stack.at(stack.size());
        else
            stack << makeEntry(loc, page);
    }
    setStack(std::move(stack));
}

void AppRouter::setStack(QList<RouteEntry> stack)
{
    const int previousTop = m_stack.isEmpty() ? 0 : m_stack.last().key;
    m_stack = std::move(stack);
    Q_EMIT stackChanged();
    if (!m_stack.isEmpty() && m_stack.last().key != previousTop)
        Q_EMIT topChanged(m_stack.last().location, m_stack.last().page.name);
}

void AppRouter::push(const QString &location, const QVariant &extra)
{
    const RouteResolution r = resolve(location, extra);
    if (m_stack.isEmpty()) {
        go(location, extra);
        return;
    }
    QList<RouteEntry> stack = m_stack;
    stack << makeEntry(r.location, r.pages.last());
    setStack(std::move(stack));
}

void AppRouter::replace(const QString &location, const QVariant &extra)
{
    if (m_stack.isEmpty()) {
        go(location, extra);
        return;
    }
    const RouteResolution r = resolve(location, extra);
    QList<RouteEntry> stack = m_stack;
    stack.last() = makeEntry(r.location, r.pages.last());
    setStack(std::move(stack));
}

bool AppRouter::pop()
{
    if (m_stack.size() <= 1)
        return false;
    QList<RouteEntry> stack = m_stack;
    stack.removeLast();
    setStack(std::move(stack));
    return true;
}

void AppRouter::go(RouteId route, const QVariant &extra)
{
    go(routeLocation(route), extra);
}

void AppRouter::push(RouteId route, const QVariant &extra)
{
    push(routeLocation(route), extra);
}

void AppRouter::replace(RouteId route, const QVariant &extra)
{
    replace(routeLocation(route), extra);
}

namespace {

// Where a word leads: its route, or a location nothing is at.
QString locationOfWord(const QString &word)
{
    const std::optional<RouteId> route = routeOfWord(word);
    return route ? routeLocation(*route) : QLatin1Char('/') + word;
}

} // namespace

void AppRouter::goNamed(const QString &name, const QVariant &extra)
{
    go(locationOfWord(name), extra);
}

void AppRouter::pushNamed(const QString &name, const QVariant &extra)
{
    push(locationOfWord(name), extra);
}

bool AppRouter::stackHolds(const QString &pageName) const
{
    return std::any_of(m_stack.cbegin(), m_stack.cend(),
                       [&pageName](const RouteEntry &entry) { return entry.page.name == pageName; });
}

QString AppRouter::currentLocation() const
{
    return m_stack.isEmpty() ? QString() : m_stack.last().location;
}

QVariantList AppRouter::stackForView() const
{
    QVariantList list;
    for (const RouteEntry &e : m_stack)
        list << QVariantMap{{QStringLiteral("key"), e.key},
                            {QStringLiteral("name"), e.page.name},
                            {QStringLiteral("location"), e.location},
                            // The start page shows no control before its first frame.
                            {QStringLiteral("plainFrame"), e.page.name == routeName(kStartRoute)}};
    return list;
}

QObject *AppRouter::createPage(int key, QObject *holder)
{
    const auto entry = std::find_if(m_stack.cbegin(), m_stack.cend(), [key](const RouteEntry &e) { return e.key == key; });
    QQmlEngine *engine = holder ? qmlEngine(holder) : nullptr;
    if (entry == m_stack.cend() || !engine)
        return nullptr;
    const std::optional<RouteId> route = routeNamed(entry->page.name);
    const Route *line = route ? m_routes.find(*route) : nullptr;
    QQmlComponent component(engine, QUrl(line ? line->view : m_routes.notFoundView()));
    // The page's arguments, callbacks included, reach its state here, never through QML.
    QObject *page = line ? createPageView(component, qmlContext(holder), holder, *line, entry->page.arguments)
                         : createView(component, qmlContext(holder), holder, {});
    if (page)
        QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
    return page;
}

} // namespace vx
