/*
 * Finds the host the client talks to by pinging candidates at the same time and taking the first
 * usable answer. probeHosts starts one detached runProbe per host; probeHost times the ping,
 * updates the host's record and passes the result to handleBatchAnswer, which may choose the host.
 * Each PendingProbe opens afterwards, so whoever awaits the batch finds the choice already made.
 * HostState holds the records, the chosen host and the saved lists. The remaining functions order
 * hosts by their records and read, merge and write the saved lists.
 */
#include "api/host_selection.h"

#include "api/api_answers.h"
#include "api/api_client.h"
#include "api/api_exception.h"
#include "api/host_state.h"
#include "platform/analytics_service.h"
#include "core/clock.h"
#include "core/logging.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "core/telemetry.h"
#include "platform/secure_store.h"
#include "core/time_text.h"
#include "core/translation.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vx {

namespace {

using std::chrono::milliseconds;


// Text for the log; secrets are masked before the map is turned into JSON.
QString maskedText(const QVariantMap &map)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(maskSecretsInMap(map))).toJson(QJsonDocument::Compact));
}

QJsonArray toJsonArray(const QStringList &list)
{
    QJsonArray array;
    for (const QString &item : list)
        array.append(item);
    return array;
}

// Key and list are taken by value because the coroutine may go on after the caller's copies are
// gone; the store is a reference and must outlive the write.
QCoro::Task<bool> writeList(SecureKey key, QStringList list, SecureValues &secure)
{
    const QString json = QString::fromUtf8(QJsonDocument(toJsonArray(list)).toJson(QJsonDocument::Compact));
    co_return co_await secure.writeValue(key, json);
}

// Pieces of a "|"-separated configuration value, in order, without empty ones and repeats.
QStringList configuredPieces(const QString &value)
{
    QStringList out;
    // "a| b||a" gives "a", "b": spaces are trimmed before the tests, so " a" counts as a repeat of
    // "a".
    for (const QString &piece : value.split(QLatin1Char('|'))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty() && !out.contains(trimmed))
            out.append(trimmed);
    }
    return out;
}

// The first occurrence keeps its place, so the list put in front sets the order when two are
// joined.
QStringList withoutRepeats(const QStringList &list)
{
    QStringList out;
    for (const QString &item : list) {
        if (!out.contains(item))
            out.append(item);
    }
    return out;
}

// Runs with nobody awaiting it, so both the state and the store must live until the write has
// ended.
QCoro::Task<> writeHostListDetached(const HostState *state, SecureValues *secure)
{
    co_await writeSavedHostList(*state, *secure);
}

// Shared by the handlers of one probeHosts call. The winner is set at most once, which makes the
// first good answer final for that batch.
struct ProbeBatch
{
    std::optional<QString> winner;
};

// Runs for each ping result of a batch and chooses the host if the result is the first good one.
void handleBatchAnswer(HostSelection &selection, const std::shared_ptr<ProbeBatch> &batch, const QString &host,
                       const QVariantMap &result, const ChosenHandler &onChosen, bool keepSavedList, bool mayReplace)
{
    HostState &state = selection.state();
    // A result without the ping mark is a failure. Without mayReplace, a host chosen in the
    // meantime, perhaps by another batch, also stays; with it, the batch's first good answer takes
    // over.
    if (batch->winner || !result.contains(QString::fromLatin1(kPingMark)) || (!mayReplace && state.hostChosen()))
        return;
    batch->winner = host;
    // The domain must be set before updateTestHubFlag, which falls back to the chosen host. The
    // winner is recorded ahead of both, so later answers of the batch are already turned away.
    selection.setChosenDomain(host);
    state.setHostChosen(true);
    selection.updateTestHubFlag();
    // A host new to the saved list is added and the list sorted by probe results. probeHost has
    // written this host's duration and status by now, so the new entry takes its proper place.
    if (!keepSavedList && !state.savedHosts().contains(host)) {
        QStringList saved = state.savedHosts();
        saved.append(host);
        state.setSavedHosts(sortedHostsByProbe(state, saved));
        startDetached(writeHostListDetached(&state, &selection.secure()));
    }
    // Called last, when the domain, the flag and the saved list are already up to date for the
    // callback.
    if (onChosen)
        onChosen();
}

} // namespace

