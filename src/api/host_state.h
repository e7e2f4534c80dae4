#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace vx {

// The short brand word that names the socket message transport as an API mode.
inline constexpr const char *socketApiMode = "vuq";

// The API host in use, whether a host answered a probe in this run and the hosts
// that may be chosen. The API version and mode live with the configuration.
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

Q_SIGNALS:
    void chosenHostChanged();

private:
    QString m_chosenHost;
    bool m_hostChosen = false;
    QStringList m_candidateHosts;
};

} // namespace vx
