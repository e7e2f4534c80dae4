/*
 * Turns the backend's answers about a user's orders into sorted lists, account facts and per-call
 * results. A refresh fills the two lists, passes what it learned about the user to the account
 * record and tells the pages through changed(). The calls about a single order leave the lists
 * alone and hand their outcome back to the caller. Failures are caught within each call and dealt
 * with after its try block: a refresh goes through handleAccessError, the others through
 * failedCall, and both ask the session whether the failure ends it.
 */
#include "store/access_model.h"

#include "api/api_client.h"
#include "api/api_exception.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/time_text.h"
#include "core/translation.h"

#include <QJsonArray>

#include <algorithm>

namespace vx {

namespace {

// Rethrows the stored error to find its type; the first matching handler wins, so the specific
// types stand before std::exception. A null error, a MessageError without a message, an empty
// what() and an unknown type all fall through to the translated "unexpected_error".
QString accessErrorMessage(const Translator &texts, std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message();
    } catch (const MessageError &e) {
        if (e.message())
            return *e.message();
    } catch (const std::exception &e) {
        if (*e.what())
            return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return texts.translate(QStringLiteral("unexpected_error"));
}

} // namespace

bool compareAccessesByPayTime(const Order &a, const Order &b)
{
    // Tested first so that two orders without a pay time give false both ways and count as equal,
    // as the strict weak ordering required by the sort demands.
    if (!a.payTime)
        return false;
    if (!b.payTime)
        return true;
    return *a.payTime > *b.payTime;
}

AccessModel::AccessModel(ApiClient &api, Session &session, PagePresence &pages, AccountRecord &account,
                         const Translator &texts, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_session(session)
    , m_pages(pages)
    , m_account(account)
    , m_texts(texts)
{
}

QCoro::Task<> AccessModel::refreshAccesses(QString token)
{
    // The dropped call completes at once, not when the running one ends, so its completion doesn't
    // mean that the lists are fresh.
    if (m_isLoading)
        co_return;
    std::exception_ptr failure;
    BusyGuard loading(m_isLoading);
    try {
        const QJsonObject answer = co_await m_api.fetchUserAccesses(token);
        // Read after the wait, so the orders are compared with the user who is current when the
        // answer arrives.
        const std::optional<User> user = m_account.currentUser();

        // The lists are built aside and replace the old ones only when the whole answer has
        // been read, so a failed refresh never leaves the pages without orders.
        QList<Order> enabled;
        QList<Order> disabled;
        bool neverPaid = true;
        enum class Decision { Undecided, Yes, No };
        // Stays undecided only until the first listed order. That order can make it Yes, and a
        // second listed order turns Yes back to No, so a new user has exactly one. Without a user
        // or an init time it is No from the start.
        Decision newUser = user && user->init ? Decision::Undecided : Decision::No;
        const QDateTime now = m_api.now();
        const QString lang = m_texts.language();
        for (const QJsonValue &entry : answer.value(QLatin1String("accesses")).toArray()) {
            const Order order = parseOrder(entry.toObject(), lang, now);
            const QString state = order.state.value_or(QString());
            // Orders in other states are skipped before the facts are worked out, so they neither
            // count as a purchase nor as a second order.
            if (state != QLatin1String(kOrderStateEnable) && state != QLatin1String(kOrderStateDisable))
                continue;
            if (neverPaid && order.rmb > 0)
                neverPaid = false;
            if (newUser == Decision::Yes) {
                newUser = Decision::No;
            } else if (newUser == Decision::Undecided) {
                // Whole seconds, cut toward zero.
                const bool quick = order.payTime && user->init->msecsTo(*order.payTime) / 1000 <= 1;
                newUser = quick && order.oid == user->oid ? Decision::Yes : Decision::No;
            }
            (state == QLatin1String(kOrderStateEnable) ? enabled : disabled).append(order);
        }
        // An answer with no listed order leaves the account facts as they were, though the lists
        // below still become empty.
        if (!enabled.isEmpty() || !disabled.isEmpty()) {
            m_account.setUserNeverPurchased(neverPaid);
            if (newUser != Decision::Undecided)
                m_account.setIsNewUser(newUser == Decision::Yes);
        }
        // The stable sort keeps orders with equal or missing pay times in the order of the answer.
        std::stable_sort(enabled.begin(), enabled.end(), &compareAccessesByPayTime);
        std::stable_sort(disabled.begin(), disabled.end(), &compareAccessesByPayTime);
        m_enabledOrders = std::move(enabled);
        m_disabledOrders = std::move(disabled);
    } catch (...) {
        failure = std::current_exception();
    }
    // Released before either ending, because both can emit changed() and the pages then read
    // isLoading.
    loading.release();
    if (failure) {
        handleAccessError(failure);
        co_return;
    }
    Q_EMIT changed();
}

// Leaves ok at its default of false. The message is filled in even when the session ends, so
// signedOut is what tells the two cases apart.
OrderCallResult AccessModel::failedCall(std::exception_ptr error)
{
    OrderCallResult result;
    result.message = accessErrorMessage(m_texts, error);
    logDebug(QStringLiteral("Access error: ") + result.message);
    result.signedOut = m_session.endsSession(error);
    return result;
}

QCoro::Task<OrderStatus> AccessModel::fetchOrderStatus(QString oid, QString token, bool includeUpgrade)
{
    std::exception_ptr failure;
    OrderStatus status;
    try {
        const QJsonObject answer = co_await m_api.fetchAccess(oid, includeUpgrade, token);
        const QString lang = m_texts.language();
        const QDateTime now = m_api.now();
        const QJsonValue access = answer.value(QLatin1String("access"));
        if (access.isObject())
            status.order = parseOrder(access.toObject(), lang, now);
        const QJsonValue upgrade = answer.value(QLatin1String("upgrade_access"));
        if (upgrade.isObject())
            status.upgrade = parseOrder(upgrade.toObject(), lang, now);
        // Set last, so an exception while reading either order leaves the call marked as failed.
        status.ok = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Assigns only the base part: ok, signedOut and message are replaced, while an order read
    // before the failure stays in the status.
    if (failure)
        static_cast<OrderCallResult &>(status) = failedCall(failure);
    co_return status;
}

QCoro::Task<UpgradeDiscount> AccessModel::fetchUpgradeDiscount(QString upgradingFromOid, qint64 extraDevices,
                                                               std::optional<QString> pid, QString token)
{
    std::exception_ptr failure;
    UpgradeDiscount discount;
    try {
        discount.data = co_await m_api.requestUpgradeDiscount(upgradingFromOid, extraDevices, pid, token);
        discount.ok = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // After a failed request data is still empty, and only the common result fields are filled in
    // here.
    if (failure)
        static_cast<OrderCallResult &>(discount) = failedCall(failure);
    co_return discount;
}

QCoro::Task<OrderCallResult> AccessModel::cancelUpgradePayment(QString oid, QString token)
{
    std::exception_ptr failure;
    OrderCallResult result;
    try {
        // Here ok comes from the answer itself, so it can be false without an exception; message
        // is then empty and signedOut false.
        result.ok = co_await m_api.cancelUpgrade(oid, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        result = failedCall(failure);
    co_return result;
}

void AccessModel::handleAccessError(std::exception_ptr error)
{
    const QString message = accessErrorMessage(m_texts, error);
    logDebug(QStringLiteral("Access error: ") + message);
    // The session is asked first, so a failure that ends it takes effect even with no page on
    // screen.
    if (m_session.endsSession(error) || !m_pages.pageOnScreen())
        return;
    Q_EMIT changed();
}

void AccessModel::resetAccessModel()
{
    // Only the lists are emptied; the facts already given to the account record and the loading
    // flag stay.
    m_enabledOrders.clear();
    m_disabledOrders.clear();
}

} // namespace vx
