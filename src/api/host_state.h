#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include "api/freshness_cache.h"
#include "core/storage_keys.h"

namespace vx {

// The short brand word that names the socket message transport as an API mode.
inline constexpr const char *socketApiMode = "vuq";

// Secure-store keys of the saved lists (also the preference of the saved host list).
// Preference: a preferred host saved through the diagnostics panel.

// The latest probe of one host.
struct HostProbeRecord
{
    QDateTime start;
    qint64 duration = 0;   // milliseconds from start to answer; 0 until answered
    int status = 0;        // 1 answered, 0 pending or never answered, -1 failed
    quint64 probeId = 0;   // tells overlapping probes of one host apart
};

// Time-outs of probes and page fetches; tests shorten them.
struct HostTimeouts
{
    // The default, and the only time-out while a host is chosen.
    std::chrono::milliseconds probeDefault{60000};
    // The per-probe time-out of the discovery groups that have one.
    std::chrono::milliseconds group{30000};
};

// The API version of a fresh run, and of every configuration that names none.
inline constexpr const char *kDefaultApiVersion = "3";

// The API host in use and everything known about the other hosts, for the whole run, with the
// API version the configuration sets and the API mode that follows from it.
class HostState : public QObject
{
    Q_OBJECT

public:
    HostTimeouts &timeouts() { return m_timeouts; }
    const HostTimeouts &timeouts() const { return m_timeouts; }
    // The freshness of the data fetched from the backend; every service that fetches stamps it,
    // also through a read-only view of the hosts.
    FreshnessCache &freshness() const { return m_freshness; }

    QString chosenHost() const { return m_chosenHost; }
    bool hostChosen() const { return m_hostChosen; }
    // Sets the host and whether it answered; the API mode follows the host's kind.
    void setChosenHost(const QString &host, bool answered);
    // Sets the host only; hostChosen is left as it is.
    void setChosenHost(const QString &host);
    void setHostChosen(bool answered)
    {
        const bool changed = answered != m_hostChosen;
        m_hostChosen = answered;
        if (changed)
            Q_EMIT hostStatusChanged();
    }

    bool chosenHostListed() const { return m_chosenHostListed; }
    void setChosenHostListed(bool listed)
    {
        const bool changed = listed != m_chosenHostListed;
        m_chosenHostListed = listed;
        if (changed)
            Q_EMIT hostStatusChanged();
    }

    // The persisted lists (their secure-store writes are the callers').
    QStringList savedHosts() const { return m_savedHosts; }
    void setSavedHosts(const QStringList &hosts) { m_savedHosts = hosts; }
    QStringList savedNeedlePages() const { return m_savedNeedlePages; }
    void setSavedNeedlePages(const QStringList &pages) { m_savedNeedlePages = pages; }

    // The working copies of this run, taken from the saved lists at their first use.
    QStringList candidateHosts() const;
    // The candidates without taking the working copy: for looks before the start page has loaded
    // the saved lists, which must still become the copy.
    QStringList peekCandidateHosts() const { return m_candidateHosts ? *m_candidateHosts : m_savedHosts; }
    void setCandidateHosts(const QStringList &hosts) { m_candidateHosts = hosts; }
    void addCandidateHosts(const QStringList &hosts);
    QStringList needlePages() const;
    void setNeedlePages(const QStringList &pages) { m_needlePages = pages; }

    // Probe records in the order the hosts were first probed.
    QStringList probedHosts() const { return m_probeOrder; }
    std::optional<HostProbeRecord> probeRecord(const QString &host) const;
    // Starts a pending record for host (replacing an earlier one) and answers its id.
    quint64 beginProbe(const QString &host, const QDateTime &start);
    void setProbeRecord(const QString &host, const HostProbeRecord &record);

    std::optional<QString> fastestHttpHost() const { return m_fastestHttpHost; }
    void setFastestHttpHost(const QString &host) { m_fastestHttpHost = host; }

    std::optional<QDateTime> lastDiscoveryAt() const { return m_lastDiscoveryAt; }
    void setLastDiscoveryAt(const QDateTime &time) { m_lastDiscoveryAt = time; }

    // The API mode (the one of the last applied configuration or host change); until set, the
    // mode of the chosen host.
    QString apiMode() const;
    void setApiMode(const QString &mode) { m_apiMode = mode; }

    // The API version of the last applied configuration.
    QString apiVersion() const { return m_apiVersion; }
    void setApiVersion(const QString &version) { m_apiVersion = version; }
    // The API mode of a host: the API version for "" and HTTP(S) hosts, else the socket mode.
    QString hostKindOf(const QString &host) const;

    // Back to the state of a fresh run (tests).
    void reset();

Q_SIGNALS:
    void chosenHostChanged();
    // Whether the chosen host answered, or is listed, changed.
    void hostStatusChanged();

private:
    HostTimeouts m_timeouts;
    mutable FreshnessCache m_freshness;
    QString m_chosenHost;
    QString m_apiVersion = QString::fromLatin1(kDefaultApiVersion);
    mutable std::optional<QString> m_apiMode;
    bool m_hostChosen = false;
    bool m_chosenHostListed = false;
    QStringList m_savedHosts;
    QStringList m_savedNeedlePages;
    mutable std::optional<QStringList> m_candidateHosts;
    mutable std::optional<QStringList> m_needlePages;
    QStringList m_probeOrder;
    QHash<QString, HostProbeRecord> m_probeStats;
    quint64 m_nextProbeId = 1;
    std::optional<QString> m_fastestHttpHost;
    std::optional<QDateTime> m_lastDiscoveryAt;
};

} // namespace vx
