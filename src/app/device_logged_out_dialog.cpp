/*
 * Builds the notice of a signed-out device from the ordinary error popup, adding the message as
 * the option that leads its text.
 */
#include "app/device_logged_out_dialog.h"

namespace vx {

DialogRequest buildDeviceLoggedOutDialog(const QString &title, const QString &message)
{
    DialogRequest request = buildErrorPopup(title);
    request.options.insert(QStringLiteral("leadingMessage"), message);
    return request;
}

QCoro::Task<> showDeviceLoggedOutDialog(QString title, QString message)
{
    co_await DialogHost::instance()->show(buildDeviceLoggedOutDialog(title, message));
}

} // namespace vx
