#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace vx {

// One running client per profile. The first launch listens on a local socket whose name comes
// from the profile folder, in a folder only this user can reach; a later launch on the same
// profile hands its message (a link, or nothing) to it and ends, before it has opened any file
// of that profile. A message goes only to a socket and a listener that are this user's.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // Refused: the socket, its folder or its listener is not this user's own (problem() says
    // which); Failed: an instance of this user answered but did not take the message.
    enum class Role { Primary, HandedOver, Failed, Refused, NoSocket };

    explicit SingleInstance(QString serverName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket path of a profile folder: the same folder always gives the same path. It lies in
    // the user's runtime folder (XDG_RUNTIME_DIR), else in a private folder of the profile, else
    // (a profile too deep for a socket's path) in a private folder of the temporary folder.
    static QString serverNameFor(const QString &profileFolder);

    // Becomes the running instance, or hands the message to the one already running and waits
    // (at most a few seconds, before the event loop runs) for it to confirm. NoSocket: no
    // instance runs and none could listen here.
    Role claim(const QString &message);

    // What was refused, after a Refused claim.
    QString problem() const { return m_problem; }

Q_SIGNALS:
    // A later launch handed over its message.
    void messageReceived(const QString &message);

private:
    enum class HandOver { NoServer, Delivered, NoReply, Refused };
    HandOver handOver(const QString &message);
    static Role roleAfter(HandOver handOver);
    bool listen();
    void acceptConnections();

    QString m_name;
    QString m_problem;
    QLocalServer *m_server = nullptr;
};

} // namespace vx
