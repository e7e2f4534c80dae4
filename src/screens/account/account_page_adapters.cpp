#include "screens/account/account_page_adapters.h"

#include "app/app_router.h"
#include "app/dialog_host.h"
#include "core/launch_params.h"
#include "core/translation.h"

namespace vx {

void RouterAccountNavigation::openRoute(RouteId route, const QVariantMap &args)
{
    m_router.push(route, QVariant(args));
}

void RouterAccountNavigation::back()
{
    m_router.pop();
}

void RouterAccountNavigation::closeThrough(const QString &prev)
{
    while (m_router.canPop() && m_router.stack().last().page.name != prev)
        m_router.pop();
    m_router.pop();
}

void DialogAccountNotices::showFailure(const QString &titleKey, const QString &message)
{
    DialogRequest request = buildErrorPopup(m_texts.translate(titleKey));
    // Server reasons are shown as text, never as markup.
    request.options.insert(QStringLiteral("lines"), QStringList{message.toHtmlEscaped()});
    m_dialogs.open(std::move(request));
}

void DialogAccountNotices::showMessage(const QString &titleKey, const QString &message)
{
    DialogRequest request;
    request.options = {{QStringLiteral("title"), m_texts.translate(titleKey)},
                       {QStringLiteral("lines"), QStringList{message.toHtmlEscaped()}}};
    m_dialogs.open(std::move(request));
}

int DialogAccountNotices::showBusy()
{
    return m_dialogs.open(buildBusyDialog());
}

void DialogAccountNotices::closeBusy(int handle)
{
    m_dialogs.close(handle);
}

QCoro::Task<QMap<QString, QString>> ClipboardRegistrationLaunch::loadLaunchParameters()
{
    co_await m_clipboard.load();
    co_return launchParams();
}

} // namespace vx
