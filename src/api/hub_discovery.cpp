#include "api/hub_discovery.h"

#include "api/api_client.h"
#include "api/api_exception.h"
#include "api/host_state.h"
#include "api/needle_page.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "core/time_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace vx {

namespace {

using std::chrono::milliseconds;


QStringList settingList(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &item : value.toArray()) {
        if (item.isString() && !item.toString().isEmpty())
            out.append(item.toString());
    }
    return out;
}

// The state one discovery run shares with its follow-up.
struct DiscoveryRun
{
    FailureRecords failures;
    bool needleFetched = false;
    bool keepSavedList = false;
};

QSet<QString> failedHosts(const FailureRecords &failures)
{
    QSet<QString> hosts;
    for (const QVariantMap &failure : failures)
        hosts.insert(failure.value(QStringLiteral("host")).toString());
    return hosts;
}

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
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return out;
    for (const QVariant &item : value.toList()) {
        QString entry;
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

QCoro::Task<> writeHostListDetached() { co_await writeSavedHostList(); }
QCoro::Task<> writeNeedleListDetached() { co_await writeSavedNeedleList(); }

void noop() {}

QCoro::Task<> reportedHubFollowUp(std::shared_ptr<DiscoveryRun> run, QStringList reported)
{
    const QStringList hosts = exceptHosts(reported, failedHosts(run->failures));
    if (!hosts.isEmpty()) {
        ProbeBatchOptions batch;
        batch.hosts = hosts;
        batch.mayReplace = true;
        const QList<QVariantMap> results = co_await awaitProbes(probeHosts(noop, run->keepSavedList, batch));
        for (const QVariantMap &result : results) {
            if (isFailureRecord(result))
                run->failures.append(result);
        }
    }
    HostState &state = HostState::instance();
    if (reported.contains(state.chosenHost())) {
        state.setCandidateHosts(reported);
        state.setSavedHosts(reported);
        co_await writeSavedHostList();
    }
}

void adoptReportAnswer(const std::shared_ptr<DiscoveryRun> &run, const QVariantMap &data)
{
    HostState &state = HostState::instance();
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
    updateTestHubFlag();
    if (state.chosenHostListed() || run->keepSavedList) {
        state.setSavedHosts(state.candidateHosts());
        startDetached(writeHostListDetached());
        return;
    }
    state.setChosenHostListed(true);
    QStringList candidates = state.candidateHosts();
    candidates.append(state.chosenHost());
    state.setCandidateHosts(candidates);
    state.setSavedHosts(candidates);
    startDetached(writeHostListDetached());
    QTimer::singleShot(0, [run, hubs] { startDetached(reportedHubFollowUp(run, hubs)); });
}

enum class GroupKind { Candidates, Hubs, Needles };

struct HostGroup
{
    QString name;
    GroupKind kind;
    QStringList list;
    std::optional<milliseconds> timeout;
};

struct PageFetches
{
    WaitGroup running;
    PendingProbes probes;
};

QCoro::Task<> fetchAndProbePage(std::shared_ptr<PageFetches> fetches, QString page, ChosenHandler onChosen,
                                bool keepSavedList, std::shared_ptr<QSet<QString>> skip,
                                std::optional<milliseconds> timeout)
{
    const QStringList found = co_await tryFetchNeedleHosts(page, timeout);
    QStringList hosts;
    for (const QString &host : found) {
        if (!skip->contains(host))
            hosts.append(host);
    }
    if (!hosts.isEmpty() && !HostState::instance().hostChosen()) {
        for (const QString &host : hosts)
            skip->insert(host);
        HostState::instance().addCandidateHosts(hosts);
        ProbeBatchOptions batch;
        batch.hosts = hosts;
        batch.mayReplace = false;
        batch.timeout = timeout;
        fetches->probes += probeHosts(onChosen, keepSavedList, batch);
    }
    fetches->running.done();
}

// The raw failure of a record's error: its type name and text.
std::pair<QVariant, QVariant> rawOf(const QVariantMap &failure)
{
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

FailureClass classify(const QVariantMap &failure)
{
    const QString type = rawOf(failure).first.toString();
    if (type == QLatin1String("TimeoutException"))
        return FailureClass::C9408;
    if (type == QLatin1String("ClientException")) {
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
        if (members.size() != total)
            message += QString::number(members.size());
        for (qsizetype j = i + 1; j < order.size(); ++j) {
            const qsizetype count = classes.value(order[j]).size();
            if (count > 0)
                message += QStringLiteral(", ") + codeWord(order[j]) + QString::number(count);
        }
        error.insert(QStringLiteral("message"), message);
        record.insert(QStringLiteral("error"), error);
        return record;
    }
    return std::nullopt;
}

void recordAllFailed(const FailureRecords &failures)
{
    QVariantMap invalid = buildHubReportBody(failures);
    hostSeams().recordTelemetryEvent(
        {{QStringLiteral("invalid_hosts"), invalid}, {QStringLiteral("message"), QStringLiteral("All Domains failed")}});
    logDebug(QStringLiteral("No valid host, all heartbeat failed"));
}

void adoptPreferredHostAnswer(const QVariantMap &result, QString host)
{
    if (!result.contains(QString::fromLatin1(kPingMark)))
        return;
    setChosenDomain(host);
    HostState::instance().setHostChosen(true);
    updateTestHubFlag();
}

QCoro::Task<> probePreferredHost(QString host)
{
    // Named before awaiting (core/async.h).
    const ProbeResultHandler onResult = [host](const QVariantMap &result) { adoptPreferredHostAnswer(result, host); };
    co_await probeHost(host, onResult);
}

QCoro::Task<> sendReportAndAdopt(std::shared_ptr<DiscoveryRun> run)
{
    try {
        const QString token = hostSeams().userToken ? hostSeams().userToken() : QString();
        const QVariantMap data = co_await reportHubResults(hostApiClient(), buildHubReportBody(run->failures, token));
        adoptReportAnswer(run, data);
    } catch (const std::exception &e) {
        logDebug(QStringLiteral("Hub report failed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

QStringList builtInHubHosts() { return settingList(BuildSettings::value(QString::fromLatin1(kSettingHubHosts))); }

QStringList channelHubHosts(const QString &channelWord)
{
    return settingList(BuildSettings::value(QString::fromLatin1(kSettingChannelHubHosts)).toObject().value(channelWord));
}

QStringList builtInNeedlePages() { return settingList(BuildSettings::value(QString::fromLatin1(kSettingHubNeedles))); }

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
    if (!token.isEmpty())
        body.insert(QStringLiteral("token"), token);
    return body;
}

QCoro::Task<QVariantMap> reportHubResults(ApiClient &client, QVariantMap body)
{
    body.insert(QStringLiteral("device_model"), hostSeams().deviceModel ? hostSeams().deviceModel() : QString());
    body.insert(QStringLiteral("device_os_version"), hostSeams().osVersion ? hostSeams().osVersion() : QString());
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
    const QString path = pickByHostKind(QStringLiteral("/api/v3/hub/report"), QStringLiteral("/api/v2/domain/report"));
    const QVariantMap answer = co_await client.dispatchApiRequest(path, options);
    if (answer.contains(QStringLiteral("error")))
        throw ApiException(answer.value(QStringLiteral("error")).toMap());
    const QVariantMap data = answer.value(QStringLiteral("data")).toMap();
    if (data.value(QStringLiteral("status")).toString() != QLatin1String("ok"))
        throw MessageError(data.value(QStringLiteral("reason")).toString());
    co_return data;
}

QCoro::Task<PendingProbes> probeNeedlePages(QStringList pages, ChosenHandler onChosen, bool keepSavedList,
                                            std::shared_ptr<QSet<QString>> skip, std::optional<milliseconds> timeout)
{
    auto fetches = std::make_shared<PageFetches>();
    fetches->running.add(int(pages.size()));
    for (const QString &page : pages)
        startDetached(fetchAndProbePage(fetches, page, onChosen, keepSavedList, skip, timeout));
    co_await fetches->running.wait();
    co_return fetches->probes;
}

void reportGroupFailure(const QStringList &group, const QString &name)
{
    if (!hostSeams().telemetrySwitch(QString::fromLatin1(kTelemetryDomainErrorGroup)))
        return;
    hostSeams().recordTelemetryEvent({{QStringLiteral("message"), QStringLiteral("Group domains failed: ") + name},
                                      {QStringLiteral("invalid_hosts"), group}});
}

QVariantList representativeFailures(const FailureRecords &failures)
{
    QMap<FailureClass, FailureRecords> classes;
    qsizetype total = 0;
    for (const QVariantMap &failure : failures) {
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

QCoro::Task<> discoverHubHosts(DiscoveryOptions options)
{
    HostState &state = HostState::instance();
    const QDateTime now = currentTime();
    // The first run of a process is never throttled.
    if (options.minInterval && state.lastDiscoveryAt()
        && state.lastDiscoveryAt()->addMSecs(options.minInterval->count()) > now)
        co_return;
    state.setLastDiscoveryAt(now);

    auto run = std::make_shared<DiscoveryRun>();
    run->keepSavedList = options.keepSavedList;
    const milliseconds groupTimeout = hostTimeouts().group;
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
            if (!run->failures.isEmpty())
                continue;
            ProbeBatchOptions batch;
            batch.hosts = state.candidateHosts();
            batch.mayReplace = true;
            batch.timeout = group.timeout;
            pending = probeHosts(options.onChosen, options.keepSavedList, batch);
            started = true;
        } else if (group.kind == GroupKind::Hubs) {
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
            pending = probeHosts(options.onChosen, options.keepSavedList, batch);
            started = true;
        } else {
            QStringList pages = group.list;
            if (run->needleFetched) {
                const QStringList known = state.needlePages();
                pages.removeIf([&known](const QString &page) { return known.contains(page); });
                if (pages.isEmpty()) {
                    reportGroupFailure(group.list, group.name);
                    continue;
                }
            }
            const QSet<QString> failed = failedHosts(run->failures);
            pending = co_await probeNeedlePages(pages, options.onChosen, options.keepSavedList,
                                                std::make_shared<QSet<QString>>(failed), group.timeout);
            run->needleFetched = true;
            if (pending.isEmpty()) {
                reportGroupFailure(group.list, group.name);
                continue;
            }
            started = true;
        }

        const QList<QVariantMap> results = co_await awaitProbes(pending);
        try {
            for (const QVariantMap &result : results) {
                if (isFailureRecord(result))
                    run->failures.append(result);
            }
            if (failedHosts(run->failures).contains(state.chosenHost()))
                state.setHostChosen(false);
            if (state.hostChosen())
                co_await sendReportAndAdopt(run);
        } catch (const std::exception &e) {
            logDebug(QStringLiteral("Discovery step failed: ") + QString::fromUtf8(e.what()));
        }

        if (state.hostChosen())
            co_return;
        if (!group.list.isEmpty() || started)
            reportGroupFailure(group.list, group.name);
    }

    try {
        if (state.chosenHost().isEmpty() && !state.candidateHosts().isEmpty())
            setChosenDomain(state.candidateHosts().first());
        const QString preferred = preferredHost();
        if (!preferred.isEmpty())
            startDetached(probePreferredHost(preferred));
        recordAllFailed(run->failures);
        if (options.onErrors)
            options.onErrors(representativeFailures(run->failures));
    } catch (const std::exception &e) {
        logDebug(QStringLiteral("Discovery end failed: ") + QString::fromUtf8(e.what()));
    }
}

std::chrono::minutes domainCheckPeriod()
{
    bool ok = false;
    const int minutes = configValue(QString::fromLatin1(kConfigDomainCheckPeriod), QStringLiteral("2")).trimmed().toInt(&ok);
    return std::chrono::minutes(ok ? minutes : 2);
}

namespace {

void afterHealthCheckChoice(bool savedCounts, QString saved)
{
    if (!savedCounts)
        return;
    setChosenDomain(saved);
    updateTestHubFlag();
}

} // namespace

void checkDomainHealth()
{
    const QString saved = preferredHost();
    const bool savedCounts = !saved.isEmpty() && saved == HostState::instance().chosenHost();
    DiscoveryOptions options;
    options.minInterval = domainCheckPeriod();
    options.keepSavedList = savedCounts;
    options.onChosen = [savedCounts, saved] { afterHealthCheckChoice(savedCounts, saved); };
    startDetached(discoverHubHosts(std::move(options)));
}

} // namespace vx
