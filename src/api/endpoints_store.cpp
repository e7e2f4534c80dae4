#include "api/api_client.h"

#include <stdexcept>

namespace vx {

QCoro::Task<QJsonObject> ApiClient::fetchUserAccesses(QString)
{
    throw std::logic_error("fetchUserAccesses: not built yet");
    co_return {};
}

QCoro::Task<QJsonObject> ApiClient::fetchPlans(QString, QString)
{
    throw std::logic_error("fetchPlans: not built yet");
    co_return {};
}

QCoro::Task<QJsonObject> ApiClient::createPayment(QString, QString, QJsonObject)
{
    throw std::logic_error("createPayment: not built yet");
    co_return {};
}

QCoro::Task<QJsonObject> ApiClient::createPaymentV3(QString, QString, QJsonObject)
{
    throw std::logic_error("createPaymentV3: not built yet");
    co_return {};
}

QCoro::Task<QJsonObject> ApiClient::payInApp(QString, QString, QJsonObject)
{
    throw std::logic_error("payInApp: not built yet");
    co_return {};
}

QCoro::Task<QJsonObject> ApiClient::requestUpgradeDiscount(QString, qint64, std::optional<QString>, QString)
{
    throw std::logic_error("requestUpgradeDiscount: not built yet");
    co_return {};
}

QCoro::Task<bool> ApiClient::cancelUpgrade(QString, QString)
{
    throw std::logic_error("cancelUpgrade: not built yet");
    co_return {};
}

QCoro::Task<QJsonObject> ApiClient::requestCouponValidation(QString, QJsonObject)
{
    throw std::logic_error("requestCouponValidation: not built yet");
    co_return {};
}

QCoro::Task<QJsonObject> ApiClient::requestPointsRedeem(QString, QString)
{
    throw std::logic_error("requestPointsRedeem: not built yet");
    co_return {};
}

QCoro::Task<QJsonObject> ApiClient::fetchPointsHistory(QString)
{
    throw std::logic_error("fetchPointsHistory: not built yet");
    co_return {};
}

QCoro::Task<QJsonObject> ApiClient::requestCheckIn(QString)
{
    throw std::logic_error("requestCheckIn: not built yet");
    co_return {};
}

QCoro::Task<User> ApiClient::requestPlanSwitch(QString, QString)
{
    throw std::logic_error("requestPlanSwitch: not built yet");
    co_return {};
}

QCoro::Task<QJsonObject> ApiClient::requestStoreCreditRedeem(QString, QString)
{
    throw std::logic_error("requestStoreCreditRedeem: not built yet");
    co_return {};
}

QCoro::Task<QJsonObject> ApiClient::fetchAccess(QString, bool, QString)
{
    throw std::logic_error("fetchAccess: not built yet");
    co_return {};
}

} // namespace vx
