/*
 * Looks for a usable API host by walking fixed groups in order: the current candidates, the known
 * needle pages, the channel's hubs, the built-in hubs and the built-in needle pages.
 * discoverHubHosts() starts a group's probes together, waits for all of them and stops after the
 * first group that leaves a host chosen; needle pages are fetched first, and the hosts they list
 * are probed. Failures collect in a shared Run, which keeps failed hosts out of later groups and
 * fills the report sent once a host is chosen. The answer to that report can replace the candidate
 * and saved lists. Coroutines that use members after a wait first check a weak copy of m_alive.
 */
#include "api/hub_discovery.h"

#include "api/api_client.h"
#include "api/endpoint_support.h"
#include "api/host_state.h"
#include "api/needle_page.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "core/telemetry.h"
#include "core/time_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace vx {

namespace {

using std::chrono::milliseconds;


// A value that is not an array reads as an empty list. Items that are empty or not strings are
// dropped, while repeats stay.
QStringList settingList(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &item : value.toArray()) {
        if (item.isString() && !item.toString().isEmpty())
            out.append(item.toString());
    }
    return out;
}

QSet<QString> failedHosts(const FailureRecords &failures)
{
    QSet<QString> hosts;
    for (const QVariantMap &failure : failures)
        hosts.insert(failure.value(QStringLiteral("host")).toString());
    return hosts;
}

// The host must be a string, not merely present, because failedHosts() turns it into text: a
// record without one would put an empty name in the set of failed hosts.
bool isFailureRecord(const QVariantMap &result)
{
    return !result.contains(QString::fromLatin1(kPingMark)) && result.value(QStringLiteral("host")).typeId() == QMetaType::QString;
}

QStringList exceptHosts(const QStringList &hosts, const QSet<QString> &excluded)
{
    QStringList out;
    for (const QString &host : hosts) {
        if (!excluded.contains(host))
            out.append(host);
    }
    return out;
}

// A reported list: items as text (null as ""), empty ones and repeats dropped.
QStringList reportedList(const QVariant &value)
{
    QStringList out;
    // Anything but a list gives an empty result, which adoptReportAnswer() takes as leaving the
    // current list alone.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return out;
    for (const QVariant &item : value.toList()) {
        QString entry;
        // A nested map or list becomes compact JSON, so {"a":1} is kept as one entry; toString()
        // would give an empty text for it and the entry would be lost.
        if (item.isNull())
            entry = QString();
        else if (item.typeId() == QMetaType::QVariantMap || item.typeId() == QMetaType::QVariantList)
            entry = QString::fromUtf8(QJsonDocument::fromVariant(item).toJson(QJsonDocument::Compact));
        else
            entry = item.toString();
        if (!entry.isEmpty() && !out.contains(entry))
            out.append(entry);
    }
    return out;
}

// The onChosen of follow-up probes, which do not call back the caller of the discovery.
void noop() {}

// Separates groups that have a list: hubs are probed directly, needle pages are fetched first. The
// candidates group is built with an empty list, and that emptiness, not its kind, leads it to the
// branch that probes the current candidates.
enum class GroupKind { Candidates, Hubs, Needles };

struct HostGroup
{
    QString name;
    GroupKind kind;
    QStringList list;
    // Handed on unchanged to page fetches and probes; nullopt means the group sets no limit of its
    // own.
    std::optional<milliseconds> timeout;
};

} // namespace

// The state one discovery run shares with its follow-up.
struct HubDiscovery::Run
{
    FailureRecords failures;
    // Set once a needle group has been fetched; a later needle group then leaves out the pages
    // already known to the state.
    bool needleFetched = false;
    bool keepSavedList = false;
};

// Shared by the page fetches of one needle group. running counts the fetches still out, and probes
// gathers what they have started.
struct HubDiscovery::PageFetches
{
    WaitGroup running;
    PendingProbes probes;
};

HubDiscovery::HubDiscovery(HostSelection &selection, const ConfigValues &config)
    : m_selection(selection)
    , m_state(selection.state())
    , m_config(config)
{
}

