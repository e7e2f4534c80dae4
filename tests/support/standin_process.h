#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vx::test {

// Runs the backend stand-in on free loopback ports for a test, with its request
// log in a temporary folder, and signs requests the way the stand-in checks them
// (with the development values of its seed).
class StandinProcess
{
public:
    StandinProcess();
    ~StandinProcess();

    // Starts the program and waits until it prints its ports; false on failure.
    bool start(const QStringList &extraArguments = {});
    void stop();
    // Makes a route answer as --fail-route says ("none": normally again) from now on; false
    // when the stand-in refused it.
    bool failRoute(const QString &route, const QString &answer);
    // Sets an order's state ("enable": paid now, and the user's current plan); false for an
    // unknown order.
    bool setOrderState(const QString &oid, const QString &state);
    // Sets the roles of the user with that name or mail ("admin", "" for none).
    bool setUserRoles(const QString &account, const QString &roles);
    // The minutes new payments stay open.
    bool setPayExpire(int minutes);
    // How receipts are answered: "ok" (value: the product verified instead of the one sent),
    // "refuse" (value: the reason) or "error" (value: the message of an HTTP 400).
    bool setReceiptAnswer(const QString &kind, const QString &value = {});

    quint16 port() const { return m_port; }
    quint16 socketPort() const { return m_socketPort; }
    QString baseUrl() const;
    // The request log written so far, one map per request.
    QList<QJsonObject> logEntries() const;
    // How many logged requests went to the path.
    int requestCount(const QString &path) const;
    // The body (secrets masked) of the last logged request to the path; empty when none went.
    QJsonObject lastBody(const QString &path) const;
    // The logged requests the stand-in did not expect (a path or method it does not serve), one
    // "METHOD path?query" line each.
    QStringList unexpectedRequests() const;
    // Fails the running test on a request the stand-in did not expect since the last check,
    // naming each; called from the tests' cleanup.
    void verifyNothingUnexpected();

    static QString programPath();
    static QString seedPath();

    // The six common parameters with development values.
    static QJsonObject commonParams(const QString &lang = QStringLiteral("en"));
    // Map form: adds "timestamp" and "sign" to the body.
    static void signBody(QJsonObject &body);
    // Query form: the suffix to append to the percent-encoded path and query.
    static QString querySuffix(const QString &pathAndQuery);

    // The socket message rules.
    static QByteArray maskRequest(const QByteArray &bytes);
    static QByteArray unchainReply(const QByteArray &bytes);

private:
    // Writes one command line; true when the stand-in answered it with "ok".
    bool sendCommand(const QString &command);

    QProcess m_process;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    quint16 m_socketPort = 0;
    qsizetype m_unexpectedChecked = 0;
};

} // namespace vx::test
