#include "app/device_logged_out_dialog.h"

#include <QColor>

namespace vx {

DialogRequest buildDeviceLoggedOutDialog(const QString &title, const QString &message)
{
    DialogRequest request;
    request.view = QString::fromLatin1(kAppPopupView);
    request.options = {
        {QStringLiteral("header"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("error")}}},
        {QStringLiteral("title"), title},
        {QStringLiteral("titleColor"), QColor::fromRgba(kErrorTitleColor)},
        {QStringLiteral("leadingMessage"), message},
    };
    return request;
}

QCoro::Task<> showDeviceLoggedOutDialog(QString title, QString message)
{
    co_await DialogHost::instance()->show(buildDeviceLoggedOutDialog(title, message));
}

} // namespace vx