QCoro::Task<> HubDiscovery::writeHostListDetached()
{
    co_await writeSavedHostList(m_state, m_selection.secure());
}

QCoro::Task<> HubDiscovery::writeNeedleListDetached()
{
    co_await writeSavedNeedleList(m_state, m_selection.secure());
}

// Probes the reported hosts that have not failed in this run, then cuts both lists back to the
// report if the chosen host is in it. With x in use and [a, b] reported, adoptReportAnswer() has
// left [a, b, x]; if the probes move the choice to a, the lists become [a, b], and if x stays
// chosen they keep x.
QCoro::Task<> HubDiscovery::reportedHubFollowUp(std::shared_ptr<Run> run, QStringList reported)
{
    const QStringList hosts = exceptHosts(reported, failedHosts(run->failures));
    if (!hosts.isEmpty()) {
        ProbeBatchOptions batch;
        batch.hosts = hosts;
        batch.mayReplace = true;
        // Copied before the wait, because afterwards this object may be gone and m_alive with it;
        // only the local copy can still be asked.
        const std::weak_ptr<int> alive = m_alive;
        const QList<QVariantMap> results = co_await awaitProbes(m_selection.probeHosts(noop, run->keepSavedList, batch));
        if (alive.expired())
            co_return;
        for (const QVariantMap &result : results) {
            if (isFailureRecord(result))
                run->failures.append(result);
        }
    }
    HostState &state = m_state;
    // Has to be read after the probes, since they may have changed the chosen host.
    if (reported.contains(state.chosenHost())) {
        state.setCandidateHosts(reported);
        state.setSavedHosts(reported);
        co_await writeSavedHostList(m_state, m_selection.secure());
    }
}

// Takes over the needle and hub lists of a report answer; one that is missing or empty changes
// nothing. Hubs are saved as they come if the chosen host is listed or the run keeps the saved
// list. Otherwise the chosen host is added to them and the reported hubs are probed afterwards.
void HubDiscovery::adoptReportAnswer(const std::shared_ptr<Run> &run, const QVariantMap &data)
{
    HostState &state = m_state;
    const QStringList needles = reportedList(data.value(QStringLiteral("needle")));
    if (!needles.isEmpty()) {
        state.setNeedlePages(needles);
        state.setSavedNeedlePages(needles);
        startDetached(writeNeedleListDetached());
    }
    const QStringList hubs = reportedList(data.value(QStringLiteral("hub")));
    if (hubs.isEmpty())
        return;
    state.setCandidateHosts(hubs);
    // Refreshes chosenHostListed for the new list before the check below reads it.
    m_selection.updateTestHubFlag();
    if (state.chosenHostListed() || run->keepSavedList) {
        state.setSavedHosts(state.candidateHosts());
        startDetached(writeHostListDetached());
        return;
    }
    // The flag is set by hand because the chosen host joins the list right here: hubs [a, b] with
    // x in use are stored as [a, b, x], so the working host is not lost.
    state.setChosenHostListed(true);
    QStringList candidates = state.candidateHosts();
    candidates.append(state.chosenHost());
    state.setCandidateHosts(candidates);
    state.setSavedHosts(candidates);
    startDetached(writeHostListDetached());
    // The follow-up starts from the event loop after this call has returned, so the guard is
    // checked again at that point. It gets the reported hubs without the host appended above,
    // which therefore is not probed again.
    QTimer::singleShot(0, [this, alive = std::weak_ptr<int>(m_alive), run, hubs] {
        if (!alive.expired())
            startDetached(reportedHubFollowUp(run, hubs));
    });
}

