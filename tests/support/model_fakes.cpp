/*
 * Scripts the failures and session events that account code has to handle. A transport failure is
 * mapped to an answer whose error part becomes the exception, while the fakes count calls and
 * return what the test has set.
 */
#include "support/model_fakes.h"

#include "api/api_answers.h"
#include "api/api_exception.h"
#include "core/telemetry.h"
#include "platform/analytics_backend.h"
#include "platform/analytics_service.h"

#include <QUrl>

namespace vx::test {

std::exception_ptr clientFailureError(const Translator &texts, const ClientFailure &failure)
{
    // Not started: the failure is only mapped, not reported.
    AnalyticsBackend backend;
    AnalyticsService analytics(backend);
    Telemetry telemetry;
    const QVariantMap answer =
        mapClientError(texts, failure, QUrl(QStringLiteral("https://127.0.0.1:1/api/v3/user/get")), true, analytics, telemetry);
    return std::make_exception_ptr(ApiException(texts, answer.value(QStringLiteral("error")).toMap()));
}

QCoro::Task<> FakeNotice::showDeviceLoggedOut()
{
    ++shown;
    // The count rises before the wait, so a test can already see a popup that has not finished.
    if (show)
        co_await show();
}

QCoro::Task<User> NoAccountEndpoints::fetchUser(QString, bool, bool, std::optional<QString>)
{
    // The unreachable co_return makes this a coroutine, so the exception is kept in the task and
    // reaches the caller when it awaits, not at the call itself.
    throw MessageError();
    co_return User();
}

QCoro::Task<User> NoAccountEndpoints::deleteToken(QString, QString)
{
    throw MessageError();
    co_return User();
}

QCoro::Task<User> NoAccountEndpoints::fetchGuestUser()
{
    throw MessageError();
    co_return User();
}

QCoro::Task<User> NoAccountEndpoints::switchPlan(QString, QString)
{
    throw MessageError();
    co_return User();
}

// The account model's rule, over the scripted facts.
bool FakeAccount::endsSession(std::exception_ptr error)
{
    const QString message = userErrorMessage(error);
    if (message != QLatin1String(kReasonInvalidToken) && message != QLatin1String(kReasonInvalidUser))
        return false;
    // With pages left null the on-screen condition is skipped, and being signed in is enough.
    if (!signedIn || (pages && !pages->pageOnScreen()))
        return false;
    ++deviceLogouts;
    return true;
}

QCoro::Task<> FakeAccount::endSessionAfterDeviceLoggedOut()
{
    ++deviceLogouts;
    co_return;
}

QCoro::Task<UserResult> FakeAccount::refreshUser(RefreshUserOptions)
{
    ++refreshes;
    co_return refreshAnswer;
}

} // namespace vx::test
