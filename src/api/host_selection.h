#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/async.h"

namespace vx {

class ApiClient;

// Names of this module's events, parameters, attributes and switches.
inline constexpr const char *kEventChosenDomain = "chosen_domain";
inline constexpr const char *kParamHost = "host";
inline constexpr const char *kParamTestHub = "test_hub";
inline constexpr const char *kAttributeChosenDomain = "chosen_domain";
inline constexpr const char *kTelemetryDomainErrorSingle = "domain_error_single";
inline constexpr const char *kConfigHubDomains = "hub_domains";
inline constexpr const char *kConfigHubNeedles = "hub_needles";
// The key of a ping answer that makes a host usable.
inline constexpr const char *kPingMark = "mark";

// What host selection needs of modules it does not own. Defaults: the telemetry agent, no
// tunnel, no user and no device; the root connects the real ones, tests plug in their own.
struct HostSelectionSeams
{
    std::function<void(const QVariantMap &record)> recordTelemetryEvent;
    std::function<bool(const QString &kind)> telemetrySwitch;
    std::function<void(const QString &name, const QVariant &value)> setTelemetryAttribute;
    std::function<bool()> tunnelRunning;
    // Hands a country code from a ping answer to the country settings.
    std::function<void(const QString &code)> applyDetectedCountry;
    std::function<QString()> userToken;
    std::function<QString()> deviceModel;
    std::function<QString()> osVersion;
};

HostSelectionSeams &hostSeams();
void resetHostSeams();

// One probe started and not awaited yet: its result is set once, when the probe ends.
class PendingProbe
{
public:
    bool isDone() const { return m_ended.isOpen(); }
    // nullopt when the probe's own processing failed.
    const std::optional<QVariantMap> &result() const { return m_result; }
    void finish(std::optional<QVariantMap> result);
    QCoro::Task<std::optional<QVariantMap>> wait();

private:
    std::optional<QVariantMap> m_result;
    Latch m_ended;
};

using PendingProbes = QList<std::shared_ptr<PendingProbe>>;
// Waits for every probe; answers the results that exist, in order.
QCoro::Task<QList<QVariantMap>> awaitProbes(PendingProbes probes);

using ProbeResultHandler = std::function<void(const QVariantMap &result)>;
using ChosenHandler = std::function<void()>;

// The ping answer's data, or ApiException.
QCoro::Task<QVariantMap> pingHost(ApiClient &client, QString host, std::optional<std::chrono::milliseconds> timeout);

// Probes one host and records the outcome in the probe records; never throws.
QCoro::Task<std::optional<QVariantMap>> probeHost(QString host, ProbeResultHandler onResult,
                                                  std::optional<std::chrono::milliseconds> timeout = std::nullopt);

struct ProbeBatchOptions
{
    std::optional<QStringList> hosts;  // default: a copy of the candidate hosts
    bool mayReplace = true;
    std::optional<std::chrono::milliseconds> timeout;
};

// Starts one probe per host at once; the first answer with the mark chooses its host.
PendingProbes probeHosts(ChosenHandler onChosen, bool keepSavedList, ProbeBatchOptions options = {});

void setChosenDomain(const QString &host);
// chosenHostListed and the "test_hub" default event parameter for host (default: the chosen host).
void updateTestHubFlag(const std::optional<QString> &host = std::nullopt);

int compareHostsByProbe(const QString &a, const QString &b);
QStringList &sortHostsByProbe(QStringList &hosts);
QStringList sortedHostsByProbe(QStringList hosts);

std::optional<QString> fastestHttpHost();

// A GET of a whole URL, unsigned and without retries: the answer's data or raw response.
QCoro::Task<QVariant> fetchProbeUrl(ApiClient &client, QString url, bool throughLocalProxy);

// Merges "hub_domains" and "hub_needles" of the configuration into the saved lists.
QCoro::Task<> applyConfiguredHubLists();

// Reads the saved lists from the secure store, falling back to the preferences of the same
// names; an absent or empty value leaves a list as it is.
QCoro::Task<> loadSavedHostLists();

// Writes "hostList" (in rank order) or "needleList" with the current saved list.
QCoro::Task<bool> writeSavedHostList();
QCoro::Task<bool> writeSavedNeedleList();

// The preferred host saved through the diagnostics panel, or "".
QString preferredHost();

// The registered client, or a process-wide one while none is registered.
ApiClient &hostApiClient();

} // namespace vx
