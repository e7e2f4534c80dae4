#include "api/api_client.h"

#include <stdexcept>

namespace vx {

QCoro::Task<User> ApiClient::fetchUser(QString, bool, bool, std::optional<QString>)
{
    throw std::logic_error("fetchUser: not built yet");
    co_return {};
}

QCoro::Task<> ApiClient::requestAccountDeletion(QString, QString)
{
    throw std::logic_error("requestAccountDeletion: not built yet");
    co_return;
}

QCoro::Task<QJsonArray> ApiClient::requestDeviceLimitCheck(QString, QString)
{
    throw std::logic_error("requestDeviceLimitCheck: not built yet");
    co_return {};
}

QCoro::Task<User> ApiClient::requestSignIn(QString, QString, std::optional<QString>)
{
    throw std::logic_error("requestSignIn: not built yet");
    co_return {};
}

QCoro::Task<User> ApiClient::setPasswordWithCode(QString, QString, QString)
{
    throw std::logic_error("setPasswordWithCode: not built yet");
    co_return {};
}

QCoro::Task<User> ApiClient::requestSignUp(QString, QString, QString, QString, QString, bool, std::optional<QString>)
{
    throw std::logic_error("requestSignUp: not built yet");
    co_return {};
}

QCoro::Task<QString> ApiClient::requestVerificationCode(bool, QString, bool, QString, QString)
{
    throw std::logic_error("requestVerificationCode: not built yet");
    co_return {};
}

QCoro::Task<QJsonArray> ApiClient::fetchUsernameSuggestion()
{
    throw std::logic_error("fetchUsernameSuggestion: not built yet");
    co_return {};
}

QCoro::Task<> ApiClient::requestContactCode(QString, QString, QString, QString, QString, QString)
{
    throw std::logic_error("requestContactCode: not built yet");
    co_return;
}

QCoro::Task<> ApiClient::confirmContact(QString, QString, QString, QString, QString, QString)
{
    throw std::logic_error("confirmContact: not built yet");
    co_return;
}

QCoro::Task<> ApiClient::resetPassword(QString, QString, QString)
{
    throw std::logic_error("resetPassword: not built yet");
    co_return;
}

} // namespace vx
