/*
 * Settles how a payment ended once, from the route's arguments at construction; afterwards only
 * the visibility of the inquiry link can change. Starting the page detaches a check of that link,
 * and a positive answer both shows it and lets openInquiry act.
 */
#include "screens/store/payment_result_page_state.h"

#include "core/async.h"
#include "screens/store/payment_ports.h"

#include <QPointer>

namespace vx {

PaymentResultPageState::PaymentResultPageState(PageMoves &moves, PaymentLinks &links, const Translator &texts,
                                               const QVariantMap &args, QObject *parent)
    : PageState(parent)
    , m_moves(moves)
    , m_links(links)
    , m_texts(texts)
    , m_status(args.value(QStringLiteral("status"), QStringLiteral("not_receive")).toString())
    , m_link(args.value(QStringLiteral("link")).toString())
{
    const QVariant success = args.value(QStringLiteral("success"));
    // An explicit success argument wins over the status; a missing or null one falls back to it,
    // so empty arguments give "not_receive" and false.
    m_success = success.isValid() && !success.isNull() ? success.toBool() : m_status == QLatin1String("success");
}

QString PaymentResultPageState::text(const char *part) const
{
    // Status "pending" with part "title" tries payment_pending_title, then
    // payment_not_receive_title.
    return m_texts.translateFirstOf({QStringLiteral("payment_%1_%2").arg(m_status, QLatin1String(part)),
                                     QStringLiteral("payment_not_receive_%1").arg(QLatin1String(part))});
}

void PaymentResultPageState::onStart()
{
    startDetached(checkInquiryLink());
}

QCoro::Task<> PaymentResultPageState::checkInquiryLink()
{
    if (m_success || m_link.isEmpty())
        co_return;
    // The page may be destroyed while the check is suspended, so the guard is tested before any
    // member is touched.
    QPointer<PaymentResultPageState> self(this);
    const bool opens = co_await m_links.canOpenLink(m_link);
    if (!self || !opens || self->m_inquiryShown)
        co_return;
    m_inquiryShown = true;
    Q_EMIT inquiryShownChanged();
}

void PaymentResultPageState::openAccount()
{
    m_moves.goTo(RouteId::Account);
}

void PaymentResultPageState::openInquiry()
{
    if (m_inquiryShown)
        m_links.openLink(m_link, QStringLiteral("launch_url_payment_inquiry"));
}

void PaymentResultPageState::goBack()
{
    m_moves.goTo(RouteId::Home);
}

} // namespace vx