// Fetches one page and starts probes for the hosts it lists, without waiting for their outcome.
// The pages of a group share skip, so a host listed by two of them is probed once: if the first
// page gives [a, b] and the second [b, c], the second batch is [c].
QCoro::Task<> HubDiscovery::fetchAndProbePage(std::shared_ptr<PageFetches> fetches, QString page,
                                              ChosenHandler onChosen, bool keepSavedList,
                                              std::shared_ptr<QSet<QString>> skip, std::optional<milliseconds> timeout)
{
    const std::weak_ptr<int> alive = m_alive;
    const QStringList found = co_await tryFetchNeedleHosts(m_selection.client(), page, timeout);
    if (alive.expired()) {
        // The count has to drop on this path too, or probeNeedlePages() would not resume.
        fetches->running.done();
        co_return;
    }
    QStringList hosts;
    for (const QString &host : found) {
        if (!skip->contains(host))
            hosts.append(host);
    }
    // A page that arrives after a host was chosen starts no probes, and its hosts do not become
    // candidates.
    if (!hosts.isEmpty() && !m_state.hostChosen()) {
        // There is no wait between the filter above and this insert, so another page's fetch on
        // the same thread cannot take the same hosts in between.
        for (const QString &host : hosts)
            skip->insert(host);
        m_state.addCandidateHosts(hosts);
        ProbeBatchOptions batch;
        batch.hosts = hosts;
        batch.mayReplace = false;
        batch.timeout = timeout;
        fetches->probes += m_selection.probeHosts(onChosen, keepSavedList, batch);
    }
    fetches->running.done();
}

namespace {

// The raw failure of a record's error: its type name and text.
std::pair<QVariant, QVariant> rawOf(const QVariantMap &failure)
{
    // Copes with two shapes of raw: a map that carries type and text, and a plain value, for which
    // the variant's type name and text are used. A plain string thus has the type QString. Without
    // a raw value both parts stay invalid, and the report shows them as null.
    const QVariant raw = failure.value(QStringLiteral("error")).toMap().value(QStringLiteral("raw"));
    if (!raw.isValid() || raw.isNull())
        return {QVariant(), QVariant()};
    if (raw.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = raw.toMap();
        return {map.value(QStringLiteral("type")), map.value(QStringLiteral("text"))};
    }
    return {QVariant(QString::fromLatin1(raw.typeName())), QVariant(raw.toString())};
}

enum class FailureClass { C9408, C7408, C7400, C9502, C9500 };

// Goes by the type name from rawOf(). A failure without raw has an empty type and, like unknown
// types, ends as C9500.
FailureClass classify(const QVariantMap &failure)
{
    const QString type = rawOf(failure).first.toString();
    if (type == QLatin1String("TimeoutException"))
        return FailureClass::C9408;
    if (type == QLatin1String("ClientException")) {
        // The whole record is searched as JSON text, ignoring case, so the words may stand in its
        // message, its raw text or elsewhere.
        const QString whole = QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(failure)).toJson(QJsonDocument::Compact));
        return whole.toLower().contains(QLatin1String("timed out")) ? FailureClass::C7408 : FailureClass::C7400;
    }
    if (type == QLatin1String("HandshakeException") || type == QLatin1String("SocketException"))
        return FailureClass::C9502;
    return FailureClass::C9500;
}

QString codeWord(FailureClass c)
{
    switch (c) {
    case FailureClass::C9408: return QStringLiteral("9408");
    case FailureClass::C7408: return QStringLiteral("7408");
    case FailureClass::C7400: return QStringLiteral("7400");
    case FailureClass::C9502: return QStringLiteral("9502");
    // Leaves the switch for the return below, which also gives the function a result after the
    // last case. Without a default label, compilers can warn about a class added later but not
    // handled here.
    case FailureClass::C9500: break;
    }
    return QStringLiteral("9500");
}

