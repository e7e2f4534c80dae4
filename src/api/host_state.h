#pragma once

#include <QObject>
#include <QString>

namespace vx {

// The API host in use and whether a host answered a probe in this run.
class HostState : public QObject
{
    Q_OBJECT

public:
    static HostState &instance();

    QString chosenHost() const { return m_chosenHost; }
    bool hostChosen() const { return m_hostChosen; }
    void setChosenHost(const QString &host, bool answered);

Q_SIGNALS:
    void chosenHostChanged();

private:
    QString m_chosenHost;
    bool m_hostChosen = false;
};

} // namespace vx
