#pragma once

#include "account/user_model.h"
#include "ui/dialog_host.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace vx {

// The popup telling the user that this device was signed out: the brand's error image, the title
// in red and the message (both already translated); its button closes it.
DialogRequest buildDeviceLoggedOutDialog(const QString &title, const QString &message);
// Shows it and completes when it is closed.
QCoro::Task<> showDeviceLoggedOutDialog(DialogHost &dialogs, QString title, QString message);

// The account's notice, as that popup in the app's texts.
class DeviceLoggedOutPopup final : public DeviceLoggedOutNotice
{
public:
    DeviceLoggedOutPopup(DialogHost &dialogs, const Translator &texts) : m_dialogs(dialogs), m_texts(texts) {}
    QCoro::Task<> showDeviceLoggedOut() override;

private:
    DialogHost &m_dialogs;
    const Translator &m_texts;
};

} // namespace vx