// The representative of one family: the first record of its first non-empty class, its message
// followed by that class's count (unless it holds every failure) and the smaller classes' counts.
std::optional<QVariantMap> familyRepresentative(const QMap<FailureClass, FailureRecords> &classes,
                                                const QList<FailureClass> &order, qsizetype total)
{
    for (qsizetype i = 0; i < order.size(); ++i) {
        const FailureRecords members = classes.value(order[i]);
        if (members.isEmpty())
            continue;
        QVariantMap record = members.first();
        QVariantMap error = record.value(QStringLiteral("error")).toMap();
        QString message = error.value(QStringLiteral("message")).toString();
        // total covers both families. With two C9408 records, one C7408 and one C9500 it is 4, so
        // the message "slow" becomes "slow2, 74081": the count directly follows the code word. If
        // all four were C9408, the message would stay "slow".
        if (members.size() != total)
            message += QString::number(members.size());
        for (qsizetype j = i + 1; j < order.size(); ++j) {
            const qsizetype count = classes.value(order[j]).size();
            if (count > 0)
                message += QStringLiteral(", ") + codeWord(order[j]) + QString::number(count);
        }
        // error is a copy taken out of the record, so it must be put back. The record is a copy as
        // well, which leaves the collected failures with their own messages.
        error.insert(QStringLiteral("message"), message);
        record.insert(QStringLiteral("error"), error);
        return record;
    }
    return std::nullopt;
}

} // namespace

void HubDiscovery::recordAllFailed(const FailureRecords &failures)
{
    QVariantMap invalid = buildHubReportBody(failures);
    m_selection.telemetry().record(
        {{QStringLiteral("invalid_hosts"), invalid}, {QStringLiteral("message"), QStringLiteral("All Domains failed")}});
    logDebug(QStringLiteral("No valid host, all heartbeat failed"));
}

// Only an answer with the mark switches to the preferred host; any other result leaves the choice
// as it was. updateTestHubFlag() comes last because without an argument it works on the chosen
// host.
void HubDiscovery::adoptPreferredHostAnswer(const QVariantMap &result, const QString &host)
{
    if (!result.contains(QString::fromLatin1(kPingMark)))
        return;
    m_selection.setChosenDomain(host);
    m_state.setHostChosen(true);
    m_selection.updateTestHubFlag();
}

// Runs detached at the end of a discovery that found no host, so its answer may still change the
// chosen host after onErrors was called.
QCoro::Task<> HubDiscovery::probePreferredHost(QString host)
{
    // Named before awaiting (core/async.h).
    const ProbeResultHandler onResult = [this, host](const QVariantMap &result) {
        adoptPreferredHostAnswer(result, host);
    };
    co_await m_selection.probeHost(host, onResult);
}

// A failed report is logged and goes no further, so it does not undo the choice of host. The owner
// is checked before the answer is adopted, since that changes the lists.
QCoro::Task<> HubDiscovery::sendReportAndAdopt(std::shared_ptr<Run> run)
{
    try {
        const QString token = m_selection.environment().userToken();
        const std::weak_ptr<int> alive = m_alive;
        const QVariantMap data = co_await reportHubResults(buildHubReportBody(run->failures, token));
        if (!alive.expired())
            adoptReportAnswer(run, data);
    } catch (const std::exception &e) {
        logDebug(QStringLiteral("Hub report failed: ") + QString::fromUtf8(e.what()));
    }
}

QStringList builtInHubHosts() { return settingList(BuildSettings::value(QString::fromLatin1(kSettingHubHosts))); }

// A missing table or an unknown channel gives an empty list, which discoverHubHosts() treats as a
// group without hosts of its own.
QStringList channelHubHosts(const QString &channelWord)
{
    return settingList(BuildSettings::value(QString::fromLatin1(kSettingChannelHubHosts)).toObject().value(channelWord));
}

// Channels without a usable host are left out; the rest come in key order.
QList<QPair<QString, QStringList>> channelHubTable()
{
    const QJsonObject table = BuildSettings::value(QString::fromLatin1(kSettingChannelHubHosts)).toObject();
    QList<QPair<QString, QStringList>> out;
    // QJsonObject keeps its keys sorted.
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QStringList hosts = settingList(it.value());
        if (!hosts.isEmpty())
            out.append({it.key(), hosts});
    }
    return out;
}

QStringList builtInNeedlePages() { return settingList(BuildSettings::value(QString::fromLatin1(kSettingHubNeedles))); }

