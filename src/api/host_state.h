#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace vx {

// The short brand word that names the socket message transport as an API mode.
inline constexpr const char *socketApiMode = "vuq";

// The API host in use, whether a host answered a probe in this run, the hosts that
// may be chosen, and the API version the configuration announced.
class HostState : public QObject
{
    Q_OBJECT

public:
    static HostState &instance();

    QString chosenHost() const { return m_chosenHost; }
    bool hostChosen() const { return m_hostChosen; }
    void setChosenHost(const QString &host, bool answered);
    void setHostChosen(bool answered) { m_hostChosen = answered; }

    QStringList candidateHosts() const { return m_candidateHosts; }
    void setCandidateHosts(const QStringList &hosts) { m_candidateHosts = hosts; }

    // "3" unless the configuration says otherwise.
    QString apiVersion() const { return m_apiVersion; }
    void setApiVersion(const QString &version);

    // Always the kind of the chosen host.
    QString apiMode() const { return hostKindOf(m_chosenHost); }

    // apiVersion for an empty host or one starting with "http", else the socket mode.
    QString hostKindOf(const QString &host) const;

Q_SIGNALS:
    void chosenHostChanged();

private:
    QString m_chosenHost;
    bool m_hostChosen = false;
    QStringList m_candidateHosts;
    QString m_apiVersion = QStringLiteral("3");
};

} // namespace vx
