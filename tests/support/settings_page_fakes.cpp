/*
 * Implements the fakes behind the settings, sharing and about views, whose answers the test sets
 * through public fields and callbacks. The asynchronous ones are coroutines: FakeTunnelVersion
 * waits for a latch the test opens, and SteppedClock holds its sleepers until tick().
 * FakeSettingsScreens joins these and the points fakes into page states, with data shared between
 * the pages.
 */
#include "support/settings_page_fakes.h"

#include "screens/shared/check_in_view_state.h"
#include "core/locale_model.h"

#include <stdexcept>
#include <utility>
#include "screens/about/about_page_state.h"
#include "screens/about/diagnostics_panel_state.h"
#include "screens/share/refer_app_page_state.h"

namespace vx::test {

void FakeDiagnosticsSources::notifyUserChanged()
{
    // Works on a copy, since a callback may subscribe again and so change the list during the
    // loop. A subscriber whose context has been destroyed is skipped.
    const auto subscribers = m_subscribers;
    for (const auto &[context, changed] : subscribers)
        if (context)
            changed();
}

QMetaObject::Connection FakeDiagnosticsSources::onUserChanged(QObject *context, std::function<void()> changed)
{
    m_subscribers.append({QPointer<QObject>(context), std::move(changed)});
    // There is no real connection to give back, so disconnecting the result ends nothing: a
    // subscription lasts as long as its context.
    return {};
}

QCoro::Task<QStringList> FakeDiagnosticsSources::fetchNeedleHosts(QString page)
{
    // Calling an empty std::function would throw, so a fetch that is not set answers with an empty
    // list.
    if (!fetch)
        co_return QStringList{};
    co_return co_await fetch(std::move(page));
}

QCoro::Task<QVariantMap> FakeDiagnosticsHosts::probeHost(QString host)
{
    if (!probe)
        co_return QVariantMap{};
    co_return co_await probe(std::move(host));
}

QCoro::Task<QVariant> FakeTunnelVersion::fetchTunnelVersion()
{
    // asked rises before the wait and answers after it, so a test can tell a request under way
    // from one finished. Failures count as answers because the throw comes last.
    ++asked;
    co_await answered.wait();
    ++answers;
    if (!version.isValid())
        throw std::runtime_error("no tunnel channel");
    co_return version;
}

QCoro::Task<> SteppedClock::sleep(std::chrono::milliseconds delay)
{
    // The list and the sleeping coroutine share the latch, so it lives until both have let go of
    // it.
    auto ended = std::make_shared<Latch>();
    m_waits.append({delay, ended});
    co_await ended->wait();
}

void SteppedClock::tick()
{
    // The list is emptied before any latch opens, so a coroutine that wakes and sleeps again lands
    // in the new list and waits for the next tick. The delays play no part: waits of 1 s and 5 s
    // both end at the same tick.
    const QList<Wait> waits = std::exchange(m_waits, {});
    for (const Wait &wait : waits)
        wait.ended->open();
}

QList<std::chrono::milliseconds> SteppedClock::pending() const
{
    QList<std::chrono::milliseconds> out;
    for (const Wait &wait : m_waits)
        out.append(wait.delay);
    return out;
}

// One object fills several ports: m_country is both the country choice and the source of names,
// and m_quiet stands in for several collaborators that do nothing.
FakeSettingsScreens::FakeSettingsScreens(LocaleModel &texts, SnackBarHost &snackBar, const CountryFlagFiles &flags,
                                         FakeDiagnostics diagnostics)
    : m_texts(texts), m_snackBar(snackBar), m_flags(flags), m_diagnostics(diagnostics), m_language(texts),
      m_settingsPages({m_routing, m_language, m_country, m_country, m_quiet, m_quiet, m_quiet, m_flags, m_texts}),
      m_shareBundle(m_points.account, m_points.plans, m_points.ledger, m_points.config, m_points.notices,
                    m_points.surroundings, m_texts, m_shareLanguage)
{
    // A signed-in user with points, a plan to spend them on and a few movements.
    m_points.account.signIn(QStringLiteral("1001"), 125);
    m_points.config.values.insert(QStringLiteral("referral_link"), QStringLiteral("https://example.com/join"));
    Plan plan;
    plan.pid = QStringLiteral("points-7");
    plan.rawName = QStringLiteral("7 days for points");
    plan.price = QJsonObject{{QStringLiteral("points"), 1000}};
    m_points.plans.plans = {plan};
    const QDateTime day(QDate(2026, 3, 2), QTime(10, 0));
    // The second movement falls on 27 February. The third has no date and no item, so the pages
    // also meet a row that lacks them.
    m_points.ledger.history = {
        QVariantMap{{"date", day}, {"activity", "history_user_signup"}, {"activityItem", "friend-42"}, {"points", 50}},
        QVariantMap{{"date", day.addDays(-3)}, {"activity", "history_redeem"}, {"activityItem", "7 days"}, {"points", -100}},
        QVariantMap{{"activity", "not_applicable"}, {"points", 5}}};
}

DiagnosticsPanelState *FakeSettingsScreens::diagnosticsPanel(QObject *owner)
{
    // Points at the test's own list rather than at this object; that list must outlive the panel.
    QStringList *copied = &m_diagnostics.copied;
    return new DiagnosticsPanelState(
        DiagnosticsPanelState::Ports{m_diagnostics.sources, m_diagnostics.hosts, m_diagnostics.tunnel,
                                     m_diagnostics.launch, [copied](const QString &text) { copied->append(text); },
                                     m_snackBar, m_diagnostics.clock},
        m_diagnostics.backend, m_diagnostics.dialogs, m_texts, owner);
}

QString FakeSettingsScreens::Language::language() const
{
    return texts.language();
}

QObject *FakeSettingsScreens::referAppPage(QObject *owner)
{
    return new ReferAppPageState([](const QString &) { return QStringLiteral("https://example.com/app"); },
                                 [](const QString &) {}, m_snackBar, m_texts, owner);
}

QObject *FakeSettingsScreens::checkInView(QObject *owner)
{
    // The view works on the same fakes as ports(), so what a test changes through points() reaches
    // both. Its clock is the system's, not the stepped one.
    PointsFakes &p = m_points;
    return new CheckInViewState({p.account, p.orders, p.ledger, p.config, p.notices, p.surroundings, m_texts, m_clock},
                                owner);
}

QObject *FakeSettingsScreens::aboutPage(const QVariantMap &args, QObject *owner)
{
    return new AboutPageState(m_quiet, [](const QString &) {}, [] { return false; }, m_texts, args, diagnosticsPanel(nullptr),
                              owner);
}

} // namespace vx::test
