#pragma once

#include "store/access_model.h"
#include "ui/route_table.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace vx {

// One order's state on the backend, with the signed-in user's token.
class PaymentOrders
{
public:
    virtual ~PaymentOrders() = default;
    virtual QCoro::Task<OrderStatus> fetchOrderStatus(QString oid, bool includeUpgrade) = 0;
    virtual QCoro::Task<OrderCallResult> cancelUpgradePayment(QString oid) = 0;
    // What moving the order to the plan with the devices costs.
    virtual QCoro::Task<UpgradeDiscount> fetchUpgradeDiscount(QString fromOid, qint64 devices, std::optional<QString> pid) = 0;
    // Started, not awaited: the user and the orders again, after a payment went through.
    virtual void refreshAfterPayment() = 0;
};

// How the payment pages leave: in place of themselves, to a route alone, or back.
class PageMoves
{
public:
    virtual ~PageMoves() = default;
    virtual void replaceWith(RouteId route, const QVariantMap &args) = 0;
    virtual void goTo(RouteId route) = 0;
    virtual void closePage() = 0;
};

// The order being watched: one page polls one order at a time. A page that claims an order
// another page watches takes it over; the earlier page stops polling.
class OrderWatch
{
public:
    // The claim's number; the claim holds while it is the order's latest.
    int claim(const QString &oid)
    {
        const int ticket = ++m_next;
        m_latest.insert(oid, ticket);
        return ticket;
    }
    bool holds(const QString &oid, int ticket) const { return m_latest.value(oid) == ticket; }
    void release(const QString &oid, int ticket)
    {
        if (holds(oid, ticket))
            m_latest.remove(oid);
    }

private:
    QHash<QString, int> m_latest;
    int m_next = 0;
};

// The payment page's popup: a title and a message; completes when the user closed it.
class PaymentNotices
{
public:
    virtual ~PaymentNotices() = default;
    virtual QCoro::Task<> showNotice(QString titleKey, QString messageKey) = 0;
};

// The inquiry link of the payment pages and the link checks.
class PaymentLinks
{
public:
    virtual ~PaymentLinks() = default;
    // The configured inquiry link with its placeholders and the order's oid filled; "" without one.
    virtual QString inquiryLink(const QString &oid) const = 0;
    // Both take the link as final text.
    virtual QCoro::Task<bool> canOpenLink(QString link) = 0;
    virtual void openLink(const QString &link, const QString &event) = 0;
    // Copies the text and confirms it with the snack bar.
    virtual void copyText(const QString &text) = 0;
};

} // namespace vx
