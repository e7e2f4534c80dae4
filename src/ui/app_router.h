#pragma once

#include "ui/route_pages.h"
#include "ui/route_table.h"
#include "ui/sign_in_state.h"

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

// The router of the program: reads the route table, applies its redirects and keeps the page
// stack that the QML stack view follows. Works without QML.
class AppRouter : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Router)
    QML_SINGLETON

    // Entries bottom first: maps with "key", "name", "location" and "plainFrame".
    Q_PROPERTY(QVariantList stack READ stackForView NOTIFY stackChanged)
    Q_PROPERTY(bool startupCompleted READ startupCompleted NOTIFY startupCompletedChanged)
    // Whether the top page has a page under it to go back to (home, the root, has none).
    Q_PROPERTY(bool canPop READ canPop NOTIFY stackChanged)

public:
    static constexpr int kMaxRedirects = 5;

    // The clock dates the pages' deadlines.
    AppRouter(const RouteTable &routes, const SignInState &signIn, ClockSource clock, QObject *parent = nullptr);
    // The root's router, for QML.
    static AppRouter *create(QQmlEngine *, QJSEngine *engine);

    // Start-up gate: open until completeStartup.
    bool startupCompleted() const { return m_startupCompleted; }
    void completeStartup();
    QCoro::Task<> waitForStartup();
    // The first location to show ("/" unless a launch link replaces it).
    QUrl initialLink() const { return m_initialLink; }
    void setInitialLink(const QUrl &link) { m_initialLink = link; }

    const RouteTable &routes() const { return m_routes; }

    // Where a location leads, with the redirects applied; no stack change.
    RouteResolution resolve(const QString &location, const QVariant &extra = {}) const;

    // Navigation. go: the stack becomes the location's pages; push: its page on top;
    // replace: its page in place of the top one.
    Q_INVOKABLE void go(const QString &location, const QVariant &extra = QVariant());
    Q_INVOKABLE void push(const QString &location, const QVariant &extra = QVariant());
    Q_INVOKABLE void replace(const QString &location, const QVariant &extra = QVariant());
    void go(RouteId route, const QVariant &extra = QVariant());
    void push(RouteId route, const QVariant &extra = QVariant());
    void replace(RouteId route, const QVariant &extra = QVariant());
    Q_INVOKABLE bool pop();
    // Home, alone on the stack.
    Q_INVOKABLE void goHome() { go(kRootRoute); }
    bool canPop() const { return m_stack.size() > 1; }
    // By route name in any accepted form; other words show the error page.
    Q_INVOKABLE void goNamed(const QString &name, const QVariant &extra = QVariant());
    Q_INVOKABLE void pushNamed(const QString &name, const QVariant &extra = QVariant());

    const QList<RouteEntry> &stack() const { return m_stack; }
    // Whether a page of that name is anywhere on the stack.
    bool stackHolds(const QString &pageName) const;
    QString currentLocation() const;
    QVariantList stackForView() const;

    // Creates the view of a stack entry's page in holder: the view of its route (the error page's
    // for the error page) with the page's state, made from the page's arguments by the route's
    // state factory. Null for a key no longer on the stack.
    Q_INVOKABLE QObject *createPage(int key, QObject *holder);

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

    // The pages a location path shows, bottom first; empty when no route is there.
    QList<RouteId> routesAt(const QString &path) const;
    // Where a route sends a navigation instead, or none.
    std::optional<QString> redirectOf(RouteId route, const QVariant &extra) const;
    RoutePage pageOf(RouteId route, const QVariant &extra, const QVariantMap &query) const;

    const RouteTable &m_routes;
    const SignInState &m_signIn;
    ClockSource m_clock;
    bool m_startupCompleted = false;
    Notifier m_startupNotifier;
    QUrl m_initialLink = QUrl(QStringLiteral("/"));
    QList<RouteEntry> m_stack;
    int m_nextKey = 1;
};

} // namespace vx
