/*
 * Holds in memory what is known about hosts: the one in use, the candidates, the needle pages and
 * the latest probe of each host. The candidate and needle lists are copied from the saved lists at
 * first read, so saved lists set later no longer reach them. Nothing here writes to storage;
 * changes of the chosen host are announced by signal.
 */
#include "api/host_state.h"

namespace vx {

QString HostState::hostKindOf(const QString &host) const
{
    if (host.isEmpty() || host.startsWith(QLatin1String("http")))
        return m_apiVersion;
    return QString::fromLatin1(socketApiMode);
}

QString HostState::apiMode() const
{
    // Kept after the first read, so a later setApiVersion() alone does not change the mode.
    if (!m_apiMode)
        m_apiMode = hostKindOf(m_chosenHost);
    return *m_apiMode;
}

void HostState::setChosenHost(const QString &host, bool answered)
{
    // Set first, so that a listener to chosenHostChanged already sees the new hostChosen.
    setHostChosen(answered);
    setChosenHost(host);
}

void HostState::setChosenHost(const QString &host)
{
    m_chosenHost = host;
    m_apiMode = hostKindOf(host);
    Q_EMIT chosenHostChanged();
}

QStringList HostState::candidateHosts() const
{
    if (!m_candidateHosts)
        m_candidateHosts = m_savedHosts;
    return *m_candidateHosts;
}

void HostState::addCandidateHosts(const QStringList &hosts)
{
    QStringList list = candidateHosts();
    for (const QString &host : hosts) {
        if (!list.contains(host))
            list.append(host);
    }
    m_candidateHosts = list;
}

QStringList HostState::needlePages() const
{
    if (!m_needlePages)
        m_needlePages = m_savedNeedlePages;
    return *m_needlePages;
}

std::optional<HostProbeRecord> HostState::probeRecord(const QString &host) const
{
    const auto it = m_probeStats.constFind(host);
    if (it == m_probeStats.cend())
        return std::nullopt;
    return *it;
}

quint64 HostState::beginProbe(const QString &host, const QDateTime &start)
{
    HostProbeRecord record;
    record.start = start;
    // The counter outlives reset(), so ids stay unique across it.
    record.probeId = m_nextProbeId++;
    setProbeRecord(host, record);
    return record.probeId;
}

void HostState::setProbeRecord(const QString &host, const HostProbeRecord &record)
{
    // A repeated probe replaces the record but keeps the host's place.
    if (!m_probeStats.contains(host))
        m_probeOrder.append(host);
    m_probeStats.insert(host, record);
}

void HostState::reset()
{
    m_chosenHost.clear();
    m_hostChosen = false;
    m_chosenHostListed = false;
    m_savedHosts.clear();
    m_savedNeedlePages.clear();
    m_candidateHosts.reset();
    m_needlePages.reset();
    m_probeOrder.clear();
    m_probeStats.clear();
    m_fastestHttpHost.reset();
    m_lastDiscoveryAt.reset();
    m_timeouts = HostTimeouts{};
    m_apiVersion = QString::fromLatin1(kDefaultApiVersion);
    // Needs m_apiVersion restored above, since an empty host's mode is that version.
    setApiMode(hostKindOf(QString()));
    Q_EMIT chosenHostChanged();
}

} // namespace vx