// Builds four parallel lists in which entry i belongs to failure i. A missing text, type or code
// is therefore added as null instead of being skipped: if a has no code and b has 7, hub_invalid
// is [a, b] and error_code is [null, "7"].
QVariantMap buildHubReportBody(const FailureRecords &failures, const QString &token)
{
    QVariantList hosts, messages, types, codes;
    for (const QVariantMap &failure : failures) {
        hosts.append(failure.value(QStringLiteral("host")));
        const auto [type, rawText] = rawOf(failure);
        messages.append(rawText.isValid() ? QVariant(rawText.toString()) : QVariant());
        types.append(type.isValid() ? QVariant(type.toString()) : QVariant());
        const QVariant code = failure.value(QStringLiteral("error")).toMap().value(QStringLiteral("error_code"));
        codes.append(code.isValid() && !code.isNull() ? QVariant(code.toString()) : QVariant());
    }
    QVariantMap body{{QStringLiteral("hub_invalid"), hosts},
                     {QStringLiteral("msg"), messages},
                     {QStringLiteral("error_type"), types},
                     {QStringLiteral("error_code"), codes}};
    // An empty token leaves the key out of the body altogether.
    if (!token.isEmpty())
        body.insert(QStringLiteral("token"), token);
    return body;
}

QCoro::Task<QVariantMap> HubDiscovery::reportHubResults(QVariantMap body)
{
    HostSelectionEnvironment &environment = m_selection.environment();
    body.insert(QStringLiteral("device_model"), environment.deviceModel());
    body.insert(QStringLiteral("device_os_version"), environment.osVersion());
    ApiClient &client = m_selection.client();
    DispatchOptions options;
    options.kind = QStringLiteral("post");
    // The report's fields in their stated order; anything else the caller added follows.
    OrderedJson params;
    for (const char *key : {"hub_invalid", "msg", "error_type", "error_code", "token", "device_model",
                            "device_os_version"}) {
        const QString name = QString::fromLatin1(key);
        if (body.contains(name))
            params.insert(name, QJsonValue::fromVariant(body.value(name)));
    }
    for (auto it = body.cbegin(); it != body.cend(); ++it)
        params.insert(it.key(), QJsonValue::fromVariant(it.value()));
    options.params = params;
    // The path depends on the API mode at the moment of sending, and that mode follows the chosen
    // host, so this must not be worked out before the choice.
    const QString path = pickByHostKind(QStringLiteral("/api/v3/hub/report"), QStringLiteral("/api/v2/domain/report"), {},
                                        client.hosts().apiMode());
    const QVariantMap answer = co_await client.dispatchApiRequest(path, options);
    co_return endpoint::okPayload(client.texts(), answer).toVariantMap();
}

// Fetches all pages at once and returns when the fetches are done, while the probes they started
// may still be running; the caller has to await those. An empty result means that no probe was
// started.
QCoro::Task<PendingProbes> HubDiscovery::probeNeedlePages(QStringList pages, ChosenHandler onChosen,
                                                          bool keepSavedList, std::shared_ptr<QSet<QString>> skip,
                                                          std::optional<milliseconds> timeout)
{
    auto fetches = std::make_shared<PageFetches>();
    // The full count is set before the first fetch starts, because a fetch that ends without
    // suspending calls done() while this loop is still running.
    fetches->running.add(int(pages.size()));
    for (const QString &page : pages)
        startDetached(fetchAndProbePage(fetches, page, onChosen, keepSavedList, skip, timeout));
    // After this wait only the shared fetches are used, no members, so the m_alive check is left
    // to the caller.
    co_await fetches->running.wait();
    co_return fetches->probes;
}

// Records nothing unless the group event is switched on. The callers pass the group's full list,
// including hosts or pages that were left out because they had been tried before.
void HubDiscovery::reportGroupFailure(const QStringList &group, const QString &name)
{
    Telemetry &telemetry = m_selection.telemetry();
    if (!telemetry.isLogEventOn(QString::fromLatin1(kTelemetryDomainErrorGroup)))
        return;
    telemetry.record({{QStringLiteral("message"), QStringLiteral("Group domains failed: ") + name},
                      {QStringLiteral("invalid_hosts"), group}});
}

