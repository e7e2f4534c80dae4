#pragma once

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "standin_signature.h"

namespace vx::standin {

// One request as the transports hand it over.
struct StandinRequest
{
    QString transport;    // "http" or "socket"
    QString method;       // "GET", "POST" or "SOCKET"; any other HTTP method as sent
    QString path;         // without the query
    QString query;        // as sent, without "?"
    QString target;       // path and query exactly as sent (GET signatures)
    QJsonObject body;     // the signed map: POST body or the socket record's "data"
    QJsonObject params;   // what the endpoint reads: the body plus query items, or the GET query items
};

// What an endpoint answers: a payload for "data", or an error map with an HTTP status.
struct StandinAnswer
{
    int status = 200;
    QJsonValue payload;   // the "data" value, or the error map when status >= 400
    bool bare = false;    // written as it stands (the web-content proxy's bare JSON arrays)
    bool stamps = true;   // HTTP answers carry the server stamps beside "data"
    QByteArray contentType = {};  // set: the answer is raw, written as it stands (pictures, pages)
    QByteArray raw = {};
};

// The backend's state and its endpoint table. Every path of a current, legacy or
// dispatch form resolves to one row; a row names its handler and whether the
// request must be signed and carry the common parameters.
class StandinBackend
{
public:
    explicit StandinBackend(const QJsonObject &seed);

    StandinAnswer handle(const StandinRequest &request);

    // Every request so far, sensitive values masked.
    const QList<QJsonObject> &requestLog() const { return m_log; }
    // Appends every request as one JSON line to the file; false when it cannot be opened.
    bool setLogFile(const QString &path);
    // Answers requests with a bad signature anyway (the log still says it was bad).
    void setLenientSignatures(bool lenient) { m_lenient = lenient; }
    // Makes a route fail: "refuse" answers a refusal ("status" "fail"), "invalid-token" the
    // refusal of a dead session, a number from 400 to 599 an error of that HTTP status; "none"
    // makes it answer normally again. False for an unknown route or answer.
    bool setFailingRoute(const QString &route, const QString &answer);

    // Sets an order's state as its payment would: "enable" marks it paid now (its time running
    // from now) and makes it the user's current plan. False for an unknown order.
    bool setOrderState(const QString &oid, const QString &state);
    // Sets the roles ("|" between them) of the user whose name or mail is `account`, as the back
    // office would; the client sees them with the next user record. False for an unknown user.
    bool setUserRoles(const QString &account, const QString &roles);
    // The minutes a new payment stays open, sent as the pay answer's "expire".
    void setPayExpireMinutes(int minutes) { m_payExpireMinutes = minutes; }
    // How the receipt endpoint answers from now on: "ok" verifies the product sent, "ok" with a
    // value verifies that product instead, "refuse" refuses with the value as reason and "error"
    // answers HTTP 400 with the value as message. False for another kind or a missing value.
    bool setReceiptAnswer(const QString &kind, const QString &value);

    // The route names served, each with its paths, for the start-up listing.
    QStringList routeListing() const;
    // The seed's "last_modified" stamps, sent beside "data" in every HTTP answer (none when absent).
    QJsonValue lastModified() const { return m_seed.value(QLatin1String("last_modified")); }

private:
    struct Context
    {
        const StandinRequest &request;
        QJsonObject params;
        QString lang;
        bool legacy = false;
    };
    using Handler = std::function<StandinAnswer(StandinBackend &, const Context &)>;
    struct Endpoint
    {
        QString name;
        QStringList paths;
        Handler handler;
        bool signedRequest = true;
        bool commonParams = true;
    };

    void buildTable();
    const Endpoint *find(const StandinRequest &request, QString *routeKey) const;
    void record(const StandinRequest &request, bool signatureValid, const Endpoint *endpoint, int status,
                bool unexpected);

    // Endpoints
    StandinAnswer ping(const Context &);
    StandinAnswer hubReport(const Context &);
    StandinAnswer configurations(const Context &);
    StandinAnswer translations(const Context &);
    StandinAnswer webContents(const Context &);
    StandinAnswer nodeRegions(const Context &);
    StandinAnswer regionExtras(const Context &);
    StandinAnswer nodes(const Context &);
    StandinAnswer deviceRegister(const Context &);
    StandinAnswer guest(const Context &);
    StandinAnswer tokenDelete(const Context &);
    StandinAnswer userGet(const Context &);
    StandinAnswer userDelete(const Context &);
    StandinAnswer deviceLimit(const Context &);
    StandinAnswer signIn(const Context &);
    StandinAnswer passwordChange(const Context &);
    StandinAnswer signUp(const Context &);
    StandinAnswer verificationSignup(const Context &);
    StandinAnswer verificationReset(const Context &);
    StandinAnswer usernameSuggestion(const Context &);
    StandinAnswer contactSend(const Context &);
    StandinAnswer contactConfirm(const Context &);
    StandinAnswer passwordReset(const Context &);
    StandinAnswer accesses(const Context &);
    StandinAnswer plans(const Context &);
    StandinAnswer pay(const Context &);
    StandinAnswer payInApp(const Context &);
    StandinAnswer upgradeDiscount(const Context &);
    StandinAnswer upgradeCancel(const Context &);
    StandinAnswer couponValidate(const Context &);
    StandinAnswer pointsRedeem(const Context &);
    StandinAnswer pointsHistory(const Context &);
    StandinAnswer checkIn(const Context &);
    StandinAnswer planSwitch(const Context &);
    StandinAnswer storeCredit(const Context &);
    StandinAnswer access(const Context &);
    StandinAnswer ipDetails(const Context &);

    // State helpers
    int userIndexByName(const QString &name) const;
    // The user named by the request's "name" and "password"; the refusal when they do not match.
    std::optional<StandinAnswer> checkCredentials(const Context &context, int *index) const;
    int userIndexByToken(const QString &token) const;
    QJsonObject userPayload(int index, const QString &token, bool withTokens) const;
    QString issueToken(int index, const Context &context);
    QJsonArray tokensOf(const QString &uid) const;
    QJsonArray ordersOf(const QString &uid) const;
    QJsonObject planByPid(const QString &pid) const;
    // The newest order that upgrades the order oid, null when there is none.
    QJsonValue upgradeOrderOf(const QString &oid) const;
    // The price in cents of a yuan of the plan for its own devices plus extraDevices, less the
    // coupons; an error reason when a coupon is unknown or named twice (unknown ones are listed
    // in invalid when it is given, and skipped).
    std::optional<QString> orderCents(const QJsonObject &plan, const QJsonObject &params, qint64 &cents,
                                      QJsonArray *invalid = nullptr) const;
    QString nextId(const QString &prefix);

    QJsonObject m_seed;
    SigningValues m_signing;
    QList<Endpoint> m_endpoints;
    QHash<QString, int> m_routes;
    QList<QJsonObject> m_users;
    QList<QJsonObject> m_tokens;  // {"token", "tid", "uid", "device_name", "device_model", "device", "platform", ...}
    QList<QJsonObject> m_orders;
    QHash<QString, QJsonArray> m_pointsHistory;
    QSet<QString> m_checkedIn;
    qint64 m_counter = 0;
    QList<QJsonObject> m_log;
    QFile m_logFile;
    bool m_lenient = false;
    int m_payExpireMinutes = 15;
    QString m_receiptKind = QStringLiteral("ok");
    QString m_receiptValue;
    QHash<QString, QString> m_failingRoutes;
};

} // namespace vx::standin
