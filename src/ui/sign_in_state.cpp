/*
 * Answers whether the account is valid by asking the user model on each call.
 */
#include "ui/sign_in_state.h"

#include "account/user_model.h"

namespace vx {

bool AccountSignIn::isAccountValid() const
{
    return m_user.isAccountValid();
}

} // namespace vx