// Condenses the failures to at most two records, one for each family, with the timeout and client
// family first. An empty family adds nothing, so the result can be empty.
QVariantList representativeFailures(const FailureRecords &failures)
{
    QMap<FailureClass, FailureRecords> classes;
    qsizetype total = 0;
    for (const QVariantMap &failure : failures) {
        // Failures without a message are neither shown nor counted in total.
        if (!failure.value(QStringLiteral("error")).toMap().contains(QStringLiteral("message")))
            continue;
        classes[classify(failure)].append(failure);
        ++total;
    }
    QVariantList out;
    if (auto client = familyRepresentative(
            classes, {FailureClass::C9408, FailureClass::C7408, FailureClass::C7400}, total))
        out.append(*client);
    if (auto transport = familyRepresentative(classes, {FailureClass::C9502, FailureClass::C9500}, total))
        out.append(*transport);
    return out;
}

QCoro::Task<> HubDiscovery::discoverHubHosts(DiscoveryOptions options)
{
    HostState &state = m_state;
    const QDateTime now = m_selection.client().now();
    // The first run of a process is never throttled.
    if (options.minInterval && state.lastDiscoveryAt()
        && state.lastDiscoveryAt()->addMSecs(options.minInterval->count()) > now)
        co_return;
    // Stored before the first wait, so a second throttled call returns even while this run is
    // still going. The interval counts from start to start: at two minutes, a call after 119
    // seconds returns and one after 120 seconds goes on.
    state.setLastDiscoveryAt(now);

    auto run = std::make_shared<Run>();
    run->keepSavedList = options.keepSavedList;
    // A discovery whose root was closed meanwhile stops at its next step.
    const std::weak_ptr<int> alive = m_alive;
    const milliseconds groupTimeout = state.timeouts().group;
    // The order is the order of trial. The candidates get no list here because they are read when
    // their turn comes; the other lists are fixed for the whole run.
    const QList<HostGroup> groups{
        {QString::fromLatin1(kGroupHubDomains), GroupKind::Candidates, {}, groupTimeout},
        {QString::fromLatin1(kGroupHubNeedles), GroupKind::Needles, state.needlePages(), groupTimeout},
        {QString::fromLatin1(kGroupChannelHubs), GroupKind::Hubs, channelHubHosts(channel()), groupTimeout},
        {QString::fromLatin1(kGroupDefaultHubs), GroupKind::Hubs, builtInHubHosts(), groupTimeout},
        {QString::fromLatin1(kGroupDefaultNeedles), GroupKind::Needles, builtInNeedlePages(), std::nullopt},
    };

    for (const HostGroup &group : groups) {
        PendingProbes pending;
        bool started = false;
        if (group.list.isEmpty()) {
            // A group without a list probes the current candidates, but only while no failure is
            // recorded. This is how the first group runs; a later empty group, such as a channel
            // without hubs, is passed over once something has failed, so failed candidates are not
            // probed twice.
            if (!run->failures.isEmpty())
                continue;
            ProbeBatchOptions batch;
            batch.hosts = state.candidateHosts();
            batch.mayReplace = true;
            batch.timeout = group.timeout;
            pending = m_selection.probeHosts(options.onChosen, options.keepSavedList, batch);
            started = true;
        } else if (group.kind == GroupKind::Hubs) {
            // With [a, b, c] in the group and b failed earlier, only a and c are probed. If
            // nothing is left, the group counts as failed without a new probe.
            const QStringList hosts = exceptHosts(group.list, failedHosts(run->failures));
            if (hosts.isEmpty()) {
                reportGroupFailure(group.list, group.name);
                continue;
            }
            state.addCandidateHosts(hosts);
            ProbeBatchOptions batch;
            batch.hosts = hosts;
            batch.mayReplace = false;
            batch.timeout = group.timeout;
            pending = m_selection.probeHosts(options.onChosen, options.keepSavedList, batch);
            started = true;
        } else {
            QStringList pages = group.list;
            // Pages in the state's list were fetched by the earlier needle group. With [p, q]
            // known, built-in pages [q, r] shrink to [r].
            if (run->needleFetched) {
                const QStringList known = state.needlePages();
                pages.removeIf([&known](const QString &page) { return known.contains(page); });
                if (pages.isEmpty()) {
                    reportGroupFailure(group.list, group.name);
                    continue;
                }
            }
            // Becomes the first content of the skip set, so a page that lists an already failed
            // host does not get it probed again.
            const QSet<QString> failed = failedHosts(run->failures);
            pending = co_await probeNeedlePages(pages, options.onChosen, options.keepSavedList,
                                                std::make_shared<QSet<QString>>(failed), group.timeout);
            if (alive.expired())
                co_return;
            run->needleFetched = true;
            if (pending.isEmpty()) {
                reportGroupFailure(group.list, group.name);
                continue;
            }
            started = true;
        }

        // Waits for the whole batch even if one host answers early, so that the report below
        // includes the failures of the slower ones.
        const QList<QVariantMap> results = co_await awaitProbes(pending);
        if (alive.expired())
            co_return;
        try {
            for (const QVariantMap &result : results) {
                if (isFailureRecord(result))
                    run->failures.append(result);
            }
            // A host chosen before this run may be among the failures. Clearing the flag makes the
            // search go on to the next group; otherwise it would end below with a host that does
            // not answer.
            if (failedHosts(run->failures).contains(state.chosenHost()))
                state.setHostChosen(false);
            if (state.hostChosen())
                co_await sendReportAndAdopt(run);
        } catch (const std::exception &e) {
            logDebug(QStringLiteral("Discovery step failed: ") + QString::fromUtf8(e.what()));
        }
        // Checked again because sending the report also waits, and the owner may have gone in the
        // meantime.
        if (alive.expired())
            co_return;

        if (state.hostChosen())
            co_return;
        if (!group.list.isEmpty() || started)
            reportGroupFailure(group.list, group.name);
    }

    try {
        // Reached only when no group left a host chosen. If there is no host at all, the first
        // candidate is put in place although no probe of this run has confirmed it.
        if (state.chosenHost().isEmpty() && !state.candidateHosts().isEmpty())
            m_selection.setChosenDomain(state.candidateHosts().first());
        const QString preferred = m_selection.preferredHost();
        if (!preferred.isEmpty())
            startDetached(probePreferredHost(preferred));
        // Telemetry gets every failure of the run, while onErrors gets only the condensed records.
        recordAllFailed(run->failures);
        if (options.onErrors)
            options.onErrors(representativeFailures(run->failures));
    } catch (const std::exception &e) {
        logDebug(QStringLiteral("Discovery end failed: ") + QString::fromUtf8(e.what()));
    }
}

