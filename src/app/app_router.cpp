/*
 * Turns location strings into a stack of pages for the view. go(), push() and replace() pass the
 * location to resolve(), which splits it, matches it against a static route table, follows
 * redirects and builds the pages without changing the router. The resulting stack is stored by
 * setStack(), which sends the change signals. Until completeStartup() is called, navigations are
 * redirected to the start page unless their extra value marks the start-up as initialized. The map
 * of page views is shared by the whole process, not held per router.
 */
#include "app/app_router.h"

#include "core/qml_instances.h"

#include <QHash>
#include <QQmlEngine>
#include <QUrl>

namespace vx {

namespace {

constexpr auto kInitLocation = "/init";
constexpr auto kPlaceholderPage = "qrc:/Velmorix/app/RoutePlaceholderPage.qml";
constexpr auto kNotFoundPage = "qrc:/Velmorix/app/NotFoundPage.qml";

QHash<QString, QString> &pageRegistry()
{
    static QHash<QString, QString> pages;
    return pages;
}

// Query values as a form decodes them ("+" is a space); a repeated key keeps its last value.
QVariantMap parseQuery(const QString &query)
{
    QVariantMap out;
    // Split before decoding, so an encoded "&" or "=" stays part of its key or value.
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Only the first "=" separates: "a=b=c" gives key "a" and value "b=c". A pair without "="
        // gets an empty value.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        QString key = eq < 0 ? pair : pair.left(eq);
        QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        // Plus signs are replaced before percent decoding, so an encoded plus survives: "a+b%2Bc"
        // becomes "a b+c".
        key.replace(QLatin1Char('+'), QLatin1Char(' '));
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        out.insert(QUrl::fromPercentEncoding(key.toUtf8()), QUrl::fromPercentEncoding(value.toUtf8()));
    }
    return out;
}

// Both types must match exactly: a map whose "initialized" is the number 1 or the text "true" does
// not count.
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

// The fragment is cut first, so a "?" behind "#" starts no query. "/login/?x=1#top" gives path
// "/login" and query "x=1"; "?x=1" gives path "/". One trailing slash is dropped, except from "/"
// itself.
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

// The routes matched by a path, outermost first; empty when nothing matches.
QList<const RouteDefinition *> matchPath(const QString &path)
{
    // The returned pointers refer to the static table and so stay valid. Paths are compared
    // exactly, including case, and children are searched one level deep.
    for (const RouteDefinition &top : buildRouteTable()) {
        if (top.path == path)
            return {&top};
        // Avoids a double slash: under "/" the child "login" is compared as "/login", and the
        // match is home followed by login.
        const QString base = top.path.endsWith(QLatin1Char('/')) ? top.path : top.path + QLatin1Char('/');
        for (const RouteDefinition &child : top.children)
            if (base + child.path == path)
                return {&top, &child};
    }
    return {};
}

} // namespace

RouteDefinition buildRoute(const QString &name, const QString &prefix,
                           const std::optional<QString> &pathOverride, bool unnamed,
                           QList<RouteDefinition> children)
{
    RouteDefinition route;
    // An empty override is not the same as none: prefix "/" with an empty override gives "/",
    // without an override it gives "/" plus the name.
    route.path = prefix + pathOverride.value_or(name);
    route.name = unnamed ? QString() : name;
    route.pageName = name;
    route.redirect = routeRedirectFor(name);
    route.children = std::move(children);
    return route;
}

const QList<RouteDefinition> &buildRouteTable()
{
    static const QList<RouteDefinition> table = [] {
        QList<RouteDefinition> children;
        for (const QString &name : childRouteNames())
            children << buildRoute(name);
        const QString slash = QStringLiteral("/");
        // Home appears twice with the same page. Only the "/" entry has children, so a child's
        // location also yields a home page beneath it.
        return QList<RouteDefinition>{
            buildRoute(QString::fromLatin1(route::kInit), slash),
            buildRoute(QString::fromLatin1(route::kHome), slash, std::nullopt, true),
            buildRoute(QString::fromLatin1(route::kHome), slash, QString(), false, children),
        };
    }();
    return table;
}

RouteRedirect routeRedirectFor(const QString &name)
{
    if (name == QLatin1String(route::kInit))
        return &redirectInitToHome;
    if (name == QLatin1String(route::kLogin) || name == QLatin1String(route::kCode)
        || name == QLatin1String(route::kRegister))
        return &redirectSignedInToAccount;
    return nullptr;
}

std::optional<QString> redirectUntilStarted(const RouterState &state)
{
    if (state.startupCompleted || extraInitialized(state.extra))
        return std::nullopt;
    // When the location is already the start page, this answer names the same path and resolve()
    // takes it as no redirect, so it does not loop.
    return QString::fromLatin1(kInitLocation);
}

