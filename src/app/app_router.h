#pragma once

#include "app/route_pages.h"
#include "app/sign_in_state.h"

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "core/async.h"
#include "core/time_text.h"

class QQmlEngine;
class QJSEngine;

namespace vx {

// What a redirect sees of a navigation.
struct RouterState
{
    QString location;
    QVariant extra;
    bool startupCompleted = false;
    bool accountValid = false;
};
// A redirect answers the location to go to instead, or none.
using RouteRedirect = std::optional<QString> (*)(const RouterState &state);

// One route of the table.
struct RouteDefinition
{
    QString path;          // full path ("/init", "/home", "/", "login" for a child)
    QString name;          // empty for an unnamed route
    QString pageName;      // the page it builds (the name given to buildRoute)
    RouteRedirect redirect = nullptr;
    QList<RouteDefinition> children;
};

// A route whose path is prefix + (pathOverride or name), named unless unnamed.
RouteDefinition buildRoute(const QString &name, const QString &prefix = {},
                           const std::optional<QString> &pathOverride = std::nullopt,
                           bool unnamed = false, QList<RouteDefinition> children = {});
// "/init", the unnamed "/home" and "/" with the 23 child routes.
const QList<RouteDefinition> &buildRouteTable();
RouteRedirect routeRedirectFor(const QString &name);
// Every location goes to the start page until the start-up has finished, except the first
// navigation of the finished start-up (extra {"initialized": true}).
std::optional<QString> redirectUntilStarted(const RouterState &state);
// The start page gives way to home once the start-up has finished.
std::optional<QString> redirectInitToHome(const RouterState &state);
// A signed-in user opening a sign-in page goes to the account page.
std::optional<QString> redirectSignedInToAccount(const RouterState &state);
// The error page.
RoutePage buildNotFoundPage();

// One page of the stack.
struct RouteEntry
{
    int key = 0;           // stable identity for the view
    QString location;      // full location with its query
    RoutePage page;
};

// Where a location ends after the redirects, and the pages it shows (bottom first).
struct RouteResolution
{
    QString location;
    QList<RoutePage> pages;
    int redirects = 0;
};

// The router of the program: the route table, the redirects and the page stack that the QML
// stack view follows. Works without QML.
class AppRouter : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Router)
    QML_SINGLETON

    // Entries bottom first: maps with "key", "name", "location", "page" (QML URL), "arguments".
    Q_PROPERTY(QVariantList stack READ stackForView NOTIFY stackChanged)
    Q_PROPERTY(bool startupCompleted READ startupCompleted NOTIFY startupCompletedChanged)
    // Whether the top page has a page under it to go back to (home, the root, has none).
    Q_PROPERTY(bool canPop READ canPop NOTIFY stackChanged)

public:
    static constexpr int kMaxRedirects = 5;

    // The clock dates the pages' deadlines.
    AppRouter(const SignInState &signIn, ClockSource clock, QObject *parent = nullptr);
    // The root's router, for QML.
    static AppRouter *create(QQmlEngine *, QJSEngine *engine);

    // Start-up gate: open until completeStartup.
    bool startupCompleted() const { return m_startupCompleted; }
    void completeStartup();
    QCoro::Task<> waitForStartup();
    // The first location to show ("/" unless a launch link replaces it).
    QUrl initialLink() const { return m_initialLink; }
    void setInitialLink(const QUrl &link) { m_initialLink = link; }

    // The route table: the location of a route name, empty for an unknown name.
    static QString locationOfRoute(const QString &name);
    // A route name from any accepted form ("topSites", "topsites", "top-sites"); empty if none.
    static QString canonicalRouteName(const QString &word);
    // The accepted forms of a route name: as written, lower case, kebab case.
    static QStringList routeNameForms(const QString &name);

    // Where a location leads, with the redirects applied; no stack change.
    RouteResolution resolve(const QString &location, const QVariant &extra = {}) const;

    // Navigation. go: the stack becomes the location's pages; push: its page on top;
    // replace: its page in place of the top one.
    Q_INVOKABLE void go(const QString &location, const QVariant &extra = QVariant());
    Q_INVOKABLE void push(const QString &location, const QVariant &extra = QVariant());
    Q_INVOKABLE void replace(const QString &location, const QVariant &extra = QVariant());
    Q_INVOKABLE bool pop();
    bool canPop() const { return m_stack.size() > 1; }
    // By route name in any accepted form; unknown names show the error page.
    Q_INVOKABLE void goNamed(const QString &name, const QVariant &extra = QVariant());
    Q_INVOKABLE void pushNamed(const QString &name, const QVariant &extra = QVariant());

    const QList<RouteEntry> &stack() const { return m_stack; }
    QString currentLocation() const;
    QVariantList stackForView() const;

    // The QML view of a route's page; pages that come later show a plain placeholder. The page's
    // root item declares `property string routeName` and `property var routeArguments`.
    static void registerRoutePage(const QString &name, const QString &qmlUrl);
    static QString pageUrlFor(const QString &name);

    // Whether a page of the stack is on screen (errors are shown on it).
    bool hasMountedPage() const { return !m_stack.isEmpty(); }

Q_SIGNALS:
    void stackChanged();
    // The route observer: the page on top changed (a push, pop or go). Pages learn from it when
    // they are covered or uncovered; the analytics screen observer hooks here too.
    void topChanged(const QString &location, const QString &name);
    void startupCompletedChanged();

private:
    RouteEntry makeEntry(const QString &location, const RoutePage &page);
    void setStack(QList<RouteEntry> stack);

    const SignInState &m_signIn;
    ClockSource m_clock;
    bool m_startupCompleted = false;
    Notifier m_startupNotifier;
    QUrl m_initialLink = QUrl(QStringLiteral("/"));
    QList<RouteEntry> m_stack;
    int m_nextKey = 1;
};

} // namespace vx
