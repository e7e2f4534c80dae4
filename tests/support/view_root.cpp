#include "support/view_root.h"

#include "api/host_state.h"

namespace vx::test {

ViewRoot::ViewRoot(FakeStartupWork &work)
    : m_router(m_signIn, &systemTime),
      m_dialogs(nullptr),
      m_root(m_router, m_texts, m_preferences, m_analytics.service),
      m_textsBridge(m_root, m_texts),
      m_theme(m_aliases, nullptr),
      m_pageFrame(m_hosts, m_rechecks),
      m_pages(work.roles(), m_dialogs, m_router, m_home, m_nodes, m_noAccountPages, m_texts, m_secure, m_aliases)
{
}

void ViewRoot::prepare(QQmlEngine &engine)
{
    prepareQmlEngine(engine, QmlInstances{m_router, m_dialogs, m_root, m_textsBridge, m_theme, m_pageFrame, m_pages,
                                          m_texts});
}

void ViewRoot::closeDialogs()
{
    while (m_dialogs.count() > 0)
        m_dialogs.closeTop();
}

} // namespace vx::test