std::optional<QString> redirectInitToHome(const RouterState &state)
{
    // The same condition that lifts redirectUntilStarted(), so the two cannot send a navigation
    // back and forth between "/init" and home.
    if (state.startupCompleted || extraInitialized(state.extra))
        return AppRouter::locationOfRoute(QString::fromLatin1(route::kHome));
    return std::nullopt;
}

std::optional<QString> redirectSignedInToAccount(const RouterState &state)
{
    if (state.accountValid)
        return AppRouter::locationOfRoute(QString::fromLatin1(route::kAccount));
    return std::nullopt;
}

RoutePage buildNotFoundPage()
{
    return RoutePage{QString::fromLatin1(route::kNotFound), {}};
}

// The sign-in state is kept by reference and read on each pass of resolve(), so it must outlive
// the router.
AppRouter::AppRouter(const SignInState &signIn, ClockSource clock, QObject *parent)
    : QObject(parent), m_signIn(signIn), m_clock(std::move(clock))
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
    // Set before the waiters are woken, because waitForStartup() checks it again. Nothing
    // navigates here: a stack showing the start page stays until the next navigation.
    m_startupCompleted = true;
    m_startupNotifier.notifyAll();
    Q_EMIT startupCompletedChanged();
}

QCoro::Task<> AppRouter::waitForStartup()
{
    // Returns at once after the start-up has completed; a wake-up without the flag set waits
    // again.
    while (!m_startupCompleted)
        co_await m_startupNotifier.wait();
}

// Expects the exact name; other forms go through canonicalRouteName() first. Home answers "/", not
// "/home".
QString AppRouter::locationOfRoute(const QString &name)
{
    if (name == QLatin1String(route::kInit))
        return QString::fromLatin1(kInitLocation);
    if (name == QLatin1String(route::kHome))
        return QStringLiteral("/");
    if (childRouteNames().contains(name))
        return QStringLiteral("/") + name;
    return {};
}

