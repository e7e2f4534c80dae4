#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "api/host_selection.h"

namespace vx {

class ConfigValues;
class ApiClient;
class HostState;

// Build settings of the built-in lists, the configuration key and telemetry switches.
inline constexpr const char *kSettingHubHosts = "hub_builtin_hosts";
inline constexpr const char *kSettingChannelHubHosts = "hub_channel_hosts";
inline constexpr const char *kSettingHubNeedles = "hub_builtin_needles";
inline constexpr const char *kConfigDomainCheckPeriod = "domain_check_period";
inline constexpr const char *kTelemetryDomainErrorGroup = "domain_error_group";

// The names of the discovery groups, as failure reports give them.
inline constexpr const char *kGroupHubDomains = "hub domains";
inline constexpr const char *kGroupHubNeedles = "hub needles";
inline constexpr const char *kGroupChannelHubs = "channel default app hub domains";
inline constexpr const char *kGroupDefaultHubs = "default app hub domains";
inline constexpr const char *kGroupDefaultNeedles = "default app needles";

using ErrorsHandler = std::function<void(const QVariantList &representatives)>;

struct DiscoveryOptions
{
    ChosenHandler onChosen;
    ErrorsHandler onErrors;
    bool keepSavedList = false;
    std::optional<std::chrono::milliseconds> minInterval;
};

// The built-in lists (build settings).
QStringList builtInHubHosts();
QStringList channelHubHosts(const QString &channelWord);
// Every channel of the built-in table with its hosts, channels in name order, empty ones left out.
QList<QPair<QString, QStringList>> channelHubTable();
QStringList builtInNeedlePages();

// The failures of a run, in the order they were recorded.
using FailureRecords = QList<QVariantMap>;

// {"hub_invalid", "msg", "error_type", "error_code"} of the failures, plus "token" when given.
QVariantMap buildHubReportBody(const FailureRecords &failures, const QString &token = {});
// Up to two failures that stand for the rest: the client family's, then the transport family's.
QVariantList representativeFailures(const FailureRecords &failures);

// The minimum interval of the check.
std::chrono::minutes domainCheckPeriod(const ConfigValues &config);

// Searches the host groups (the candidates, the needle pages, the built-in lists) for a host
// that answers, and reports the failures to the backend.
class HubDiscovery
{
public:
    HubDiscovery(HostSelection &selection, const ConfigValues &config);

    // Walks the host groups in order until one leaves a host chosen; never throws.
    QCoro::Task<> discoverHubHosts(DiscoveryOptions options);

    // Sends the report: the answer's data, ApiException for an error answer, MessageError with the
    // data's "reason" for a status other than "ok".
    QCoro::Task<QVariantMap> reportHubResults(QVariantMap body);

    // Fetches the pages at once and probes each page's new hosts as soon as it arrives; answers
    // the probes started (still running). skip grows by the hosts probed.
    QCoro::Task<PendingProbes> probeNeedlePages(QStringList pages, ChosenHandler onChosen, bool keepSavedList,
                                                std::shared_ptr<QSet<QString>> skip,
                                                std::optional<std::chrono::milliseconds> timeout);

    void reportGroupFailure(const QStringList &group, const QString &name);

    // The resume handler's check: discovery at most once per "domain_check_period" minutes.
    void checkDomainHealth();

private:
    struct Run;
    struct PageFetches;

    QCoro::Task<> reportedHubFollowUp(std::shared_ptr<Run> run, QStringList reported);
    void adoptReportAnswer(const std::shared_ptr<Run> &run, const QVariantMap &data);
    QCoro::Task<> fetchAndProbePage(std::shared_ptr<PageFetches> fetches, QString page, ChosenHandler onChosen,
                                    bool keepSavedList, std::shared_ptr<QSet<QString>> skip,
                                    std::optional<std::chrono::milliseconds> timeout);
    void recordAllFailed(const FailureRecords &failures);
    void adoptPreferredHostAnswer(const QVariantMap &result, const QString &host);
    QCoro::Task<> probePreferredHost(QString host);
    QCoro::Task<> sendReportAndAdopt(std::shared_ptr<Run> run);
    QCoro::Task<> writeHostListDetached();
    QCoro::Task<> writeNeedleListDetached();

    HostSelection &m_selection;
    HostState &m_state;
    const ConfigValues &m_config;
    // Work still out when the discovery goes with its root stops without touching it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};


} // namespace vx
