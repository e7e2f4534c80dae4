/*
 * Assembles a router, dialogs, texts and fake page makers into one set, so that a single view can
 * be created without the client around it. prepare() hands the shared objects to the QML engine,
 * so it belongs before the creation of views that use them.
 */
#include "support/view_root.h"

#include "api/host_state.h"

namespace vx::test {

ViewRoot::ViewRoot(FakeStartupWork &work)
    : m_routes(appRouteTable(m_makers)),
      m_router(m_routes, m_signIn, &systemTime),
      m_dialogs(nullptr),
      m_root(m_router, m_texts, m_preferences, m_analytics.service),
      m_textsBridge(m_root, m_texts, m_config),
      m_theme(m_aliases, nullptr),
      m_pageFrame(m_hosts, m_rechecks),
      m_backendSwitch(work.roles(), m_hosts, m_dialogs, m_router, m_texts, m_secure, m_config),
      m_startPages(work.roles(), m_dialogs, m_router, m_texts, m_secure, m_aliases)
{
}

void ViewRoot::prepare(QQmlEngine &engine)
{
    prepareQmlEngine(engine, QmlInstances{m_router, m_dialogs, m_root, m_textsBridge, m_theme, m_pageFrame, m_texts, m_snackBar, m_qrSaver, m_shareActions, m_ads.adverts, m_webContent, m_accountForm});
}

QObject *ViewRoot::createPage(QQmlComponent &component, QQmlContext *context, RouteId route,
                             const QVariantMap &arguments)
{
    const Route *line = m_routes.find(route);
    if (!line)
        return nullptr;
    // A route without an argument reader gets an empty map, whatever the caller passed.
    const QVariantMap pageArguments = line->arguments ? line->arguments(RouteInput{arguments, true, systemTime()})
                                                      : QVariantMap();
    return createPageView(component, context, nullptr, *line, pageArguments);
}

QObject *ViewRoot::createPart(QQmlComponent &component, QQmlContext *context, const QString &property,
                              const std::function<QObject *(QObject *owner)> &make)
{
    // The view is handed to make first, so the state can take it as owner before becoming the
    // property's value.
    return createView(component, context, nullptr, [&](QObject *view) {
        return QVariantMap{{property, QVariant::fromValue(make(view))}};
    });
}

void ViewRoot::closeDialogs()
{
    // The count is read again on each pass, so a dialog opened while another closes is closed too.
    while (m_dialogs.count() > 0)
        m_dialogs.closeTop();
}

} // namespace vx::test
