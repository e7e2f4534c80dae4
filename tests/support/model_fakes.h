#pragma once

#include "account/user_model.h"
#include "core/page_presence.h"
#include "core/session.h"
#include "vpn/node_service.h"

#include <QList>
#include <QPair>

#include <exception>
#include <functional>

namespace vx {
struct ClientFailure;
}

namespace vx::test {

// What a request that failed on the way (no answer) throws at its caller.
std::exception_ptr clientFailureError(const Translator &texts, const ClientFailure &failure);

// A page on screen or not, as the test says.
class FakePages final : public PagePresence
{
public:
    bool onScreen = true;
    bool pageOnScreen() const override { return onScreen; }
};

// Counts the device-logged-out popups; each completes after `delay` or at once.
class FakeNotice final : public DeviceLoggedOutNotice
{
public:
    int shown = 0;
    std::function<QCoro::Task<>()> show;
    QCoro::Task<> showDeviceLoggedOut() override;
};

// Account endpoints that fail every call: for tests that never reach the backend.
class NoAccountEndpoints final : public AccountEndpoints
{
public:
    QCoro::Task<User> fetchUser(QString, bool, bool, std::optional<QString>) override;
    QCoro::Task<User> deleteToken(QString, QString) override;
    QCoro::Task<User> fetchGuestUser() override;
    QCoro::Task<User> switchPlan(QString, QString) override;
};

// A session and account record the test scripts: the token, the signed-in test, the device
// logouts started, the purchase facts written and the user refresh's answer.
class FakeAccount final : public Session, public AccountRecord
{
public:
    std::optional<User> user;
    bool signedIn = true;
    const PagePresence *pages = nullptr;
    int deviceLogouts = 0;
    QList<bool> neverPurchased;
    QList<bool> newUser;
    int refreshes = 0;
    UserResult refreshAnswer = UserResult{true, false, false, std::nullopt, nullptr, QString()};

    QString token() const override { return user ? user->token : QString(); }
    QString userId() const override { return user ? user->uid.value_or(QString()) : QString(); }
    QString userName() const override { return user ? user->name.value_or(QString()) : QString(); }
    bool isAccountValid() const override { return signedIn; }
    bool endsSession(std::exception_ptr error) override;
    QCoro::Task<> endSessionAfterDeviceLoggedOut() override;
    std::optional<User> currentUser() const override { return user; }
    void setUserNeverPurchased(bool value) override { neverPurchased << value; }
    void setIsNewUser(bool value) override { newUser << value; }
    QCoro::Task<UserResult> refreshUser(RefreshUserOptions options = {}) override;
};

} // namespace vx::test
