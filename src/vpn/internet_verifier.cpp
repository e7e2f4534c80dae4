/*
 * Decides whether traffic really flows through the tunnel by fetching test addresses and writing
 * the verdict into the VpnController. A check starts from the controller's internetCheckDue signal
 * or a direct call, tries the remembered fastest address first, then sweeps the configured domains
 * at intervals. A probe that answers sets the state to Verified by itself, so the check reads the
 * controller's state to see whether it may stop. Checks and probes hold a copy of the shared alive
 * flag and test it after waiting, because the verifier can be destroyed while they are suspended.
 */
#include "vpn/internet_verifier.h"

#include "core/latin1.h"
#include "api/api_client.h"
#include "api/api_exception.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "vpn/vpn_controller.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <vector>

namespace vx {

namespace {

using std::chrono::milliseconds;
using State = VpnController::InternetState;


// A probe's record; an empty one when the probe failed.
QCoro::Task<QVariantMap> recordOf(QCoro::Task<QVariantMap> probe)
{
    // Turning an exception into an empty map lets the sweep await its probes one by one without
    // the first failure losing the results of the rest.
    try {
        co_return co_await std::move(probe);
    } catch (...) {
        co_return QVariantMap();
    }
}

std::optional<qint64> wholeNumber(const QVariant &value)
{
    // The value is parsed through its text, so 1500 and "1500" both give 1500, while 12.5 gives no
    // value instead of being rounded.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

ApiTestAddressFetch::ApiTestAddressFetch(ApiClient &client, QString proxyAddress, milliseconds timeout)
    : m_client(client)
    , m_proxyAddress(std::move(proxyAddress))
    , m_timeout(timeout)
{
}

QCoro::Task<> ApiTestAddressFetch::fetchTestAddress(QString url, bool throughLocalProxy)
{
    GetQueryOptions options;
    // Without retries one fetch ends within m_timeout, which is what fetchTimeout() reports and
    // verdictWaitBound() builds on.
    options.retries = 0;
    options.timeout = m_timeout;
    options.quiet = true;
    options.probe = true;
    if (throughLocalProxy) {
        const QString rule = latin1("PROXY ") + m_proxyAddress;
        options.proxySelector = [rule](const QUrl &) { return rule; };
    }
    const QVariantMap answer = co_await m_client.getQuery(url, false, false, true, options);
    // An HTTP answer of any status arrived through the tunnel; only failures to get one count.
    if (!answer.contains(QStringLiteral("data")) && !answer.contains(QStringLiteral("rawResponse")))
        throw ApiException(m_client.texts(), answer.value(QStringLiteral("error")).toMap());
}

namespace {

// A check the controller asked for; its latch opens however the check ends.
QCoro::Task<> checkThenOpen(InternetVerifier *verifier, bool force, std::shared_ptr<Latch> done)
{
    const ScopeExit open([done] { done->open(); });
    co_await verifier->verifyInternet(force);
}

} // namespace

InternetVerifier::InternetVerifier(VpnController &controller, TestAddressFetch &fetch)
    : InternetVerifier(controller, fetch, Timings{})
{
}

InternetVerifier::InternetVerifier(VpnController &controller, TestAddressFetch &fetch, Timings timings, Sleep sleep)
    : m_controller(controller)
    , m_fetch(fetch)
    , m_timings(timings)
    , m_sleep(std::move(sleep))
{
    // The connection has no receiver object that would end it, so its handle is kept for the
    // destructor to disconnect.
    m_checksDue = QObject::connect(&controller, &VpnController::internetCheckDue,
                                   [this](bool force, std::shared_ptr<Latch> done) {
                                       startDetached(checkThenOpen(this, force, std::move(done)));
                                   });
}

InternetVerifier::~InternetVerifier()
{
    // Disconnecting keeps a later signal from calling into a destroyed verifier; clearing the flag
    // then stops the coroutines that are still suspended.
    QObject::disconnect(m_checksDue);
    *m_alive = false;
}

void InternetVerifier::applyInternetTestConfig(const ConfigValues &config)
{
    // An absent setting is read as an empty object, which has no domains and therefore switches
    // the test off instead of keeping the previous settings.
    applyInternetTestConfig(config.value(latin1(kConfigInternetTest), latin1("{}")));
}

void InternetVerifier::applyInternetTestConfig(const QString &value)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        logDebug(latin1("[internet] test settings refused: not a JSON object"));
        return;
    }
    const QJsonObject settings = document.object();
    QStringList domains;
    const QJsonValue list = settings.value(QLatin1String("domains"));
    // A missing or non-array list counts as empty, whereas one entry that is not text refuses the
    // whole value before anything reaches the controller.
    if (list.isArray()) {
        for (const QJsonValue &item : list.toArray()) {
            if (!item.isString()) {
                logDebug(latin1("[internet] test settings refused: a domain is not a text"));
                return;
            }
            domains.append(item.toString());
        }
    }
    // Enabling needs at least one domain as well as a truthy status; with nothing to probe, a
    // check could only end as failed.
    const bool enabled = isTruthy(settings.value(QLatin1String("status")).toVariant()) && !domains.isEmpty();
    const bool disconnect = settings.value(QLatin1String("on_fail_action")).toString() == QLatin1String("disconnect");
    m_controller.setInternetTestSettings(domains, enabled, disconnect);
}

bool InternetVerifier::probeNeedsLocalProxy() const
{
    return !m_controller.globalMode();
}

QCoro::Task<QVariantMap> InternetVerifier::probeTestHost(QString url, std::function<void()> onSuccess)
{
    // The copy outlives the verifier, so it can still be read after the fetch when the members may
    // be gone.
    const std::shared_ptr<bool> alive = m_alive;
    QElapsedTimer started;
    started.start();
    try {
        co_await m_fetch.fetchTestAddress(url, probeNeedsLocalProxy());
    } catch (...) {
        co_return QVariantMap{};
    }
    if (!*alive)
        co_return QVariantMap{};
    co_return recordProbeResult(url, onSuccess, started.elapsed());
}

// Despite its name, startedMs is the time the fetch took, in milliseconds.
QVariantMap InternetVerifier::recordProbeResult(const QString &url, const std::function<void()> &onSuccess,
                                                qint64 startedMs)
{
    const QVariantMap record{{latin1("host"), url}, {latin1("duration"), startedMs}};
    // Only the first answer changes the state and is stored at once. It need not be the fastest:
    // an address started at 0 ms that takes 1200 ms arrives before one started at 1000 ms that
    // takes 400 ms. keepFastestProbe() settles that after the sweep.
    if (m_controller.tunneled() && m_controller.internetState() != State::Verified) {
        m_controller.setInternetState(State::Verified);
        m_controller.notifyListeners();
        m_controller.fastestProbes().insert(m_controller.serverKey(), record);
    }
    if (onSuccess)
        onSuccess();
    return record;
}

void InternetVerifier::keepFastestProbe(const QVariantList &records)
{
    const QString key = m_controller.serverKey();
    QVariantMap candidate = m_controller.fastestProbes().value(key).toMap();
    // A stored duration that cannot be read becomes 0, which the comparison below treats as no
    // measurement, so the next usable record replaces it.
    qint64 candidateDuration = wholeNumber(candidate.value(latin1("duration"))).value_or(0);
    QString candidateHost = candidate.value(latin1("host")).toString();
    for (const QVariant &item : records) {
        const QVariantMap record = item.toMap();
        const std::optional<qint64> duration = wholeNumber(record.value(latin1("duration")));
        if (record.isEmpty() || !duration)
            continue;
        // With 1200 stored and records of 400 and 900, the 400 is taken and the 900 is not below
        // it. On equal durations the earlier candidate stays.
        if (candidateHost.isEmpty() || candidateDuration <= 0 || *duration < candidateDuration) {
            candidate = record;
            candidateHost = record.value(latin1("host")).toString();
            candidateDuration = *duration;
        }
    }
    if (!candidate.isEmpty())
        m_controller.fastestProbes().insert(key, candidate);
}

QCoro::Task<> InternetVerifier::verifyInternet(bool force)
{
    VpnController &c = m_controller;
    if (!c.internetTestEnabled()) {
        // With the test switched off nothing is fetched, and a tunnel that is on counts as
        // verified straight away.
        if (c.tunneled()) {
            c.setInternetState(State::Verified);
            c.notifyListeners();
        }
        co_return;
    }
    if (!c.tunneled())
        co_return;
    // An unforced check leaves the work to one already running; a forced check runs beside it.
    if (c.runningChecks() >= 1 && !force)
        co_return;

    const std::shared_ptr<bool> alive = m_alive;
    // Counted before the first wait, so that calls arriving meanwhile see this check. The
    // catch-all below lets a check that throws still reach the matching decrement.
    c.setRunningChecks(c.runningChecks() + 1);
    // Shared with the probe's callback, which may run after the race or even after this coroutine
    // has ended.
    const auto fastAnswered = std::make_shared<bool>(false);
    try {
        // Fast path: the address that answered fastest for this server, raced against its
        // last duration plus a margin. It keeps running after the race; a late answer still counts.
        const QVariantMap fastest = c.fastestProbes().value(c.serverKey()).toMap();
        const QString fastHost = fastest.value(latin1("host")).toString();
        // A remembered address that is no longer among the configured domains is skipped.
        if (!fastest.isEmpty() && c.internetTestDomains().contains(fastHost)) {
            // With the default timings a last duration of 800 ms gives a wait of 1800 ms, and an
            // unreadable one gives 3000 ms.
            const milliseconds wait = milliseconds(wholeNumber(fastest.value(latin1("duration")))
                                                       .value_or(m_timings.fastPathDefault.count()))
                                      + m_timings.fastPathMargin;
            const std::function<void()> onSuccess = [fastAnswered] { *fastAnswered = true; };
            QCoro::Task<std::optional<QVariantMap>> race =
                withTimeout(recordOf(probeTestHost(fastHost, onSuccess)), wait, m_sleep);
            co_await std::move(race);
            if (!*alive)
                co_return;
        }

        // Without a fast answer an earlier optimistic verdict is withdrawn, so only a probe can
        // show the internet as verified.
        if (!*fastAnswered && c.isInternetVerified()) {
            c.setInternetState(State::Failed);
            c.notifyListeners();
        }

        if (c.tunneled() && c.internetState() != State::Verified) {
            // Dropped unawaited when the verifier goes: a dropped task runs on.
            std::vector<QCoro::Task<QVariantMap>> started;
            const QStringList domains = c.internetTestDomains();
            for (const QString &url : domains) {
                // The state is looked at again before each start. With five domains, a gap of 1000
                // ms and an answer at 2500 ms, probes start at 0, 1000 and 2000 ms and the loop
                // ends at 3000 ms.
                if (!c.tunneled() || c.internetState() == State::Verified)
                    break;
                started.push_back(recordOf(probeTestHost(url)));
                co_await m_sleep(m_timings.sweepGap);
                if (!*alive)
                    co_return;
            }
            QVariantList records;
            // Probes already started are awaited even once the internet is verified, because their
            // durations are needed to pick the fastest.
            for (QCoro::Task<QVariantMap> &probe : started)
                records.append(co_await std::move(probe));
            if (!*alive)
                co_return;
            keepFastestProbe(records);
        }
    } catch (...) {
        logDebug(latin1("[internet] check ended early: ") + describeCurrentException());
    }
    if (!*alive)
        co_return;

    c.setRunningChecks(c.runningChecks() - 1);
    // The last check to finish gives the negative verdict; while another is running, its probes
    // may still succeed.
    if (c.runningChecks() > 0 || !c.tunneled() || c.internetState() == State::Verified)
        co_return;
    if (c.disconnectOnTestFailure()) {
        // The disconnect is not awaited, so the check, and whoever waits on its latch, finishes
        // without waiting for the tunnel to stop.
        startDetached(c.disconnectTunnel(true));
    } else {
        c.setInternetState(State::Failed);
        c.notifyListeners();
    }
}

milliseconds InternetVerifier::verdictWaitBound() const
{
    // With three domains, the default timings and a fetch time-out of 60 s, the bound is 61 + 3 +
    // 60 + 5 = 129 s.
    const auto domains = static_cast<int>(m_controller.internetTestDomains().size());
    // A probe ends within its time-out, so the fast path's race does too, plus its margin.
    const milliseconds fastPath = m_fetch.fetchTimeout() + m_timings.fastPathMargin;
    return fastPath + m_timings.sweepGap * domains + m_fetch.fetchTimeout() + m_timings.verdictMargin;
}

} // namespace vx
