/*
 * Runs the share page: it builds the referral link from a configured address and the user's uid,
 * lists the plans that points can buy and redeems the chosen one. Account and plan changes update
 * the cached fields and emit changed(), after which the view reads again. A redemption passes the
 * balance and sign-in checks, a confirmation and the ledger call, then shows its outcome. The page
 * can be destroyed during a wait, so the coroutines hold a shared flag and test it before they
 * touch a member again.
 */
#include "screens/share/share_page_state.h"

#include "api/api_client.h"
#include "core/async.h"
#include "core/latin1.h"
#include "store/points_model.h"

namespace vx {

namespace {

const QString kPointsKey = QStringLiteral("points");

// Accepts a whole JSON number or a string holding one, such as " 120 ". Fractions, text and
// strings beyond 64 bits give no value.
std::optional<qint64> integralPoints(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Up to this bound a double holds each whole number exactly, so the conversion below loses
        // nothing.
        if (number != std::floor(number) || std::abs(number) > 9e15)
            return std::nullopt;
        return qint64(number);
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

} // namespace

// Both parts are needed; if either is missing the result is empty and not half a link.
QString referralLinkOf(const QString &configured, const QString &shareCode)
{
    if (configured.isEmpty() || shareCode.isEmpty())
        return {};
    return configured + querySeparator(configured) + QStringLiteral("u=") + shareCode;
}

// A tenth of the plan's points, rounded down: 125 gives 12 and -125 gives -(134 / 10) = -13, where
// plain division would give -12. A missing or unreadable price gives no value, which is not the
// same as 0.
std::optional<qint64> pointsPriceOf(const Plan &plan)
{
    if (!plan.price)
        return std::nullopt;
    const std::optional<qint64> points = integralPoints(plan.price->value(kPointsKey));
    if (!points)
        return std::nullopt;
    // Rounded down, also below zero.
    return *points >= 0 ? *points / 10 : -((-*points + 9) / 10);
}

SharePageState::SharePageState(Ports ports, QObject *parent) : PageState(parent), m_p(std::move(ports)) {}

// Coroutines still waiting hold their own share of the flag, so they can read it after this object
// is gone.
SharePageState::~SharePageState()
{
    *m_alive = false;
}

void SharePageState::onStart()
{
    trackConnection(m_p.account.onChanged(this, [this] { onUserChanged(); }));
    trackConnection(m_p.plans.onChanged(this, [this] {
        // The first plan is chosen only while nothing is, so a reload keeps the user's choice. A
        // plan without a pid sets an empty string, which already counts as a choice.
        if (!m_selectedPid) {
            const QList<Plan> plans = m_p.plans.pointPlans();
            if (!plans.isEmpty())
                m_selectedPid = plans.first().pid.value_or(QString());
        }
        Q_EMIT changed();
    }));
    onUserChanged();
    // Plans loaded before the page opened may bring no further signal, so the default choice is
    // made here too.
    if (!m_selectedPid && !m_p.plans.pointPlans().isEmpty())
        m_selectedPid = m_p.plans.pointPlans().first().pid.value_or(QString());
    m_p.surroundings.showPageTour(routeName(RouteId::Share));
}

void SharePageState::onUserChanged()
{
    if (isDisposed())
        return;
    // Kept before the fields are overwritten, as the comparisons below need the old code.
    const std::optional<QString> previous = m_shareCode;
    const std::optional<User> user = m_p.account.user();
    m_signedIn = m_p.account.isAccountValid();
    m_shareCode = m_signedIn && user ? user->uid : std::nullopt;
    // An empty uid is treated like none, so that "no share code" has one form in the comparisons.
    if (m_shareCode && m_shareCode->isEmpty())
        m_shareCode.reset();
    m_planType = user ? user->type : QString::fromLatin1(kUserTypeFree);
    m_balance = user ? user->point : 0;
    m_reloadPlans = m_reloadPlans || previous != m_shareCode;
    // Another user signed in: that user's plans, now.
    if (previous != QStringLiteral("0") && previous != m_shareCode && m_shareCode)
        m_plansMaxAge = std::chrono::milliseconds(0);
    if (m_reloadPlans) {
        if (!m_p.plans.loadingPointPlans())
            m_p.plans.loadPointPlans(user ? user->token : QString(), m_plansMaxAge);
        m_reloadPlans = false;
        // The zero age for a new user serves one time; later loads accept plans up to a minute
        // old.
        m_plansMaxAge = std::chrono::seconds(60);
    }
    Q_EMIT changed();
}

QString SharePageState::referralLink() const
{
    return referralLinkOf(m_p.config.configText(latin1(kConfigReferralLink)), shareCode());
}

QString SharePageState::qrHeader() const
{
    return m_p.texts.translate(QStringLiteral("share_qr_code_header"), TrOptions{QStringLiteral(""), {}, {}});
}

QVariantList SharePageState::plans() const
{
    const QString lang = m_p.language();
    QVariantList rows;
    for (const Plan &plan : m_p.plans.pointPlans()) {
        // A plan whose price cannot be read keeps its row, with an empty price text.
        const std::optional<qint64> price = pointsPriceOf(plan);
        rows.append(QVariantMap{{QStringLiteral("pid"), plan.pid.value_or(QString())},
                                {QStringLiteral("name"), plan.name(lang)},
                                {QStringLiteral("price"), price ? QString::number(*price) : QString()}});
    }
    return rows;
}

void SharePageState::choosePlan(const QString &pid)
{
    if (m_selectedPid == pid)
        return;
    m_selectedPid = pid;
    Q_EMIT changed();
}

void SharePageState::share()
{
    if (!m_signedIn) {
        m_p.notices.promptAccountRequired(false);
        return;
    }
    m_p.notices.showShareActions(shareCode(), referralLink());
}

void SharePageState::openHistory()
{
    m_p.surroundings.openRoute(RouteId::ShareHistory);
}

void SharePageState::redeem()
{
    startDetached(runRedeem());
}

QCoro::Task<> SharePageState::runRedeem()
{
    // Comes before the checks, so the advert is asked for even when the redemption then stops.
    m_p.surroundings.showInterstitialAd(latin1(kRedeemAdEvent));
    if (m_balance <= 0)
        co_return;
    if (!m_signedIn) {
        m_p.notices.promptAccountRequired(false);
        co_return;
    }
    // These two user types get an extra text in the confirmation; for others the body is empty and
    // the dialog shows its title alone.
    const bool paying = m_planType == QLatin1String(kPlanTypeVip) || m_planType == QLatin1String("regular");
    const QString body = paying ? m_p.texts.translate(QStringLiteral("redeem_confirmation_msg")) : QString();
    const std::shared_ptr<bool> alive = m_alive;
    const bool confirmed = co_await m_p.notices.confirm(QStringLiteral("redeem_confirmation_title"), body);
    // The flag has to be tested before isDisposed(), which is a call on this object and needs it
    // alive.
    if (!confirmed || !*alive || isDisposed())
        co_return;
    QCoro::Task<> redeeming = redeemPointsForPass(selectedPid());
    co_await std::move(redeeming);
}

QCoro::Task<> SharePageState::redeemPointsForPass(QString pid)
{
    // A second redemption does nothing while one is running. The mark is set before the first
    // wait, so a later call is sure to see it and points are not spent twice.
    if (m_busy)
        co_return;
    m_busy = true;
    Q_EMIT changed();
    // Held in a local because the popup must be closed even if the page is gone after the wait.
    // The notices object therefore has to outlive the page.
    PointsNotices &notices = m_p.notices;
    const int busyPopup = notices.showBusy();
    const std::shared_ptr<bool> alive = m_alive;
    const StoreResult result = co_await m_p.ledger.redeemPoints(pid);
    notices.closeBusy(busyPopup);
    if (!*alive)
        co_return;
    m_busy = false;
    Q_EMIT changed();
    if (isDisposed())
        co_return;
    if (result.ok) {
        // Detached, so the redemption ends without waiting for the user to close the popup.
        startDetached(notices.showSuccess(QStringLiteral("redeem_success"), QString()));
    } else if (!result.signedOut && !result.skipped) {
        // This one message is a known code and is replaced by a translated explanation; other
        // reasons are shown as they came. Signed-out and skipped results show nothing here.
        if (result.message == QLatin1String(kNotEnoughScore))
            notices.showWarning(QStringLiteral("point_insufficient_title"),
                                m_p.texts.translate(QStringLiteral("point_insufficient_msg")));
        else
            notices.showFailure(QStringLiteral("redeem_failed"), result.message);
    }
}

} // namespace vx
