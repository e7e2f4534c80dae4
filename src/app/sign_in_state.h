#pragma once

namespace vx {

// Whether a user is signed in: what the router's sign-in redirect asks of the account.
class SignInState
{
public:
    virtual ~SignInState() = default;
    virtual bool isAccountValid() const = 0;
};

} // namespace vx
