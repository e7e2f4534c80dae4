#pragma once

#include "api/order.h"
#include "core/translation.h"
#include "ui/countdown_text.h"
#include "ui/page_state.h"

#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class Clock;
class EventLog;
class OrderWatch;
class PageMoves;
class PaymentLinks;
class PaymentNotices;
class PaymentOrders;

// Whether a plain text is a numbered list (more than one line break followed by a digit): such
// texts are aligned left, all others centred.
bool isNumberedListText(const QString &text);

// The payment page: how to pay an order just created (instructions, a QR code of the pay
// address or a copyable address), a countdown to its deadline and the order's state asked every
// fifth second until it is paid, refused or out of time; then the result page takes its place.
// Opened for an upgrade it also shows both plans and lets the user cancel the upgrade payment.
class PaymentPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(QString title READ title CONSTANT)
    // Each note a map: "text", "html" (rich text) and "left" (aligned left); empty text: not shown.
    Q_PROPERTY(QVariantMap alert READ alert CONSTANT)
    Q_PROPERTY(QVariantMap headNote READ headNote CONSTANT)
    Q_PROPERTY(QVariantMap description READ description CONSTANT)
    Q_PROPERTY(QVariantMap footNote READ footNote CONSTANT)
    Q_PROPERTY(bool showQr READ showQr CONSTANT)
    Q_PROPERTY(QString payUrl READ payUrl CONSTANT)
    Q_PROPERTY(bool usdt READ usdt CONSTANT)
    // The USDT amount as decimal text; "" when there is none to show.
    Q_PROPERTY(QString usdtAmountText READ usdtAmountText CONSTANT)
    Q_PROPERTY(bool showCountdown READ showCountdown CONSTANT)
    Q_PROPERTY(QString countdown READ countdown NOTIFY remainingChanged)
    Q_PROPERTY(bool inquiryShown READ inquiryShown NOTIFY inquiryShownChanged)
    // The upgrade block: the orders' names and their devices-and-data lines.
    Q_PROPERTY(bool hasCurrentOrder READ hasCurrentOrder CONSTANT)
    Q_PROPERTY(QString currentOrderName READ currentOrderName CONSTANT)
    Q_PROPERTY(QString currentOrderLine READ currentOrderLine CONSTANT)
    Q_PROPERTY(bool hasUpgradeOrder READ hasUpgradeOrder CONSTANT)
    Q_PROPERTY(QString upgradeOrderName READ upgradeOrderName CONSTANT)
    Q_PROPERTY(QString upgradeOrderLine READ upgradeOrderLine CONSTANT)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY cancellingChanged)

public:
    struct Services
    {
        PaymentOrders &orders;
        PageMoves &moves;
        PaymentLinks &links;
        PaymentNotices &notices;
        OrderWatch &watch;
        EventLog &events;
        Clock &clock;
        const Translator &texts;
    };

    // args: the page's arguments as the route reads them ("payment", "oid", "payUrl", "showQr",
    // "method", "amount", "expire", "deadline", "fromOid", "currentOrder", "upgradeOrder").
    using Takes = PagePortsIn<Services, PaymentOrders &, PageMoves &, PaymentLinks &, PaymentNotices &, OrderWatch &,
                              EventLog &, Clock &, const Translator &>;
    PaymentPageState(Services services, const QVariantMap &args, QObject *parent = nullptr);

    QString title() const;
    QVariantMap alert() const { return note("inst_alert"); }
    QVariantMap headNote() const { return note("inst_headnote"); }
    QVariantMap description() const { return note("inst_desc"); }
    QVariantMap footNote() const { return note("inst_footnote"); }
    bool showQr() const { return m_showQr; }
    QString payUrl() const { return m_payUrl; }
    bool usdt() const { return m_method == QLatin1String("usdt"); }
    QString usdtAmountText() const;
    bool showCountdown() const { return m_expire.has_value(); }
    QString countdown() const { return countdownText(std::chrono::milliseconds(m_remainingMs)); }
    qint64 remainingMs() const { return m_remainingMs; }
    bool inquiryShown() const { return m_inquiryShown; }
    QString inquiryLink() const { return m_inquiryLink; }
    std::optional<QString> oid() const { return m_oid; }
    bool hasCurrentOrder() const { return m_currentOrder.has_value(); }
    QString currentOrderName() const { return m_currentOrder ? m_currentOrder->name : QString(); }
    QString currentOrderLine() const;
    bool hasUpgradeOrder() const { return m_upgradeOrder.has_value(); }
    QString upgradeOrderName() const { return m_upgradeOrder ? m_upgradeOrder->name : QString(); }
    QString upgradeOrderLine() const;
    bool cancelling() const { return m_cancelling; }
    // The page reached its end: the result page took its place or it closed.
    bool finished() const { return m_finished; }

    // Copies the USDT address.
    Q_INVOKABLE void copyAddress();
    Q_INVOKABLE void openInquiry();
    // Cancels the upgrade payment, then closes the page.
    Q_INVOKABLE void cancelUpgrade();

    // The steps behind the timer and the button, awaitable for tests.
    QCoro::Task<> runCountdown();
    QCoro::Task<> cancelUpgradePayment();

Q_SIGNALS:
    void remainingChanged();
    void inquiryShownChanged();
    void cancellingChanged();

protected:
    void onStart() override;
    void onDispose() override;

private:
    QVariantMap note(const char *part) const;
    QString orderLine(const Order &order) const;
    // One second of the countdown; false once the page has finished.
    bool tick();
    QCoro::Task<> pollOrder(QString oid);
    void onPolledOrderStatus(const std::optional<Order> &order);
    void finish(const QVariantMap &resultArgs, const char *event);
    QCoro::Task<> checkInquiryLink();
    bool watching() const;

    Services m_s;
    QVariantMap m_payment;
    std::optional<QString> m_oid;
    QString m_payUrl;
    QString m_method;
    qint64 m_amount = 0;
    std::optional<qint64> m_expire;
    qint64 m_deadlineMs = 0;
    bool m_showQr = false;
    std::optional<QString> m_fromOid;
    std::optional<Order> m_currentOrder;
    std::optional<Order> m_upgradeOrder;
    qint64 m_remainingMs = 0;
    QString m_inquiryLink;
    bool m_inquiryShown = false;
    bool m_finished = false;
    bool m_cancelling = false;
    int m_claim = 0;
};

} // namespace vx
