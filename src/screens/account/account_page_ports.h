#pragma once

#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace vx {

// What an account page does to the route stack.
class AccountNavigation
{
public:
    virtual ~AccountNavigation() = default;
    virtual void openRoute(const QString &name, const QVariantMap &args) = 0;
    virtual void back() = 0;
    // Pops pages until the route named prev is on top, then pops once more (that page too,
    // unless it is the first one).
    virtual void closeThrough(const QString &prev) = 0;
};

// The popups of the account pages.
class AccountNotices
{
public:
    virtual ~AccountNotices() = default;
    // The failure popup: the brand error image, the translated title in red, the message.
    virtual void showFailure(const QString &titleKey, const QString &message) = 0;
    // A popup with a translated title and a message.
    virtual void showMessage(const QString &titleKey, const QString &message) = 0;
    // A busy popup the user cannot dismiss; closed by its handle.
    virtual int showBusy() = 0;
    virtual void closeBusy(int handle) = 0;
};

} // namespace vx
