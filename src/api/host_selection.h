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

class AnalyticsService;
class ConfigValues;
class ApiClient;
class HostState;
class PreferenceStore;
class SecureValues;
class Telemetry;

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

// What host selection needs of the modules above it.
class HostSelectionEnvironment
{
public:
    virtual ~HostSelectionEnvironment() = default;
    virtual bool tunnelRunning() = 0;
    // Hands a country code from a ping answer to the country settings.
    virtual void applyDetectedCountry(const QString &code) = 0;
    virtual QString userToken() = 0;
    virtual QString deviceModel() = 0;
    virtual QString osVersion() = 0;
    // The preferred host saved through the diagnostics panel, or "".
    virtual QString preferredHost() = 0;
};

// One probe started and not awaited yet: its result is set once, when the probe ends.
class PendingProbe
{
public:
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

struct ProbeBatchOptions
{
    std::optional<QStringList> hosts;  // default: a copy of the candidate hosts
    bool mayReplace = true;
    std::optional<std::chrono::milliseconds> timeout;
};

int compareHostsByProbe(const HostState &state, const QString &a, const QString &b);
QStringList &sortHostsByProbe(const HostState &state, QStringList &hosts);
QStringList sortedHostsByProbe(const HostState &state, QStringList hosts);

// The fastest HTTP(S) host that answered a probe; kept once found.
std::optional<QString> fastestHttpHost(HostState &state);

// A GET of a whole URL, unsigned and without retries: the answer's data or raw response.
QCoro::Task<QVariant> fetchProbeUrl(ApiClient &client, QString url, bool throughLocalProxy);

// Merges "hub_domains" and "hub_needles" of the configuration into the saved lists.
QCoro::Task<> applyConfiguredHubLists(HostState &state, SecureValues &secure, const ConfigValues &config);

// The saved host and needle-page lists: from the secure store, falling back to the preferences of
// the same names; a value that is not a list reads as an empty one.
struct SavedHostLists
{
    QStringList hosts;
    QStringList needlePages;
};
QCoro::Task<SavedHostLists> readSavedHostLists(const PreferenceStore &preferences, SecureValues &secure);

// Sets the saved lists read as above; an absent or empty value leaves a list as it is.
QCoro::Task<> loadSavedHostLists(HostState &state, const PreferenceStore &preferences, SecureValues &secure);

// Writes "hostList" (in rank order) or "needleList" with the current saved list.
QCoro::Task<bool> writeSavedHostList(const HostState &state, SecureValues &secure);
QCoro::Task<bool> writeSavedNeedleList(const HostState &state, SecureValues &secure);

// Chooses the API host: probes hosts, keeps the probe records and the saved lists.
class HostSelection
{
public:
    // The telemetry gets the chosen host as an attribute and the probe failures as records.
    HostSelection(HostState &state, ApiClient &client, HostSelectionEnvironment &environment,
                  AnalyticsService &analytics, SecureValues &secure, Telemetry &telemetry);

    HostState &state() const { return m_state; }
    ApiClient &client() const { return m_client; }
    HostSelectionEnvironment &environment() const { return m_environment; }
    // Where the saved host lists are kept.
    SecureValues &secure() const { return m_secure; }
    Telemetry &telemetry() const { return m_telemetry; }

    // Probes one host and records the outcome in the probe records; never throws.
    QCoro::Task<std::optional<QVariantMap>> probeHost(QString host, ProbeResultHandler onResult,
                                                      std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Starts one probe per host at once; the first answer with the mark chooses its host.
    PendingProbes probeHosts(ChosenHandler onChosen, bool keepSavedList, ProbeBatchOptions options = {});

    void setChosenDomain(const QString &host);
    // chosenHostListed and the "test_hub" default event parameter for host (default: the chosen host).
    void updateTestHubFlag(const std::optional<QString> &host = std::nullopt);

    // The preferred host saved through the diagnostics panel, or "".
    QString preferredHost();

private:
    QCoro::Task<> runProbe(std::shared_ptr<PendingProbe> pending, QString host, ProbeResultHandler onResult,
                           std::optional<std::chrono::milliseconds> timeout);

    HostState &m_state;
    ApiClient &m_client;
    HostSelectionEnvironment &m_environment;
    AnalyticsService &m_analytics;
    SecureValues &m_secure;
    Telemetry &m_telemetry;
    // Probes still out when the selection goes end without touching it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace vx
