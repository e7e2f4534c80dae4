/*
 * Puts a sign-out message into the shared error popup and waits until it closes; the class method
 * only supplies translated texts to the free function.
 */
#include "ui/device_logged_out_dialog.h"

namespace vx {

DialogRequest buildDeviceLoggedOutDialog(const QString &title, const QString &message)
{
    DialogRequest request = buildErrorPopup(title);
    request.options.insert(QStringLiteral("leadingMessage"), message);
    return request;
}

// The texts are taken by value, so they live in the coroutine's own frame while the dialog is
// awaited.
QCoro::Task<> showDeviceLoggedOutDialog(DialogHost &dialogs, QString title, QString message)
{
    DialogRequest request = buildDeviceLoggedOutDialog(title, message);
    co_await dialogs.show(std::move(request));
}

QCoro::Task<> DeviceLoggedOutPopup::showDeviceLoggedOut()
{
    co_await showDeviceLoggedOutDialog(m_dialogs, m_texts.translate(QStringLiteral("device_logged_out_title")),
                                       m_texts.translate(QStringLiteral("device_logged_out_msg")));
}

} // namespace vx