HostSelection::HostSelection(HostState &state, ApiClient &client, HostSelectionEnvironment &environment,
                             AnalyticsService &analytics, SecureValues &secure, Telemetry &telemetry)
    : m_state(state)
    , m_client(client)
    , m_environment(environment)
    , m_analytics(analytics)
    , m_secure(secure)
    , m_telemetry(telemetry)
{
}

// Keeps the PendingProbe alive through its shared pointer, even if the caller drops the list.
// After the await only that object is touched, so waiters are released also when the selection was
// closed during the ping.
QCoro::Task<> HostSelection::runProbe(std::shared_ptr<PendingProbe> pending, QString host,
                                      ProbeResultHandler onResult, std::optional<milliseconds> timeout)
{
    pending->finish(co_await probeHost(std::move(host), std::move(onResult), timeout));
}

// Only the first call counts. The result is stored before the event opens, because a waiter reads
// it as soon as it is woken.
void PendingProbe::finish(std::optional<QVariantMap> result)
{
    if (m_ended.isOpen())
        return;
    m_result = std::move(result);
    m_ended.open();
}

QCoro::Task<std::optional<QVariantMap>> PendingProbe::wait()
{
    co_await m_ended.wait();
    co_return m_result;
}

// Results come in the order the probes were started, not in the order of the answers. As the
// probes already run side by side, the wait lasts about as long as the slowest one. Probes that
// ended without a result are left out.
QCoro::Task<QList<QVariantMap>> awaitProbes(PendingProbes probes)
{
    QList<QVariantMap> results;
    for (const auto &probe : probes) {
        if (const std::optional<QVariantMap> result = co_await probe->wait())
            results.append(*result);
    }
    co_return results;
}

// Sends one ping to the given host and returns its data. Both a transport error and a refusal
// inside the data are thrown as ApiException, so a normal return means the host did not refuse.
QCoro::Task<QVariantMap> pingHost(ApiClient &client, QString host, std::optional<milliseconds> timeout)
{
    const QString kind = client.hosts().hostKindOf(host);
    DispatchOptions options;
    options.kind = kind;
    options.commonParams = false;
    options.useGivenHost = true;
    options.host = host;
    options.timeout = timeout;
    // While no host is chosen, the data requests follow the first ping that answers, together:
    // they find a second connection ready beside the one the ping leaves, instead of setting
    // one up after it.
    options.spareConnection = !client.hosts().hostChosen();
    // The ping address depends on the kind of the host asked, not on the current mode: kind "1"
    // has its own path, the others share the v3 one.
    const QString path = host + (kind == QLatin1String("1") ? QStringLiteral("/light/link") : QStringLiteral("/api/v3/ping"));
    const QVariantMap answer = co_await client.dispatchApiRequest(path, options);
    if (answer.contains(QStringLiteral("error")))
        throw ApiException(client.texts(), answer.value(QStringLiteral("error")).toMap());
    QVariantMap data = answer.value(QStringLiteral("data")).toMap();
    if (data.value(QStringLiteral("ok")).toString() == QLatin1String("fail")) {
        // A refusal may carry only a "reason", which then serves as the message:
        // {"ok":"fail","reason":"x"} is thrown with message "x". An existing message is kept.
        if (!data.contains(QStringLiteral("message")))
            data.insert(QStringLiteral("message"), data.value(QStringLiteral("reason")));
        throw ApiException(client.texts(), data);
    }
    co_return data;
}

