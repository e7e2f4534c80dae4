#pragma once

#include <QString>

#include <exception>

#include <qcoro/qcorotask.h>

namespace vx {

// The signed-in session as every part that makes requests sees it. The account model answers,
// and it alone decides which failures end the session.
class Session
{
public:
    virtual ~Session() = default;

    // The signed-in user's token; "" when there is none.
    virtual QString token() const = 0;
    // The signed-in user's uid and name; "" when signed out.
    virtual QString userId() const = 0;
    virtual QString userName() const = 0;
    virtual bool isAccountValid() const = 0;
    // True when the failure is the backend refusing this signed-in session ("invalid token",
    // "invalid user") while a page is on screen. The device-logged-out sign-out has then been
    // started, once however many requests fail together; the caller reports nothing more.
    virtual bool endsSession(std::exception_ptr error) = 0;
    // The device-logged-out popup, then a sign-out that does not send the dead token back.
    virtual QCoro::Task<> endSessionAfterDeviceLoggedOut() = 0;
};

} // namespace vx
