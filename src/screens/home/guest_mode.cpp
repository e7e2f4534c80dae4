/*
 * Decides which guest dialog a user sees and carries out the guest sign-in. offer() refreshes the
 * config, picks one dialog and hands its answer to routeAnswer(), which calls start() or opens the
 * login or code page. start() signs in, records the used turn in the preferences and reloads the
 * nodes; its failure dialog can lead back into routeAnswer(). The m_inProgress flag keeps a second
 * sign-in from running beside the first.
 */
#include "screens/home/guest_mode.h"

#include "account/user_model.h"
#include "ui/route_table.h"
#include "core/async.h"
#include "core/remote_config.h"
#include "core/translation.h"
#include "platform/preference_store.h"

namespace vx {

// Matches the reason as a whole and case-sensitively; a reason in none of the lists reaches the
// user unchanged and leaves the guest turn unused.
GuestFailureText guestFailureText(const Translator &texts, const QString &rawReason)
{
    static const QStringList offReasons{QStringLiteral("not connect redis"), QStringLiteral("not found pid"),
                                        QStringLiteral("record not found")};
    static const QStringList limitReasons{QStringLiteral("invalid client ip"), QStringLiteral("invalid request")};
    if (offReasons.contains(rawReason))
        return {texts.translate(QStringLiteral("guest_mode_off_msg")), false};
    if (limitReasons.contains(rawReason))
        return {texts.translate(QStringLiteral("guest_mode_limit_reached")), false};
    // Shows the same text as the limit reasons above, but this one also makes start() store
    // pref::guest, so later offers take the account path unless repeats are on.
    if (rawReason == QLatin1String("over limit guest"))
        return {texts.translate(QStringLiteral("guest_mode_limit_reached")), true};
    return {rawReason, false};
}

GuestMode::GuestMode(UserModel &user, PreferenceStore &preferences, GuestDialogs &dialogs,
                     GuestSurroundings &around, const Translator &texts, QObject *parent)
    : QObject(parent)
    , m_user(user)
    , m_preferences(preferences)
    , m_dialogs(dialogs)
    , m_around(around)
    , m_texts(texts)
{
}

bool GuestMode::guestModeOn() const
{
    return isTruthy(m_around.configValue(QString::fromLatin1(kGuestModeStatusKey)));
}

QCoro::Task<> GuestMode::offer(bool fromConnectButton)
{
    const int busy = m_dialogs.showBusy();
    co_await m_around.refreshConfig();
    m_dialogs.closeBusy(busy);
    // Read only after the refresh, so a switch flipped on the server counts for this very offer.
    const bool available = guestModeOn();
    const bool repeats = isTruthy(m_around.configValue(QString::fromLatin1(kGuestModeRepeatStatusKey)));
    const bool used = m_preferences.value(pref::guest);
    // With guest mode on, used = true and repeats = false skips the trial; the same user with
    // repeats = true gets it again.
    if (available && (!used || repeats)) {
        const QString answer = co_await m_dialogs.offerTrial();
        co_await routeAnswer(answer, fromConnectButton);
        co_return;
    }
    QString answer;
    if (repeats || fromConnectButton || !m_user.hasUser())
        answer = co_await m_dialogs.promptAccount();
    else
        answer = co_await m_dialogs.showGuestStatus();
    co_await routeAnswer(answer, fromConnectButton);
}

QCoro::Task<> GuestMode::routeAnswer(QString answer, bool connectAfterwards)
{
    if (answer == QLatin1String("guest"))
        co_await start(connectAfterwards);
    else if (const auto route = routeNamed(answer); route == RouteId::Login || route == RouteId::Code)
        m_around.openRoute(answer);
}

QCoro::Task<> GuestMode::start(bool connectAfterwards)
{
    // Comes before the in-progress check, so a call that is then turned away has still asked for
    // the advert.
    m_around.showInterstitialAd(QString::fromLatin1(kGuestAdEvent));
    if (m_inProgress)
        co_return;
    BusyGuard running(m_inProgress);
    const int busy = m_dialogs.showBusy();
    if (!guestModeOn()) {
        // Here and below the guard is released before a dialog waits for the user, so inProgress()
        // covers the work and not the reading time.
        running.release();
        m_dialogs.closeBusy(busy);
        co_await m_dialogs.showGuestModeOff();
        co_return;
    }
    const UserResult result = co_await m_user.signInAsGuest();
    if (!result.ok) {
        running.release();
        m_dialogs.closeBusy(busy);
        // The raw reason goes to the event; the user reads its text.
        const QString raw = result.message;
        const GuestFailureText text = guestFailureText(m_texts, raw);
        if (text.marksGuestUsed)
            co_await m_preferences.set(pref::guest, true);
        m_around.logEvent(QString::fromLatin1(kEventGuestMode), {{QStringLiteral("value"), 0}, {QStringLiteral("type"), raw}});
        const QString answer = co_await m_dialogs.showGuestFailed(text.message);
        if (answer == QLatin1String("true"))
            m_around.openRoute(routeName(RouteId::Code));
        else
            co_await routeAnswer(answer, false);
        co_return;
    }
    co_await m_preferences.set(pref::guest, true);
    if (connectAfterwards) {
        // Awaited under the busy dialog, because connect() should find the region this step may
        // pick.
        co_await m_around.refreshNodesAndPickFreeRegion();
        running.release();
        m_dialogs.closeBusy(busy);
        m_around.logEvent(QString::fromLatin1(kEventGuestMode), {{QStringLiteral("value"), 1}});
        co_await m_around.connect();
        co_return;
    }
    // A QCoro task starts running when it is created, so the nodes reload while the success dialog
    // is open; the await at the end keeps start() from finishing before the reload has.
    QCoro::Task<> nodes = m_around.refreshNodesAndPickFreeRegion();
    running.release();
    m_dialogs.closeBusy(busy);
    m_around.logEvent(QString::fromLatin1(kEventGuestMode), {{QStringLiteral("value"), 1}});
    const QString configured = m_around.configValue(QString::fromLatin1(kGuestModeSuccessMsgKey));
    const QString message = configured.isEmpty() ? m_texts.translate(QString::fromLatin1(kGuestModeSuccessMsgKey)) : configured;
    co_await m_dialogs.showGuestSuccess(message);
    co_await std::move(nodes);
}

} // namespace vx