QStringList AppRouter::routeNameForms(const QString &name)
{
    QString kebab;
    for (QChar c : name) {
        if (c.isUpper()) {
            // No dash is put before a leading capital. "topSites" gives "topSites", "topsites" and
            // "top-sites", while "login" gives one form since repeats are skipped.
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

// The word itself is not lower-cased, so "TopSites" does not match "topSites". Child names are
// tried before home and init, and the first match wins.
QString AppRouter::canonicalRouteName(const QString &word)
{
    QStringList all = childRouteNames();
    all << QString::fromLatin1(route::kHome) << QString::fromLatin1(route::kInit);
    for (const QString &name : all)
        if (routeNameForms(name).contains(word))
            return name;
    return {};
}

// The pages of the result are never empty: an unknown path and a too long redirect chain both give
// the error page. The callers take the last page on that basis.
RouteResolution AppRouter::resolve(const QString &location, const QVariant &extra) const
{
    RouteResolution result;
    QString current = location.isEmpty() ? QStringLiteral("/") : location;

    // Redirects until none applies (a redirect to the same path is none); a chain longer than
    // the limit shows the error page.
    for (;;) {
        const Split split = splitLocation(current);
        const QList<const RouteDefinition *> routes = matchPath(split.path);
        const RouterState state{current, extra, m_startupCompleted, m_signIn.isAccountValid()};
        // Compares paths only, so a redirect that differs just in its query is ignored.
        auto moves = [&split](const std::optional<QString> &target) {
            return target && splitLocation(*target).path != split.path;
        };
        // The start-up gate goes before the routes' own redirects, so even an unknown path leads
        // to the start page while the gate is closed.
        std::optional<QString> target = redirectUntilStarted(state);
        if (!moves(target)) {
            target.reset();
            // Outermost route first; the first redirect that moves wins. The reset drops an answer
            // that did not move, so the test after the loop sees none.
            for (const RouteDefinition *route : routes) {
                if (route->redirect && moves(target = route->redirect(state)))
                    break;
                target.reset();
            }
        }
        if (moves(target)) {
            // With a limit of 5, the sixth move ends the chain. The result then holds the last
            // location reached and a count of 6.
            if (++result.redirects > kMaxRedirects) {
                result.location = current;
                result.pages = {buildNotFoundPage()};
                return result;
            }
            // The target replaces the whole location, so the old query is gone, while extra is
            // kept for the next pass.
            current = *target;
            continue;
        }

        result.location = current;
        if (routes.isEmpty()) {
            result.pages = {buildNotFoundPage()};
            return result;
        }
        const QVariantMap query = parseQuery(split.query);
        // For "/login?x=1" after the start-up and signed out, home is built without arguments and
        // login gets x=1.
        for (const RouteDefinition *route : routes) {
            // Only the page the location names takes the arguments.
            const bool top = route == routes.last();
            result.pages << buildRoutePage(route->pageName, top ? extra : QVariant(),
                                           top ? query : QVariantMap(), m_clock());
        }
        return result;
    }
}

RouteEntry AppRouter::makeEntry(const QString &location, const RoutePage &page)
{
    // Keys count up from 1 and are not reused on the stack, so two entries for the same location
    // still differ and 0 is free to mean no page.
    return RouteEntry{m_nextKey++, location, page};
}

void AppRouter::go(const QString &location, const QVariant &extra)
{
    const RouteResolution r = resolve(location, extra);
    QList<RouteEntry> stack;
    for (const RoutePage &page : r.pages) {
        // Compared by address, so two pages with the same name are not confused.
        const bool top = &page == &r.pages.last();
        const QString loc = top ? r.location : locationOfRoute(page.name);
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
    // Tops are compared by key, not by location, so showing the same location afresh also sends
    // topChanged. Both signals are sent after the new stack is stored, stackChanged first.
    const int previousTop = m_stack.isEmpty() ? 0 : m_stack.last().key;
    m_stack = std::move(stack);
    Q_EMIT stackChanged();
    if (!m_stack.isEmpty() && m_stack.last().key != previousTop)
        Q_EMIT topChanged(m_stack.last().location, m_stack.last().page.name);
}

void AppRouter::push(const QString &location, const QVariant &extra)
{
    const RouteResolution r = resolve(location, extra);
    // On an empty stack go() is used, so that a child page gets home beneath it. Otherwise just
    // the last resolved page is added and the pages under it are left out.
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
    // The entry gets a new key, so the view sees another page even for the same location. The
    // pages below keep theirs.
    stack.last() = makeEntry(r.location, r.pages.last());
    setStack(std::move(stack));
}

bool AppRouter::pop()
{
    // The bottom page is not removed; false tells the caller that nothing changed.
    if (m_stack.size() <= 1)
        return false;
    QList<RouteEntry> stack = m_stack;
    stack.removeLast();
    setStack(std::move(stack));
    return true;
}

void AppRouter::goNamed(const QString &name, const QVariant &extra)
{
    const QString canonical = canonicalRouteName(name);
    // "top-sites" goes to "/topSites". A word that is no route name is used as a path, so
    // "login?x=1" keeps its query and an empty word leads to home.
    go(canonical.isEmpty() ? QStringLiteral("/") + name : locationOfRoute(canonical), extra);
}

void AppRouter::pushNamed(const QString &name, const QVariant &extra)
{
    const QString canonical = canonicalRouteName(name);
    push(canonical.isEmpty() ? QStringLiteral("/") + name : locationOfRoute(canonical), extra);
}

QString AppRouter::currentLocation() const
{
    return m_stack.isEmpty() ? QString() : m_stack.last().location;
}

QVariantList AppRouter::stackForView() const
{
    QVariantList list;
    for (const RouteEntry &e : m_stack) {
        // Values QML cannot hold (callbacks, records) stay with the page's C++ state.
        QVariantMap args;
        // The filter works on a copy; the entry keeps its callback. Only values of exactly this
        // type are left out.
        for (auto it = e.page.arguments.constBegin(); it != e.page.arguments.constEnd(); ++it)
            if (it->metaType() != QMetaType::fromType<DeviceLoginCallback>())
                args.insert(it.key(), *it);
        list << QVariantMap{{QStringLiteral("key"), e.key},
                            {QStringLiteral("name"), e.page.name},
                            {QStringLiteral("location"), e.location},
                            {QStringLiteral("page"), pageUrlFor(e.page.name)},
                            // The start page shows no control before its first frame.
                            {QStringLiteral("plainFrame"), e.page.name == QLatin1String(route::kInit)},
                            {QStringLiteral("arguments"), args}};
    }
    return list;
}

void AppRouter::registerRoutePage(const QString &name, const QString &qmlUrl)
{
    // A second registration of a name replaces the first. No signal is sent, so a stack the view
    // has already read keeps its old URL until it is read again.
    pageRegistry().insert(name, qmlUrl);
}

QString AppRouter::pageUrlFor(const QString &name)
{
    // Answered before the registry is asked, so registering a view under this name has no effect.
    if (name == QLatin1String(route::kNotFound))
        return QString::fromLatin1(kNotFoundPage);
    return pageRegistry().value(name, QString::fromLatin1(kPlaceholderPage));
}

} // namespace vx
