/*
 * Checks a code and sends it to the credit service, with the busy state and the closing message
 * around the request. The checks run in order: account, request already running, invalid
 * characters; a signed-out user therefore gets the prompt whatever the field holds. The page may
 * be deleted before the answer, so the services are held as local references: a success is still
 * announced then, a failure only on a live page.
 */
#include "screens/account/redeem_code_page_state.h"

#include "account/user_model.h"
#include "api/validators.h"
#include "core/async.h"
#include "screens/account/account_page_ports.h"

#include <QPointer>

namespace vx {

RedeemCodePageState::RedeemCodePageState(Roles roles, const QVariantMap &args, QObject *parent)
    : PageState(parent), m_r(roles), m_code(args.value(QStringLiteral("code")).toString())
{
}

void RedeemCodePageState::onStart()
{
    // Signal to signal: a change of the user makes the view read showDescription again.
    trackConnection(connect(&m_r.user, &UserModel::changed, this, &RedeemCodePageState::accountChanged));
}

void RedeemCodePageState::setCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT codeChanged();
}

bool RedeemCodePageState::showDescription() const
{
    if (!m_r.user.isAccountValid() || !m_r.user.user())
        return false;
    const QString type = m_r.user.user()->type;
    return type == QLatin1String("vip") || type == QLatin1String("regular");
}

void RedeemCodePageState::setBusy(bool value)
{
    if (value == m_busy)
        return;
    m_busy = value;
    Q_EMIT busyChanged();
}

void RedeemCodePageState::submit()
{
    startDetached(runSubmit());
}

QCoro::Task<> RedeemCodePageState::runSubmit()
{
    if (!m_r.user.isAccountValid()) {
        m_r.dialogs.promptAccountRequired(false);
        co_return;
    }
    if (m_busy)
        co_return;
    // Tests the text as typed; only the request trims it.
    if (isInvalidInput(m_r.config, m_code)) {
        m_r.notices.showFailure(QStringLiteral("redeem_failed"), m_r.texts.translate(QStringLiteral("invalid_character")));
        co_return;
    }
    QPointer<RedeemCodePageState> self(this);
    AccountNotices &notices = m_r.notices;
    AccountDialogs &dialogs = m_r.dialogs;
    const Translator &texts = m_r.texts;
    setBusy(true);
    const int busy = notices.showBusy();
    const StoreResult result = co_await m_r.credit.redeemStoreCredit(m_code.trimmed());
    // The busy popup closes on every path, also when a sign-out took the answer over.
    notices.closeBusy(busy);
    if (self)
        setBusy(false);
    if (result.ok) {
        co_await dialogs.showSuccess(texts.translate(QStringLiteral("redeem_success")), QString(), true);
        // Only a success empties the field; a refused code stays there to be corrected.
        if (self)
            setCode(QString());
    } else if (!result.signedOut && !result.skipped && self && !isDisposed()) {
        notices.showFailure(QStringLiteral("redeem_failed"), result.message);
    }
}

} // namespace vx