// Text that is not a whole number falls back to 2: " 5 " gives 5, while "1.5" and "abc" give 2. A
// value of 0 is kept and in effect switches the throttle off.
std::chrono::minutes domainCheckPeriod(const ConfigValues &config)
{
    bool ok = false;
    const int minutes = config.value(QString::fromLatin1(kConfigDomainCheckPeriod), QStringLiteral("2")).trimmed().toInt(&ok);
    return std::chrono::minutes(ok ? minutes : 2);
}

// Starts a throttled discovery and returns without waiting for it. If the preferred host is the
// one in use, the saved list is kept and the preferred host is put back whenever a probe chooses a
// host; otherwise the discovery's own choice stands.
void HubDiscovery::checkDomainHealth()
{
    const QString saved = m_selection.preferredHost();
    // Decided once for the whole run, so a preference changed while the probes are out takes
    // effect at the next check.
    const bool savedCounts = !saved.isEmpty() && saved == m_state.chosenHost();
    DiscoveryOptions options;
    options.minInterval = domainCheckPeriod(m_config);
    options.keepSavedList = savedCounts;
    options.onChosen = [this, savedCounts, saved] {
        if (!savedCounts)
            return;
        m_selection.setChosenDomain(saved);
        m_selection.updateTestHubFlag();
    };
    startDetached(discoverHubHosts(std::move(options)));
}

} // namespace vx
