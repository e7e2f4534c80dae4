#pragma once

namespace vx {

class UserModel;

// Whether a user is signed in: what the router's sign-in redirect asks of the account.
class SignInState
{
public:
    virtual ~SignInState() = default;
    virtual bool isAccountValid() const = 0;
};

// The account model's answer.
class AccountSignIn final : public SignInState
{
public:
    explicit AccountSignIn(const UserModel &user) : m_user(user) {}
    bool isAccountValid() const override;

private:
    const UserModel &m_user;
};

} // namespace vx
