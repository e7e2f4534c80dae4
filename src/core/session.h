#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace vx {

// The signed-in user as services below the account model see it; the account
// model is the real one.
class Session
{
public:
    virtual ~Session() = default;
    // "" while signed out.
    virtual QString token() const = 0;
    virtual QString userId() const = 0;
    virtual QString userName() const = 0;
    virtual bool isAccountValid() const = 0;
    // The backend no longer accepts this device's session: tells the user so
    // and signs out, without sending the dead token back for revocation.
    virtual QCoro::Task<> signOutDeviceLoggedOut() = 0;
};

} // namespace vx
