#pragma once

#include "app/dialog_host.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace vx {

// The popup telling the user that this device was signed out: the brand's error image, the title
// in red and the message (both already translated); its button closes it.
DialogRequest buildDeviceLoggedOutDialog(const QString &title, const QString &message);
// Shows it and completes when it is closed.
QCoro::Task<> showDeviceLoggedOutDialog(DialogHost &dialogs, QString title, QString message);

} // namespace vx
