#pragma once

#include "account/user_model.h"
#include "api/order.h"
#include "core/page_presence.h"
#include "core/session.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace vx {

class ApiClient;

inline constexpr auto kOrderStateEnable = "enable";
inline constexpr auto kOrderStateDisable = "disable";

// Newest pay time first; an order without a pay time sorts after the other.
bool compareAccessesByPayTime(const Order &a, const Order &b);

// How one of the order calls ended: every call completes with one of these.
struct OrderCallResult
{
    bool ok = false;
    // The failure ended the session on this device (device-logged-out popup and sign-out).
    bool signedOut = false;
    QString message;  // a failure's message, for the page to show
};

// The status of one order, and of the upgrade it started when asked for.
struct OrderStatus : OrderCallResult
{
    std::optional<Order> order;
    std::optional<Order> upgrade;
};

struct UpgradeDiscount : OrderCallResult
{
    QJsonObject data;  // the answer's data: "discount", "price" and the rest as sent
};

// The signed-in user's accesses: orders in force and orders that are not, and from them the
// two user facts "never purchased" and "new user".
class AccessModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(int enabledCount READ enabledCount NOTIFY changed)
    Q_PROPERTY(int disabledCount READ disabledCount NOTIFY changed)

public:
    AccessModel(ApiClient &api, Session &session, PagePresence &pages, AccountRecord &account,
                const Translator &texts, QObject *parent = nullptr);

    // Defined by the composition root: QML gets the root's instance.
    static AccessModel *create(QQmlEngine *, QJSEngine *);

    const QList<Order> &enabledOrders() const { return m_enabledOrders; }
    const QList<Order> &disabledOrders() const { return m_disabledOrders; }
    bool isLoading() const { return m_isLoading; }
    int enabledCount() const { return int(m_enabledOrders.size()); }
    int disabledCount() const { return int(m_disabledOrders.size()); }

    // Loads the accesses of the token's user; a call while one runs is dropped. Never throws:
    // failures go to handleAccessError.
    QCoro::Task<> refreshAccesses(QString token);
    // The status of one order: "access" as the order and, with includeUpgrade, "upgrade_access"
    // as the upgrade, each only when the answer holds a map there.
    QCoro::Task<OrderStatus> fetchOrderStatus(QString oid, QString token, bool includeUpgrade = false);
    // What an upgrade from an order costs with extra devices (and a target plan, when given).
    QCoro::Task<UpgradeDiscount> fetchUpgradeDiscount(QString upgradingFromOid, qint64 extraDevices,
                                                      std::optional<QString> pid, QString token);
    // Cancels the pending payment of an upgrade; ok only when the backend answered "ok".
    QCoro::Task<OrderCallResult> cancelUpgradePayment(QString oid, QString token);

    // A failure that ends the session: the session's sign-out; without a page on screen:
    // nothing; otherwise the message is kept for the pages and they are notified.
    void handleAccessError(std::exception_ptr error);
    // Back to the empty state; does not notify.
    void resetAccessModel();

Q_SIGNALS:
    void changed();

private:
    // The order calls' failures: the session's rule, else the message for the caller; no notice.
    OrderCallResult failedCall(std::exception_ptr error);

    ApiClient &m_api;
    Session &m_session;
    PagePresence &m_pages;
    AccountRecord &m_account;
    const Translator &m_texts;
    QList<Order> m_enabledOrders;
    QList<Order> m_disabledOrders;
    bool m_isLoading = false;
};

} // namespace vx