// Pings one host, records how long it took and whether it worked, and reports the result. Ping
// failures are turned into result maps; nullopt means that the selection is gone or that handling
// the result threw.
QCoro::Task<std::optional<QVariantMap>> HostSelection::probeHost(QString host, ProbeResultHandler onResult,
                                                                 std::optional<milliseconds> timeout)
{
    HostState &state = m_state;
    // The id marks this probe's record, so that a slow answer can be told from a newer probe of
    // the same host.
    const quint64 probeId = state.beginProbe(host, m_client.now());
    // Timed on the client's timers, which time the ping's own bound too.
    const TimerSource &timers = m_client.timers();
    const milliseconds started = timers.elapsed();

    // The caller's timeout applies only while no host is chosen. Once one is, the default limit is
    // used even if a timeout was passed.
    const milliseconds limit = state.hostChosen() ? state.timeouts().probeDefault
                                                  : timeout.value_or(state.timeouts().probeDefault);
    // Taken before the await, as members may be gone afterwards. The test after the ping must come
    // before any use of this.
    const std::weak_ptr<int> alive = m_alive;
    QVariantMap result;
    try {
        result = co_await pingHost(m_client, host, limit);
    } catch (const ApiException &e) {
        // An API error keeps its details under "error"; other exceptions leave an empty map. The
        // two are told apart again below, where an error text is added only if there is an "error"
        // entry.
        result = {{QStringLiteral("error"), e.errorMap()}};
    } catch (const std::exception &e) {
        logDebug(host + QStringLiteral(" probe failed: ") + QString::fromUtf8(e.what()));
        result = {};
    }
    // The selection was closed with its root while the ping was out.
    if (alive.expired())
        co_return std::nullopt;

    try {
        // The detected country is left alone while the tunnel runs. A failure in here must not
        // cost the probe its result, hence the separate try.
        if (!m_environment.tunnelRunning()) {
            const QString country = result.value(QStringLiteral("country_code")).toString();
            if (!country.isEmpty())
                m_environment.applyDetectedCountry(country);
        }
    } catch (const std::exception &) {
        // The answer stays the result.
    }

    try {
        std::optional<HostProbeRecord> record = state.probeRecord(host);
        // If the host was probed again in the meantime, the record carries a newer id, and this
        // older answer must not overwrite its duration.
        if (record && record->probeId == probeId) {
            record->duration = (timers.elapsed() - started).count();
            // Set for any finished ping at first; a result without the ping mark turns it into -1
            // further down.
            record->status = 1;
            state.setProbeRecord(host, *record);
        }
        logDebug(host + QStringLiteral(" response ") + maskedText(result));

        if (!result.contains(QString::fromLatin1(kPingMark))) {
            // The host goes in first, then the entries of the result, so a failed result always
            // names a host for those who receive it.
            QVariantMap failure{{QStringLiteral("host"), host}};
            for (auto it = result.cbegin(); it != result.cend(); ++it)
                failure.insert(it.key(), it.value());
            QVariantMap error = failure.value(QStringLiteral("error")).toMap();
            // Gives an error without a message the general translated text, so handlers can rely
            // on one being there.
            if (failure.contains(QStringLiteral("error")) && !error.contains(QStringLiteral("message"))) {
                error.insert(QStringLiteral("message"), m_client.texts().translate(QString::fromLatin1(errorOther)));
                failure.insert(QStringLiteral("error"), error);
            }
            result = failure;
            if (std::optional<HostProbeRecord> latest = state.probeRecord(host)) {
                latest->status = -1;
                state.setProbeRecord(host, *latest);
            }
            if (m_telemetry.isLogEventOn(QString::fromLatin1(kTelemetryDomainErrorSingle))) {
                m_telemetry.record(
                    {{QStringLiteral("message"), QStringLiteral("Single Domain Failed: ") + host},
                     {QStringLiteral("reason"), error.value(QStringLiteral("reason"))}});
            }
        }
        // The handler runs before the result is returned, and so before the PendingProbe opens. If
        // it throws, the catch below ends the probe with nullopt.
        if (onResult)
            onResult(result);
        co_return result;
    } catch (const std::exception &e) {
        logDebug(host + QStringLiteral(" probe result failed: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

// Starts all probes without waiting and hands back one PendingProbe per host, for use with
// awaitProbes. Dropping the list does not stop the probes. Without hosts in the options, the
// state's candidates are asked.
PendingProbes HostSelection::probeHosts(ChosenHandler onChosen, bool keepSavedList, ProbeBatchOptions options)
{
    const QStringList hosts = options.hosts.value_or(m_state.candidateHosts());
    auto batch = std::make_shared<ProbeBatch>();
    PendingProbes pending;
    for (const QString &host : hosts) {
        auto probe = std::make_shared<PendingProbe>();
        pending.append(probe);
        // The handler holds a plain this, which is sound because probeHost calls it only after
        // testing that the selection still exists. The host is captured by value, since the loop
        // variable is gone by then.
        ProbeResultHandler handler = [this, batch, host, onChosen, keepSavedList,
                                      mayReplace = options.mayReplace](const QVariantMap &result) {
            handleBatchAnswer(*this, batch, host, result, onChosen, keepSavedList, mayReplace);
        };
        startDetached(runProbe(probe, host, std::move(handler), options.timeout));
    }
    return pending;
}

// Analytics and telemetry hear of real changes only, as an unchanged host returns early. Marking a
// host as chosen is a separate step, done by the caller with setHostChosen.
void HostSelection::setChosenDomain(const QString &host)
{
    HostState &state = m_state;
    if (host == state.chosenHost())
        return;
    state.setChosenHost(host);
    m_analytics.logEvent(QString::fromLatin1(kEventChosenDomain), {{QString::fromLatin1(kParamHost), host}});
    m_analytics.setDefaultEventParameters({{QString::fromLatin1(kParamHost), host}});
    m_telemetry.setAttributes({{QString::fromLatin1(kAttributeChosenDomain), host}});
}

// Notes whether the host, by default the chosen one, is among the candidates, and passes the
// preferred host to analytics when it is not.
void HostSelection::updateTestHubFlag(const std::optional<QString> &host)
{
    HostState &state = m_state;
    const bool listed = state.candidateHosts().contains(host.value_or(state.chosenHost()));
    state.setChosenHostListed(listed);
    // Stays an invalid QVariant if the host is listed or there is no preferred one. It is sent all
    // the same, so a value set earlier does not simply remain.
    QVariant testHub;
    if (!listed) {
        const QString preferred = preferredHost();
        if (!preferred.isNull())
            testHub = preferred;
    }
    m_analytics.setDefaultEventParameters({{QString::fromLatin1(kParamTestHub), testHub}});
}

// A negative result puts a before b. The higher status comes first, then the shorter duration; a
// host without a record is compared as a default one.
int compareHostsByProbe(const HostState &state, const QString &a, const QString &b)
{
    try {
        const HostProbeRecord ra = state.probeRecord(a).value_or(HostProbeRecord{});
        const HostProbeRecord rb = state.probeRecord(b).value_or(HostProbeRecord{});
        // Status 1 against -1 gives -1 - 1 = -2, so the host that answered goes ahead of the one
        // that failed.
        if (ra.status != rb.status)
            return rb.status - ra.status;
        // Status 0 has no measured duration to compare, so such hosts count as equal.
        if (ra.status == 0)
            return 0;
        return ra.duration < rb.duration ? -1 : (ra.duration > rb.duration ? 1 : 0);
    } catch (const std::exception &) {
        return 0;
    }
}

// The sort is stable, so hosts that compare equal keep the order they had in the list. It works in
// place; sortedHostsByProbe does the same on a copy.
QStringList &sortHostsByProbe(const HostState &state, QStringList &hosts)
{
    std::stable_sort(hosts.begin(), hosts.end(),
                     [&state](const QString &a, const QString &b) { return compareHostsByProbe(state, a, b) < 0; });
    return hosts;
}

QStringList sortedHostsByProbe(const HostState &state, QStringList hosts)
{
    sortHostsByProbe(state, hosts);
    return hosts;
}

// Picks the successful host with the shortest duration and keeps it in the state. Later calls
// answer the kept host without looking at newer records.
std::optional<QString> fastestHttpHost(HostState &state)
{
    if (const auto kept = state.fastestHttpHost())
        return kept;
    std::optional<QString> best;
    qint64 bestDuration = 0;
    for (const QString &host : state.probedHosts()) {
        const std::optional<HostProbeRecord> record = state.probeRecord(host);
        if (!record || record->status != 1 || !host.startsWith(QLatin1String("http")))
            continue;
        // With durations 120, 80 and 80 the second host wins, as an equal duration does not
        // replace the best.
        if (!best || record->duration < bestDuration) {
            best = host;
            bestDuration = record->duration;
        }
    }
    // Nothing is kept when no host qualifies, so the next call searches again.
    if (best)
        state.setFastestHttpHost(*best);
    return best;
}

// Loads a page once, without retries and within the default probe limit. Parsed data is preferred,
// then the raw response; an answer with neither is thrown as an error.
QCoro::Task<QVariant> fetchProbeUrl(ApiClient &client, QString url, bool throughLocalProxy)
{
    GetQueryOptions options;
    options.retries = 0;
    options.timeout = client.hosts().timeouts().probeDefault;
    options.probe = true;
    if (throughLocalProxy)
        options.proxySelector = localProxySelector();
    const QVariantMap answer = co_await client.getQuery(url, false, false, true, options);
    if (answer.contains(QStringLiteral("data")))
        co_return answer.value(QStringLiteral("data"));
    if (answer.contains(QStringLiteral("rawResponse")))
        co_return answer.value(QStringLiteral("rawResponse"));
    throw ApiException(client.texts(), answer);
}

// Adds configured hosts and needle pages to the saved ones. Saved entries are never removed here,
// and an empty configuration value leaves its list alone.
QCoro::Task<> applyConfiguredHubLists(HostState &state, SecureValues &secure, const ConfigValues &config)
{
    const QString domains = config.value(QString::fromLatin1(kConfigHubDomains));
    if (!domains.isEmpty()) {
        const QStringList saved = state.savedHosts();
        const QStringList merged = withoutRepeats(configuredPieces(domains) + saved);
        // Compared as sets, so a different order alone changes nothing: saved "b", "a" with
        // configuration "a|b" is neither set nor written. A new entry puts the configured pieces
        // in front.
        if (QSet<QString>(merged.cbegin(), merged.cend()) != QSet<QString>(saved.cbegin(), saved.cend())) {
            // The state is updated before the await, because writeSavedHostList reads the list
            // from it.
            state.setSavedHosts(merged);
            co_await writeSavedHostList(state, secure);
        }
    }
    const QString needles = config.value(QString::fromLatin1(kConfigHubNeedles));
    if (!needles.isEmpty()) {
        const QStringList saved = state.savedNeedlePages();
        const QStringList merged = withoutRepeats(configuredPieces(needles) + saved);
        if (QSet<QString>(merged.cbegin(), merged.cend()) != QSet<QString>(saved.cbegin(), saved.cend())) {
            state.setSavedNeedlePages(merged);
            co_await writeSavedNeedleList(state, secure);
        }
    }
}

namespace {

// Unset means that neither place has a usable list. Only a missing value leads to the preferences;
// a stored value of another type does not.
QCoro::Task<std::optional<QStringList>> readSavedList(SecureKey key, const PreferenceStore &preferences,
                                                      SecureValues &secure)
{
    const QJsonValue value = co_await secure.readJsonValue(key);
    // Lists kept as preferences of the same name, from before they moved to the secure store.
    if (value.isNull() || value.isUndefined())
        co_return preferences.getPrefStringList(key.key());
    if (!value.isArray())
        co_return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list.append(item.isString() ? item.toString() : queryValueText(item));
    co_return list;
}

} // namespace

QCoro::Task<SavedHostLists> readSavedHostLists(const PreferenceStore &preferences, SecureValues &secure)
{
    // Both tasks are created before either is awaited. QCoro tasks start when they are created, so
    // the two reads can overlap.
    QCoro::Task<std::optional<QStringList>> hostsRead =
        readSavedList(secure::hostList, preferences, secure);
    QCoro::Task<std::optional<QStringList>> needlesRead =
        readSavedList(secure::needleList, preferences, secure);
    const std::optional<QStringList> hosts = co_await std::move(hostsRead);
    const std::optional<QStringList> needles = co_await std::move(needlesRead);
    co_return SavedHostLists{hosts.value_or(QStringList()), needles.value_or(QStringList())};
}

// An empty list is not applied, so the hosts or pages the state already holds survive a missing or
// unreadable store.
QCoro::Task<> loadSavedHostLists(HostState &state, const PreferenceStore &preferences, SecureValues &secure)
{
    QCoro::Task<SavedHostLists> read = readSavedHostLists(preferences, secure);
    const SavedHostLists lists = co_await std::move(read);
    if (!lists.hosts.isEmpty())
        state.setSavedHosts(lists.hosts);
    if (!lists.needlePages.isEmpty())
        state.setSavedNeedlePages(lists.needlePages);
}

QCoro::Task<bool> writeSavedHostList(const HostState &state, SecureValues &secure)
{
    // The written list has the best probed hosts first, so a later start reads them in that order.
    // The list in the state is not reordered.
    const QStringList hosts = sortedHostsByProbe(state, state.savedHosts());
    co_return co_await writeList(secure::hostList, hosts, secure);
}

// Needle pages have no probe records and are written in the order the state holds them.
QCoro::Task<bool> writeSavedNeedleList(const HostState &state, SecureValues &secure)
{
    const QStringList pages = state.savedNeedlePages();
    co_return co_await writeList(secure::needleList, pages, secure);
}

// An exception gives a null string, which updateTestHubFlag reads as no preferred host.
QString HostSelection::preferredHost()
{
    try {
        return m_environment.preferredHost();
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace vx
