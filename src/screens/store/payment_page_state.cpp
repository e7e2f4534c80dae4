/*
 * Runs the payment page from its arguments to a single end: paid, refused, out of time, cancelled
 * or nothing to follow. onStart claims the order in the shared watch and starts a countdown loop,
 * which also starts the order queries. Query answers and the deadline both lead to finish, which
 * releases the claim and puts the result page in place. Every coroutine can outlive the page, so
 * each checks a QPointer after its wait, and those that end the page also check m_finished, which
 * lets the first ending win.
 */
#include "screens/store/payment_page_state.h"

#include "core/async.h"
#include "core/byte_size.h"
#include "core/clock.h"
#include "platform/event_log.h"
#include "screens/store/payment_ports.h"
#include "screens/shared/plan_cards.h"

#include <QPointer>
#include <QRegularExpression>

namespace vx {

namespace {

constexpr qint64 kPollEverySeconds = 5;
constexpr qint64 kUsdtUnit = 1000000;

std::optional<Order> orderArgument(const QVariantMap &args, const char *key)
{
    const QVariant value = args.value(QLatin1String(key));
    // The type must match exactly: an order passed as a plain map, or not at all, gives none
    // rather than an empty order.
    if (value.metaType() != QMetaType::fromType<Order>())
        return std::nullopt;
    return value.value<Order>();
}

std::optional<QString> paymentText(const QVariantMap &args, const char *key)
{
    const QVariant value = args.value(QLatin1String(key));
    // Absent and null give none, while a text that is present but empty stays a value.
    return value.isValid() && !value.isNull() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

bool isNumberedListText(const QString &text)
{
    // Blank lines before a digit belong to the same match, so they do not count twice.
    static const QRegularExpression breakThenDigit(QStringLiteral("\\n\\s*\\d"));
    qsizetype count = 0;
    for (auto it = breakThenDigit.globalMatch(text); it.hasNext(); it.next())
        ++count;
    // "1. a", "2. b" and "3. c" on three lines hold two such breaks and count as a list; two lines
    // hold one and do not.
    return count > 1;
}

// m_showQr reads m_payUrl, so m_payUrl must stay declared before it in the class. A QR code asked
// for without an address is not shown.
PaymentPageState::PaymentPageState(Services services, const QVariantMap &args, QObject *parent)
    : PageState(parent)
    , m_s(services)
    , m_payment(args.value(QStringLiteral("payment")).toMap())
    , m_oid(paymentText(args, "oid"))
    , m_payUrl(args.value(QStringLiteral("payUrl")).toString())
    , m_method(args.value(QStringLiteral("method")).toString().toLower())
    , m_amount(args.value(QStringLiteral("amount")).toLongLong())
    , m_deadlineMs(args.value(QStringLiteral("deadline")).toLongLong())
    , m_showQr(args.value(QStringLiteral("showQr")).toBool() && !m_payUrl.isEmpty())
    , m_fromOid(paymentText(args, "fromOid"))
    , m_currentOrder(orderArgument(args, "currentOrder"))
    , m_upgradeOrder(orderArgument(args, "upgradeOrder"))
{
    // The presence of "expire" decides whether the countdown is visible; the deadline ends the
    // page in either case.
    const QVariant expire = args.value(QStringLiteral("expire"));
    if (expire.isValid() && !expire.isNull())
        m_expire = expire.toLongLong();
    // An upgrade may name its order just through the order itself; without this fallback the page
    // would have nothing to follow and close.
    if (!m_oid && m_upgradeOrder)
        m_oid = m_upgradeOrder->oid;
    // Gives the countdown its first text before the loop has run once.
    m_remainingMs = m_deadlineMs - m_s.clock.now().toMSecsSinceEpoch();
}

QString PaymentPageState::title() const
{
    const QString mode = m_showQr ? QStringLiteral("qr_code") : QStringLiteral("pending");
    // The wording for the method comes first, then the general one: "payment_usdt_qr_code_title"
    // before "payment_qr_code_title".
    return m_s.texts.translateFirstOf({QStringLiteral("payment_%1_%2_title").arg(m_method, mode),
                                       QStringLiteral("payment_%1_title").arg(mode)});
}

QVariantMap PaymentPageState::note(const char *part) const
{
    const QString mode = m_showQr ? QStringLiteral("qr_code") : QStringLiteral("pending");
    TrOptions options;
    options.defaultText = QLatin1String("");
    // Unlike the title, the second key drops the mode and keeps the method:
    // "payment_usdt_pending_inst_desc", then "payment_usdt_inst_desc". With neither present the
    // default leaves the text empty, which hides the note.
    const QString text = m_s.texts.translateFirstOf(
        {QStringLiteral("payment_%1_%2_%3").arg(m_method, mode, QLatin1String(part)),
         QStringLiteral("payment_%1_%2").arg(m_method, QLatin1String(part))},
        options);
    return {{QStringLiteral("text"), text}, {QStringLiteral("left"), isNumberedListText(text)}};
}

QString PaymentPageState::usdtAmountText() const
{
    if (!usdt() || m_amount <= 0)
        return {};
    // Millionths of a USDT, written without trailing zeros.
    QString text = QStringLiteral("%1.%2").arg(m_amount / kUsdtUnit).arg(m_amount % kUsdtUnit, 6, 10, QLatin1Char('0'));
    // 12500000 is first "12.500000" and ends as "12.5". 10000000 goes from "10.000000" to "10."
    // and then "10": the point stops the loop before it can eat the zero of the whole part.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString PaymentPageState::orderLine(const Order &order) const
{
    // A negative flow stands for unlimited data; 0 is still written as a size.
    const QString data = order.flow < 0 ? m_s.texts.translate(QStringLiteral("unlimited")) : formatByteSize(double(order.flow));
    return planDevicesText(m_s.texts, order.link) + QStringLiteral(", ")
           + translated(m_s.texts, trKey("plan_data"), {{QStringLiteral("data"), data}});
}

QString PaymentPageState::currentOrderLine() const
{
    return m_currentOrder ? orderLine(*m_currentOrder) : QString();
}

QString PaymentPageState::upgradeOrderLine() const
{
    return m_upgradeOrder ? orderLine(*m_upgradeOrder) : QString();
}

void PaymentPageState::onStart()
{
    // Fetched before anything else starts, since both the link check and the result page's
    // arguments read it. Without an order the link is asked for with an empty id.
    m_inquiryLink = m_s.links.inquiryLink(m_oid.value_or(QString()));
    startDetached(checkInquiryLink());
    if (!m_oid) {
        // Nothing to follow: the page goes once it has been shown.
        QPointer<PaymentPageState> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && !self->isDisposed() && !self->m_finished) {
                    self->m_finished = true;
                    self->m_s.moves.closePage();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    // The claim has to come before the countdown, whose loop ends as soon as the watch no longer
    // holds it.
    m_claim = m_s.watch.claim(*m_oid);
    startDetached(runCountdown());
}

void PaymentPageState::onDispose()
{
    // A claim of 0 means onStart never took one. After finish the same claim is released here a
    // second time.
    if (m_oid && m_claim)
        m_s.watch.release(*m_oid, m_claim);
}

bool PaymentPageState::watching() const
{
    return m_oid && m_s.watch.holds(*m_oid, m_claim);
}

QCoro::Task<> PaymentPageState::checkInquiryLink()
{
    if (m_inquiryLink.isEmpty())
        co_return;
    QPointer<PaymentPageState> self(this);
    // The inquiry control stays hidden until the platform confirms that the link can be opened.
    const bool opens = co_await m_s.links.canOpenLink(m_inquiryLink);
    if (!self || !opens)
        co_return;
    m_inquiryShown = true;
    Q_EMIT inquiryShownChanged();
}

QCoro::Task<> PaymentPageState::runCountdown()
{
    QPointer<PaymentPageState> self(this);
    Clock &clock = m_s.clock;
    qint64 lastSecond = -1;
    for (;;) {
        // Wake just after the remaining time crosses its next whole second.
        const qint64 remaining = m_deadlineMs - clock.now().toMSecsSinceEpoch();
        // With 12345 ms left it sleeps 346 ms and wakes at 11999, so the shown second has just
        // changed to 11. With exactly 12000 left it sleeps 1 ms. A deadline already past also
        // sleeps 1 ms, so the page is not replaced from within its own start.
        co_await clock.sleep(std::chrono::milliseconds(remaining >= 0 ? remaining % 1000 + 1 : 1));
        if (!self || self->isDisposed() || self->m_finished || !self->watching())
            co_return;
        const qint64 now = clock.now().toMSecsSinceEpoch();
        // Strictly past: at exactly 0 ms left the loop goes on and starts one more query.
        if (m_deadlineMs < now) {
            QVariantMap result{{QStringLiteral("link"), m_inquiryLink}};
            // An order that came from another one is reported as pending; for the rest the result
            // page gets the link alone.
            if (m_fromOid)
                result.insert(QStringLiteral("status"), QStringLiteral("pending"));
            finish(result, "payment_not_receive");
            co_return;
        }
        m_remainingMs = m_deadlineMs - now;
        if (m_expire)
            Q_EMIT remainingChanged();
        const qint64 second = m_remainingMs / 1000;
        // A timer that fires early lands on the same second again: one query per second at most.
        if (second == lastSecond)
            continue;
        lastSecond = second;
        // The seconds left are counted, not those elapsed: starting from 299, the first query goes
        // out at 295 and the next at 290. A wake-up late enough to skip a multiple of five skips
        // its query. The query runs detached, so a slow answer does not hold up the countdown.
        if (second % kPollEverySeconds == 0)
            startDetached(pollOrder(*m_oid));
    }
}

QCoro::Task<> PaymentPageState::pollOrder(QString oid)
{
    QPointer<PaymentPageState> self(this);
    const OrderStatus status = co_await m_s.orders.fetchOrderStatus(oid, false);
    // Queries are not chained: an answer that comes after the page ended is dropped.
    if (!self || self->isDisposed() || self->m_finished || !self->watching())
        co_return;
    onPolledOrderStatus(status.order);
}

void PaymentPageState::onPolledOrderStatus(const std::optional<Order> &order)
{
    // A missing order or state becomes empty text, and a state that matches no branch below leaves
    // the page open for the next query.
    const QString state = order ? order->state.value_or(QString()) : QString();
    if (state == QLatin1String(kOrderStateEnable)) {
        // The account's data is refreshed before the result page opens, and just for a paid order.
        m_s.orders.refreshAfterPayment();
        finish({{QStringLiteral("status"), QStringLiteral("success")}}, "payment_success");
    } else if (state == QLatin1String(kOrderStateDisable) || state == QLatin1String("timeout")) {
        finish({{QStringLiteral("link"), m_inquiryLink}}, "payment_not_receive");
    }
}

void PaymentPageState::finish(const QVariantMap &resultArgs, const char *event)
{
    // Set first, so that whatever the release or the page change triggers already finds the page
    // ended.
    m_finished = true;
    if (m_oid)
        m_s.watch.release(*m_oid, m_claim);
    m_s.moves.replaceWith(RouteId::PaymentStatus, resultArgs);
    m_s.events.logEvent(QLatin1String(event), {});
}

void PaymentPageState::copyAddress()
{
    if (!m_payUrl.isEmpty())
        m_s.links.copyText(m_payUrl);
}

void PaymentPageState::openInquiry()
{
    // Does nothing until checkInquiryLink has confirmed the link.
    if (m_inquiryShown)
        m_s.links.openLink(m_inquiryLink, QStringLiteral("launch_url_payment_inquiry"));
}

void PaymentPageState::cancelUpgrade()
{
    startDetached(cancelUpgradePayment());
}

QCoro::Task<> PaymentPageState::cancelUpgradePayment()
{
    // The flag is not cleared again, so a second tap has no effect for the rest of the page's
    // life.
    if (m_cancelling)
        co_return;
    QPointer<PaymentPageState> self(this);
    m_cancelling = true;
    Q_EMIT cancellingChanged();
    PaymentNotices &notices = m_s.notices;
    const QString from = m_currentOrder ? m_currentOrder->oid.value_or(QString()) : QString();
    // Whatever the backend answers, the user is told and the page closes.
    co_await m_s.orders.cancelUpgradePayment(from);
    // Just the page's destruction stops the notice here; a page that the countdown finished
    // meanwhile still tells the user about the cancellation.
    if (!self)
        co_return;
    co_await notices.showNotice(QStringLiteral("plan_upgrade_cancel"), QStringLiteral("plan_upgrade_cancel_msg"));
    // The countdown keeps running while the notice is up and may have put the result page in
    // place; closing then would act on a page that has already ended.
    if (!self || self->isDisposed() || self->m_finished)
        co_return;
    self->m_finished = true;
    self->m_s.moves.closePage();
}

} // namespace vx
