/*
 * Answers the client's requests from a seeded state in memory: users, tokens, orders, points and
 * check-ins change as requests arrive, while plans, nodes and feeds are read from the seed. A
 * request passes through handle(), which finds its endpoint in the table built by the constructor,
 * checks method, signature and common parameters, runs the handler and logs the outcome. Handlers
 * find the user by token or name, work on the shared lists and answer through ok(), refuse(),
 * failure() or a user payload. A user's index is good only until a user is removed, so handlers
 * look it up anew per request.
 */
#include "standin_backend.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

namespace vx::standin {

namespace {

const QStringList commonKeys{QStringLiteral("app"), QStringLiteral("version"), QStringLiteral("lang"),
                             QStringLiteral("platform"), QStringLiteral("device"), QStringLiteral("channel")};
// Values that never reach the request log.
const QStringList maskedKeys{QStringLiteral("password"), QStringLiteral("new_password"), QStringLiteral("token"),
                             QStringLiteral("code"), QStringLiteral("sign"), QStringLiteral("cardno"),
                             QStringLiteral("security_version")};
// The legacy endpoints behind this one path differ in the cmd query parameter, so their route keys
// are the path followed by ?cmd= and the command. buildTable() and find() must compose that key
// alike.
const QString dispatchPath = QStringLiteral("/light/dispatch/v2");
const QString feedPrefix = QStringLiteral("/proxy/web-content/");
// A feed of the web-content proxy: its language and content type.
const QRegularExpression feedPath(QStringLiteral("^/proxy/web-content/([^/]+)/api/([a-z-]+)/feed$"));

// Gives scalars one text form, so that a seed or a request may write 5 or "5" and still compare
// equal. Seventeen significant digits keep a double exact, and 3.0 comes out as 3. Null, a missing
// value, an array or an object becomes an empty string.
QString text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

QString param(const QJsonObject &params, const char *key)
{
    return text(params.value(QLatin1String(key)));
}

StandinAnswer ok(QJsonObject payload = {})
{
    payload.insert(QStringLiteral("status"), QStringLiteral("ok"));
    return {200, payload, false};
}

// A refusal is an ordinary HTTP 200 whose body says fail and why; failure() is the one that
// changes the HTTP status. The payload lets a caller send data along, such as the token list of a
// full account.
StandinAnswer refuse(const QString &reason, QJsonObject payload = {})
{
    payload.insert(QStringLiteral("status"), QStringLiteral("fail"));
    payload.insert(QStringLiteral("reason"), reason);
    return {200, payload, false};
}

StandinAnswer failure(int status, const QString &reason)
{
    return {status,
            QJsonObject{{QStringLiteral("code"), status}, {QStringLiteral("reason"), reason},
                        {QStringLiteral("message"), reason}},
            false};
}

// The text carries no zone, so whoever reads it back must take it as UTC, as userGet() does.
QString serverTime(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Works on a copy, so the handler still gets the real values. Nested objects are walked by
// recursion, and the key itself stays: the log shows that a password was sent but not which.
QJsonValue masked(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (maskedKeys.contains(it.key()))
                it.value() = QStringLiteral("[masked]");
            else
                it.value() = masked(it.value());
        }
        return object;
    }
    return value;
}

// Turns name=a1&token=abc into name=a1&token=[masked]; the order of the parts is kept and empty
// ones are dropped.
QString maskedQuery(const QString &query)
{
    QStringList parts;
    for (const QString &part : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0);
        parts.append(maskedKeys.contains(key) ? key + QStringLiteral("=[masked]") : part);
    }
    return parts.join(QLatin1Char('&'));
}

// Coupons arrive as a JSON array or as comma-separated text: "A,,B" gives A and B. A missing value
// gives an empty list, since text() returns an empty string for it.
QStringList couponList(const QJsonValue &value)
{
    if (value.isArray()) {
        QStringList list;
        for (const auto &item : value.toArray())
            list.append(text(item));
        return list;
    }
    return text(value).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

// Splits the seed: users, tokens, orders, points and check-ins are copied into members of their
// own, which requests then change, and the rest stays in m_seed to be read when a request needs
// it. The route table comes last and completes the object.
StandinBackend::StandinBackend(const QJsonObject &seed)
    : m_seed(seed)
    , m_signing(loadSigningValues(seed.value(QLatin1String("signing")).toObject()))
{
    for (const auto &user : seed.value(QLatin1String("users")).toArray()) {
        QJsonObject u = user.toObject();
        // take() removes the tokens from the user while reading them. They live on in one flat
        // list, where each entry names its owner by uid, so the stored user no longer holds any.
        for (const auto &token : u.take(QLatin1String("tokens")).toArray()) {
            QJsonObject t = token.toObject();
            t.insert(QStringLiteral("uid"), u.value(QLatin1String("uid")));
            m_tokens.append(t);
        }
        m_users.append(u);
    }
    for (const auto &order : seed.value(QLatin1String("orders")).toArray())
        m_orders.append(order.toObject());
    // Points movements by uid, and the uids that have checked in today already.
    const QJsonObject histories = seed.value(QLatin1String("points_histories")).toObject();
    for (auto it = histories.begin(); it != histories.end(); ++it)
        m_pointsHistory.insert(it.key(), it.value().toArray());
    // The key joins the uid and today's local date, the same form checkIn() builds; a change to
    // one must be made to both, or seeded check-ins would not be recognised.
    for (const auto &uid : seed.value(QLatin1String("checked_in_today")).toArray())
        m_checkedIn.insert(uid.toString() + QLatin1Char('@') + QDate::currentDate().toString(Qt::ISODate));
    buildTable();
}

// Describes an endpoint by a name for the log and for setFailingRoute(), its paths, its handler,
// and whether a signature and the common parameters are required; both are unless the entry says
// otherwise. Paths in one entry share the handler, so a current and a legacy path act on the same
// state.
void StandinBackend::buildTable()
{
    const auto add = [this](const QString &name, const QStringList &paths, auto method, bool signedRequest = true,
                            bool commonParams = true) {
        m_endpoints.append({name, paths, [method](StandinBackend &b, const Context &c) { return (b.*method)(c); },
                            signedRequest, commonParams});
    };
    const auto dispatch = [](const char *cmd) { return dispatchPath + QStringLiteral("?cmd=") + QLatin1String(cmd); };

    add(QStringLiteral("ping"), {QStringLiteral("/api/v3/ping"), QStringLiteral("/light/link")}, &StandinBackend::ping, true, false);
    add(QStringLiteral("hub_report"), {QStringLiteral("/api/v3/hub/report"), QStringLiteral("/api/v2/domain/report")}, &StandinBackend::hubReport);
    add(QStringLiteral("configurations"), {QStringLiteral("/api/v3/configurations"), dispatch("const")}, &StandinBackend::configurations);
    add(QStringLiteral("translations"), {QStringLiteral("/api/v3/translations"), QStringLiteral("/api/all/translation")}, &StandinBackend::translations);
    add(QStringLiteral("web_contents"), {QStringLiteral("/api/v3/web-contents")}, &StandinBackend::webContents);
    // The angle brackets are literal text in the key. A real feed path varies by language and
    // type, so find() maps whatever matches onto this one entry.
    add(QStringLiteral("web_content_feed"), {feedPrefix + QStringLiteral("<lang>/api/<type>/feed")}, &StandinBackend::webContents, false);
    // Pictures and pages the feeds point at, fetched as a browser would.
    add(QStringLiteral("web_content_file"), {feedPrefix + QStringLiteral("<file>")}, &StandinBackend::webContents, false, false);
    add(QStringLiteral("node_regions"), {QStringLiteral("/api/v3/node/region"), QStringLiteral("/api/all/node_region")}, &StandinBackend::nodeRegions);
    add(QStringLiteral("region_extras"), {QStringLiteral("/api/v3/node/region/miscellaneous"), QStringLiteral("/api/all/node_region/miscellaneous")}, &StandinBackend::regionExtras);
    add(QStringLiteral("nodes"), {QStringLiteral("/api/v3/node/get"), dispatch("nodev2")}, &StandinBackend::nodes);
    add(QStringLiteral("device_register"), {QStringLiteral("/api/v3/device/register"), QStringLiteral("/api/v2/device/register")}, &StandinBackend::deviceRegister);
    add(QStringLiteral("guest"), {QStringLiteral("/api/v3/guest/get")}, &StandinBackend::guest, false);
    add(QStringLiteral("token_delete"), {QStringLiteral("/api/v3/user/token/delete"), QStringLiteral("/api/app/user/token/delete")}, &StandinBackend::tokenDelete);
    add(QStringLiteral("user_get"), {QStringLiteral("/api/v3/user/get"), dispatch("status")}, &StandinBackend::userGet);
    add(QStringLiteral("user_delete"), {QStringLiteral("/api/v3/user/delete"), QStringLiteral("/api/app/user/delete")}, &StandinBackend::userDelete);
    add(QStringLiteral("device_limit"), {QStringLiteral("/api/v3/user/check-device-limit"), dispatch("catuser")}, &StandinBackend::deviceLimit);
    add(QStringLiteral("signin"), {QStringLiteral("/api/v3/user/signin"), dispatch("signin")}, &StandinBackend::signIn);
    add(QStringLiteral("password_change"), {QStringLiteral("/api/v3/user/change"), dispatch("change")}, &StandinBackend::passwordChange);
    add(QStringLiteral("signup"), {QStringLiteral("/api/v3/user/signup"), dispatch("signup_verify")}, &StandinBackend::signUp);
    add(QStringLiteral("verification_signup"), {QStringLiteral("/api/v3/send_verification/signup"), QStringLiteral("/light/email/verifywithapp/v2")}, &StandinBackend::verificationSignup);
    // The legacy reset path is known in two spellings; both are served.
    add(QStringLiteral("verification_reset"), {QStringLiteral("/api/v3/send_verification/password_reset"), QStringLiteral("/light/email/verifywithappchange/v2"), QStringLiteral("/light/email/verifywithapp/change/v2")}, &StandinBackend::verificationReset);
    add(QStringLiteral("username_suggestion"), {QStringLiteral("/api/v3/username/suggestion")}, &StandinBackend::usernameSuggestion);
    add(QStringLiteral("contact_send"), {QStringLiteral("/api/v3/users/contact/verify/send")}, &StandinBackend::contactSend);
    add(QStringLiteral("contact_confirm"), {QStringLiteral("/api/v3/users/contact/verify/confirm")}, &StandinBackend::contactConfirm);
    add(QStringLiteral("password_reset"), {QStringLiteral("/api/v3/users/password/reset")}, &StandinBackend::passwordReset);
    add(QStringLiteral("accesses"), {QStringLiteral("/api/v3/user/access/get"), dispatch("accesses")}, &StandinBackend::accesses);
    add(QStringLiteral("plans"), {QStringLiteral("/api/v3/plan/get"), dispatch("price")}, &StandinBackend::plans);
    add(QStringLiteral("pay"), {QStringLiteral("/api/v3/pay"), QStringLiteral("/light/spy/pay/v2")}, &StandinBackend::pay);
    add(QStringLiteral("pay_iap"), {QStringLiteral("/api/v3/pay/iap"), QStringLiteral("/api/app/pay")}, &StandinBackend::payInApp);
    add(QStringLiteral("upgrade_discount"), {QStringLiteral("/api/v3/pay/discount"), QStringLiteral("/api/app/upgrade/discount")}, &StandinBackend::upgradeDiscount);
    add(QStringLiteral("upgrade_cancel"), {QStringLiteral("/api/v3/pay/cancel"), QStringLiteral("/api/app/upgrade/cancel")}, &StandinBackend::upgradeCancel);
    add(QStringLiteral("coupon_validate"), {QStringLiteral("/api/v3/coupons/validate"), QStringLiteral("/api/v2/coupons/validate")}, &StandinBackend::couponValidate);
    add(QStringLiteral("points_redeem"), {QStringLiteral("/api/v3/points/redeem"), dispatch("exchange")}, &StandinBackend::pointsRedeem);
    add(QStringLiteral("points_history"), {QStringLiteral("/api/v3/user/points_history"), QStringLiteral("/api/app/user/points_history")}, &StandinBackend::pointsHistory);
    add(QStringLiteral("checkin"), {QStringLiteral("/api/v3/user/checkin"), dispatch("checkin")}, &StandinBackend::checkIn);
    add(QStringLiteral("plan_switch"), {QStringLiteral("/api/v3/user/plan/switch"), QStringLiteral("/api/app/user_plan/switch")}, &StandinBackend::planSwitch);
    add(QStringLiteral("store_credit"), {QStringLiteral("/api/v3/store_credit/redeem"), dispatch("card")}, &StandinBackend::storeCredit);
    add(QStringLiteral("access"), {QStringLiteral("/api/v3/access/get"), QStringLiteral("/api/app/access")}, &StandinBackend::access);
    // The public IP-details service the client asks for the country; served here so local runs
    // stay on loopback.
    add(QStringLiteral("ip_details"), {QStringLiteral("/json")}, &StandinBackend::ipDetails, false, false);

    // Runs after the last add(), when the positions are final. Storing an index, not a pointer,
    // keeps the routes independent of where the list's memory lies. If two entries shared a path,
    // the later one would win.
    for (int i = 0; i < m_endpoints.size(); ++i) {
        for (const QString &path : m_endpoints[i].paths)
            m_routes.insert(path, i);
    }
}

QStringList StandinBackend::routeListing() const
{
    QStringList lines;
    for (const auto &endpoint : m_endpoints)
        lines.append(endpoint.name + QStringLiteral(": ") + endpoint.paths.join(QStringLiteral(", ")));
    return lines;
}

// Appends, so the lines of earlier runs remain in the file. On false the file is not open, and
// record() then keeps the log in memory only.
bool StandinBackend::setLogFile(const QString &path)
{
    m_logFile.setFileName(path);
    return m_logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

// Returns null when no endpoint serves the request; routeKey is filled in either way. The pointer
// refers into the endpoint list, so that list must not change while it is in use.
const StandinBackend::Endpoint *StandinBackend::find(const StandinRequest &request, QString *routeKey) const
{
    QString key = request.path;
    // A dispatch request without cmd gets a key ending in ?cmd=, which matches no route and so
    // ends as a 404.
    if (key == dispatchPath)
        key += QStringLiteral("?cmd=") + QUrlQuery(request.query).queryItemValue(QStringLiteral("cmd"));
    // Under the proxy, a seed file or a feed; anything else is served by no endpoint.
    if (key.startsWith(feedPrefix)) {
        // Files are tried before feeds, in the same order as in webContents(). If the two
        // differed, a seed file named like a feed would be routed as one and answered as the
        // other.
        if (m_seed.value(QLatin1String("web_files")).toObject().contains(key.mid(feedPrefix.size())))
            key = feedPrefix + QStringLiteral("<file>");
        else if (feedPath.match(key).hasMatch())
            key = feedPrefix + QStringLiteral("<lang>/api/<type>/feed");
    }
    *routeKey = key;
    const auto it = m_routes.constFind(key);
    return it == m_routes.cend() ? nullptr : &m_endpoints[*it];
}

// A failure is set by endpoint name, so one setting covers the current and the legacy paths alike.
// It stays until it is replaced or lifted with "none"; a result of false means nothing was
// changed.
bool StandinBackend::setFailingRoute(const QString &route, const QString &answer)
{
    const bool known = std::any_of(m_endpoints.cbegin(), m_endpoints.cend(),
                                   [&route](const Endpoint &e) { return e.name == route; });
    bool isNumber = false;
    const int status = answer.toInt(&isNumber);
    const bool refusal = answer == QLatin1String("refuse") || answer == QLatin1String("invalid-token");
    // For a known route, refuse, invalid-token, none and numbers from 400 to 599 pass: 503 is
    // taken, 200 is not. handle() relies on this when it turns the stored text into a status
    // without testing it.
    if (!known || (!refusal && answer != QLatin1String("none") && (!isNumber || status < 400 || status > 599)))
        return false;
    if (answer == QLatin1String("none"))
        m_failingRoutes.remove(route);
    else
        m_failingRoutes.insert(route, answer);
    return true;
}

void StandinBackend::record(const StandinRequest &request, bool signatureValid, const Endpoint *endpoint, int status,
                            bool unexpected)
{
    QJsonObject entry{{QStringLiteral("transport"), request.transport},
                      {QStringLiteral("method"), request.method},
                      {QStringLiteral("path"), request.path},
                      {QStringLiteral("route"), endpoint ? endpoint->name : QString()},
                      {QStringLiteral("query"), maskedQuery(request.query)},
                      {QStringLiteral("body"), masked(request.params)},
                      {QStringLiteral("signature_required"), endpoint ? endpoint->signedRequest : true},
                      {QStringLiteral("signature_valid"), signatureValid},
                      {QStringLiteral("status"), status},
                      {QStringLiteral("unexpected"), unexpected}};
    m_log.append(entry);
    if (m_logFile.isOpen()) {
        // Compact JSON contains no line break, so one line is one request. The flush lets a test
        // read the file while the program is still running.
        m_logFile.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
        m_logFile.flush();
    }
}

// The checks run from the outside in: unknown path 404, unknown method 405, bad signature 403,
// missing common parameters 400, then a failure set for the route, then the handler. The first
// that applies decides, and the request is recorded once whatever the answer.
StandinAnswer StandinBackend::handle(const StandinRequest &request)
{
    QString routeKey;
    const Endpoint *endpoint = find(request, &routeKey);

    // A GET is verified over its request target, other methods over the body. The result is logged
    // even where the endpoint requires no signature.
    bool signatureValid = false;
    if (request.method == QLatin1String("GET"))
        signatureValid = verifyQuerySignature(m_signing, request.target);
    else
        signatureValid = verifyMapSignature(m_signing, request.body);

    // A path or method no endpoint serves is answered as the backend would and marked in the
    // log: a test fails on a request the client should not have sent.
    const bool knownMethod = request.method == QLatin1String("GET") || request.method == QLatin1String("POST")
                             || request.method == QLatin1String("SOCKET");
    StandinAnswer answer;
    if (!endpoint) {
        answer = failure(404, QStringLiteral("not found"));
    } else if (!knownMethod) {
        answer = failure(405, QStringLiteral("method not allowed"));
    } else if (endpoint->signedRequest && !signatureValid && !m_lenient) {
        answer = failure(403, QStringLiteral("invalid sign"));
    } else {
        bool commonOk = true;
        if (endpoint->commonParams) {
            for (const QString &key : commonKeys)
                commonOk = commonOk && !param(request.params, key.toLatin1().constData()).isEmpty();
            commonOk = commonOk && param(request.params, "platform") == QLatin1String("macos");
        }
        // Empty when no failure is set. It is looked at after the parameters, so a malformed
        // request still gets its own error and is not hidden by the one a test asked for.
        const QString failing = m_failingRoutes.value(endpoint->name);
        if (!commonOk) {
            answer = failure(400, QStringLiteral("invalid params"));
        } else if (failing == QLatin1String("refuse")) {
            answer = refuse(QStringLiteral("refused by the stand-in"));
        } else if (failing == QLatin1String("invalid-token")) {
            answer = refuse(QStringLiteral("invalid token"));
        } else if (!failing.isEmpty()) {
            answer = failure(failing.toInt(), QStringLiteral("failure set for the stand-in"));
        } else {
            const Context context{request, request.params, param(request.params, "lang"),
                                  !request.path.startsWith(QLatin1String("/api/v3/"))};
            answer = endpoint->handler(*this, context);
        }
    }
    // Recorded after the handler has run, so the logged status is that of the final answer. A
    // missing route or an unknown method counts as unexpected; a bad signature shows in its own
    // field instead.
    record(request, signatureValid, endpoint, answer.status, !endpoint || !knownMethod);
    return answer;
}

// ---- State helpers ----

std::optional<StandinAnswer> StandinBackend::checkCredentials(const Context &c, int *index) const
{
    *index = userIndexByName(param(c.params, "name"));
    // The name may be an email, a phone number or a user name. On this refusal the index is -1, so
    // callers must return the refusal before they use the index.
    if (*index < 0)
        return refuse(QStringLiteral("not found"));
    if (param(m_users[*index], "password") != param(c.params, "password"))
        return refuse(QStringLiteral("invalid user or password"));
    return std::nullopt;
}

// One search for the three ways to name an account. It also guards uniqueness: sign-up and contact
// changes refuse a text that this finds in one of the three fields.
int StandinBackend::userIndexByName(const QString &name) const
{
    // Guests have no email, phone or name, and param() reads those as empty, so an empty search
    // text would match the first guest.
    if (name.isEmpty())
        return -1;
    for (int i = 0; i < m_users.size(); ++i) {
        const QJsonObject &u = m_users[i];
        for (const char *key : {"email", "phone", "name"}) {
            if (param(u, key) == name)
                return i;
        }
    }
    return -1;
}

// Goes from the token to its uid and from there to the user's position. The result is -1 for an
// empty or unknown token and also for one whose user is gone; callers answer these alike, as an
// invalid token.
int StandinBackend::userIndexByToken(const QString &token) const
{
    if (token.isEmpty())
        return -1;
    for (const auto &t : m_tokens) {
        if (param(t, "token") == token) {
            const QString uid = param(t, "uid");
            for (int i = 0; i < m_users.size(); ++i) {
                if (param(m_users[i], "uid") == uid)
                    return i;
            }
        }
    }
    return -1;
}

// The size of this list is what signIn() and deviceLimit() compare with the device limit, so an
// entry removed from m_tokens frees a place at once.
QJsonArray StandinBackend::tokensOf(const QString &uid) const
{
    QJsonArray list;
    for (const auto &t : m_tokens) {
        if (param(t, "uid") == uid) {
            // The copy is changed, not the stored entry, which must keep its token for later
            // lookups; the token's value is left out of the list.
            QJsonObject shown = t;
            shown.remove(QStringLiteral("token"));
            // Clients name an entry by "id"; "tid" is what they send back.
            shown.insert(QStringLiteral("id"), param(t, "tid"));
            list.append(shown);
        }
    }
    return list;
}

QJsonArray StandinBackend::ordersOf(const QString &uid) const
{
    QJsonArray list;
    for (const auto &order : m_orders) {
        if (param(order, "uid") == uid)
            list.append(order);
    }
    return list;
}

QJsonObject StandinBackend::planByPid(const QString &pid) const
{
    for (const auto &plan : m_seed.value(QLatin1String("plans")).toArray()) {
        if (param(plan.toObject(), "pid") == pid)
            return plan.toObject();
    }
    return {};
}

// The counter tells apart ids made within the same millisecond: with prefix o, the clock at 5000
// and the counter going to 7, the id is o50007.
QString StandinBackend::nextId(const QString &prefix)
{
    return prefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + QString::number(++m_counter);
}

QJsonObject StandinBackend::userPayload(int index, const QString &token, bool withTokens) const
{
    const QJsonObject &u = m_users[index];
    QJsonObject user;
    // A fixed list of fields to send, so the password and whatever else is stored for a user stay
    // behind. A field the user lacks is left out, not sent empty.
    for (const char *key : {"uid", "oid", "name", "email", "phone", "roles", "score", "endtime", "allflow",
                            "flow_infinite", "initime"}) {
        if (u.contains(QLatin1String(key)))
            user.insert(QLatin1String(key), u.value(QLatin1String(key)));
    }
    user.insert(QStringLiteral("app"), u.value(QLatin1String("app")).toString(QStringLiteral("pirn")));
    user.insert(QStringLiteral("access"), QJsonObject{{QStringLiteral("type"), param(u, "type")}});
    // The token's id too, which a sign-out sends back to revoke it.
    QJsonObject tokenEntry{{QStringLiteral("token"), token}};
    for (const auto &t : m_tokens) {
        if (param(t, "token") == token)
            tokenEntry.insert(QStringLiteral("id"), param(t, "tid"));
    }
    QJsonObject payload{{QStringLiteral("status"), QStringLiteral("ok")},
                        {QStringLiteral("token"), tokenEntry},
                        {QStringLiteral("user"), user}};
    if (withTokens)
        payload.insert(QStringLiteral("tokens"), tokensOf(param(u, "uid")));
    return payload;
}

// Adds an entry and leaves the user's other tokens alone. Whether there is room for one more
// device is for the caller to check first, as signIn() does.
QString StandinBackend::issueToken(int index, const Context &context)
{
    const QString token = nextId(QStringLiteral("tk"));
    m_tokens.append(QJsonObject{{QStringLiteral("token"), token},
                                {QStringLiteral("tid"), nextId(QStringLiteral("t"))},
                                {QStringLiteral("uid"), param(m_users[index], "uid")},
                                {QStringLiteral("device_name"), param(context.params, "device_name")},
                                {QStringLiteral("device_model"), param(context.params, "device_model")},
                                {QStringLiteral("device_os_version"), param(context.params, "device_os_version")},
                                {QStringLiteral("device"), param(context.params, "device")},
                                {QStringLiteral("platform"), param(context.params, "platform")},
                                {QStringLiteral("created"), serverTime(QDateTime::currentDateTimeUtc())},
                                {QStringLiteral("last_used"), serverTime(QDateTime::currentDateTimeUtc())}});
    return token;
}

// ---- Service endpoints ----

StandinAnswer StandinBackend::ping(const Context &)
{
    return {200, QJsonObject{{QStringLiteral("mark"), 1}}, false, false};
}

StandinAnswer StandinBackend::hubReport(const Context &)
{
    return ok();
}

StandinAnswer StandinBackend::configurations(const Context &)
{
    return ok({{QStringLiteral("config"), m_seed.value(QLatin1String("configuration"))},
               {QStringLiteral("app_update"), m_seed.value(QLatin1String("app_update")).toObject()}});
}

StandinAnswer StandinBackend::translations(const Context &c)
{
    // A language the seed does not have gives an empty object with status 200, not an error.
    return {200, m_seed.value(QLatin1String("translations")).toObject().value(c.lang).toObject(), false};
}

// Serves three routes and tells them apart by the path: a seed file and a feed under the proxy
// prefix, and the API call, which names language and type in its parameters.
StandinAnswer StandinBackend::webContents(const Context &c)
{
    const QJsonObject feeds = m_seed.value(QLatin1String("web_content")).toObject();
    // Pictures and pages behind the proxy, as the feeds' references name them.
    const QJsonObject files = m_seed.value(QLatin1String("web_files")).toObject();
    if (c.request.path.startsWith(feedPrefix) && files.contains(c.request.path.mid(feedPrefix.size()))) {
        const QJsonObject file = files.value(c.request.path.mid(feedPrefix.size())).toObject();
        StandinAnswer answer;
        if (file.contains(QLatin1String("html"))) {
            answer.contentType = "text/html; charset=utf-8";
            answer.raw = file.value(QLatin1String("html")).toString().toUtf8();
            return answer;
        }
        // A picture of one colour with a lighter band, drawn at the asked size.
        QImage image(file.value(QLatin1String("width")).toInt(96), file.value(QLatin1String("height")).toInt(64),
                     QImage::Format_ARGB32);
        const QColor colour(file.value(QLatin1String("png")).toString());
        image.fill(colour);
        // The band is the middle third: for the default height of 64, rows 21 to 41, as 64 / 3 is
        // 21 and 128 / 3 is 42. lighter(160) makes the colour 60 percent brighter.
        for (int y = image.height() / 3; y < 2 * image.height() / 3; ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, colour.lighter(160));
        // The buffer writes straight into the answer's bytes, so nothing has to be copied once the
        // image is encoded.
        QBuffer buffer(&answer.raw);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        answer.contentType = "image/png";
        return answer;
    }
    if (c.request.path.startsWith(feedPrefix)) {
        const auto match = feedPath.match(c.request.path);
        // An unknown language is a 404, whereas an unknown type under a known language gives an
        // empty feed. For /proxy/web-content/en/api/news/feed the captures are en and news.
        if (!match.hasMatch() || !feeds.contains(match.captured(1)))
            return failure(404, QStringLiteral("not found"));
        const QJsonValue feed = feeds.value(match.captured(1)).toObject().value(match.captured(2));
        return {200, feed.isArray() ? feed : QJsonArray(), true};
    }
    const QString lang = param(c.params, "content_language");
    if (!feeds.contains(lang))
        return failure(404, QStringLiteral("not found"));
    const QJsonValue feed = feeds.value(lang).toObject().value(param(c.params, "content_type"));
    // The API form wraps the array in an object with a status; the proxy form above sends the
    // array itself.
    return ok({{QStringLiteral("content"), feed.isArray() ? feed : QJsonArray()}});
}

StandinAnswer StandinBackend::nodeRegions(const Context &c)
{
    return {200, m_seed.value(QLatin1String("regions")).toObject().value(c.lang).toObject(), false};
}

StandinAnswer StandinBackend::regionExtras(const Context &)
{
    return {200, m_seed.value(QLatin1String("region_extras")).toObject(), false};
}

// A v3 call gets one flat list, a legacy call the same nodes grouped by type. Nodes of types a, b
// and a become a with the first and third, and b with the second.
StandinAnswer StandinBackend::nodes(const Context &c)
{
    const QJsonArray all = m_seed.value(QLatin1String("nodes")).toArray();
    if (!c.legacy)
        return ok({{QStringLiteral("node_list"), all}});
    QJsonObject byType;
    for (const auto &node : all) {
        const QString type = param(node.toObject(), "type");
        QJsonArray list = byType.value(type).toArray();
        list.append(node);
        byType.insert(type, list);
    }
    return ok({{QStringLiteral("node"), byType}});
}

StandinAnswer StandinBackend::deviceRegister(const Context &)
{
    return ok();
}

// ---- Account endpoints ----

StandinAnswer StandinBackend::guest(const Context &c)
{
    // A guest is a real entry in m_users with a token of its own, so the endpoints that look up a
    // token work for it too.
    const QString uid = nextId(QStringLiteral("g"));
    QJsonObject user{{QStringLiteral("uid"), uid}, {QStringLiteral("type"), QStringLiteral("free")},
                     {QStringLiteral("guest"), true},
                     {QStringLiteral("initime"), serverTime(QDateTime::currentDateTimeUtc())},
                     {QStringLiteral("endtime"), serverTime(QDateTime::currentDateTimeUtc().addDays(1))},
                     {QStringLiteral("allflow"), m_seed.value(QLatin1String("guest_flow")).toDouble(1073741824.0)}};
    // The user has to be in the list before a token is issued, because issueToken() reads the uid
    // through the index of this new last entry.
    m_users.append(user);
    const QString token = issueToken(int(m_users.size() - 1), c);
    return ok({{QStringLiteral("guest"),
                QJsonObject{{QStringLiteral("token"),
                             QJsonObject{{QStringLiteral("token"), token},
                                         {QStringLiteral("app"), param(c.params, "app")},
                                         {QStringLiteral("uid"), uid},
                                         {QStringLiteral("created"), user.value(QLatin1String("initime"))},
                                         {QStringLiteral("roles"), QStringLiteral("guest")}}},
                            {QStringLiteral("access"),
                             QJsonObject{{QStringLiteral("oid"), QString()},
                                         {QStringLiteral("type"), QStringLiteral("free")},
                                         {QStringLiteral("end"), user.value(QLatin1String("endtime"))},
                                         {QStringLiteral("flow"), user.value(QLatin1String("allflow"))}}}}}});
}

StandinAnswer StandinBackend::tokenDelete(const Context &c)
{
    const QString token = param(c.params, "token");
    const int index = userIndexByToken(token);
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    const QString uid = param(m_users[index], "uid");
    const QString tid = param(c.params, "tid");
    // The token proved who is asking, and tid names the sign-in to revoke. Matching the uid as
    // well keeps one account from revoking another's; a tid that matches nothing removes nothing
    // and is no error.
    m_tokens.removeIf([&](const QJsonObject &t) { return param(t, "uid") == uid && param(t, "tid") == tid; });
    // Removing tokens leaves the user list as it was, so the index still holds. If the caller
    // revoked the very token it sent, no entry matches any more and the answer's token has no id.
    return {200, userPayload(index, token, true), false};
}

StandinAnswer StandinBackend::userGet(const Context &c)
{
    const QString token = param(c.params, "token");
    const int index = userIndexByToken(token);
    if (index < 0)
        return refuse(QStringLiteral("invalid token"), {{QStringLiteral("user"), QJsonObject{{QStringLiteral("uid"), QStringLiteral("0")}}}});
    QJsonObject payload = userPayload(index, token, c.params.value(QLatin1String("devices")).toBool());
    // A missing or unreadable end gives an invalid time, and the account then does not expire.
    const auto end = QDateTime::fromString(param(m_users[index], "endtime"), Qt::ISODate);
    // The parsed time would count as local because the text has no zone, so it is rebuilt from the
    // same date and time as UTC. An expired user still gets the full payload, with the status
    // turned to fail.
    if (end.isValid() && QDateTime(end.date(), end.time(), Qt::UTC) < QDateTime::currentDateTimeUtc()) {
        payload.insert(QStringLiteral("status"), QStringLiteral("fail"));
        payload.insert(QStringLiteral("reason"), QStringLiteral("not time"));
    }
    return {200, payload, false};
}

StandinAnswer StandinBackend::userDelete(const Context &c)
{
    const int index = userIndexByToken(param(c.params, "token"));
    // The uid sent must belong to the token, so a mix-up of the two cannot delete another account.
    if (index < 0 || param(m_users[index], "uid") != param(c.params, "uid"))
        return refuse(QStringLiteral("invalid token"));
    // Copied before the removal, since the index no longer points at this user afterwards and the
    // tokens still have to be found by uid. Orders and points history stay in their lists.
    const QString uid = param(m_users[index], "uid");
    m_users.removeAt(index);
    m_tokens.removeIf([&](const QJsonObject &t) { return param(t, "uid") == uid; });
    return ok();
}

// A trial of sign-in: it checks the same credentials and the same limit but neither issues nor
// removes a token.
StandinAnswer StandinBackend::deviceLimit(const Context &c)
{
    int index = -1;
    if (const auto refusal = checkCredentials(c, &index))
        return *refusal;
    const QJsonArray tokens = tokensOf(param(m_users[index], "uid"));
    // Reaching the limit is already too many, for the sign-in to come would add one: with a limit
    // of 3, two tokens pass and three are refused. The list goes along so that one can be chosen
    // and its tid sent to signIn().
    if (tokens.size() >= m_users[index].value(QLatin1String("device_limit")).toInt(3))
        return refuse(QStringLiteral("invalid link"), {{QStringLiteral("tokens"), tokens}});
    return ok();
}

StandinAnswer StandinBackend::signIn(const Context &c)
{
    int index = -1;
    if (const auto refusal = checkCredentials(c, &index))
        return *refusal;
    const QString uid = param(m_users[index], "uid");
    const QString tid = param(c.params, "tid");
    // The named sign-in is dropped before counting, so a full account can trade one device for
    // another: of 3 tokens at a limit of 3, one goes, 2 remain and a new one fits.
    if (!tid.isEmpty())
        m_tokens.removeIf([&](const QJsonObject &t) { return param(t, "uid") == uid && param(t, "tid") == tid; });
    if (tokensOf(uid).size() >= m_users[index].value(QLatin1String("device_limit")).toInt(3))
        return refuse(QStringLiteral("invalid link"));
    // issueToken() is an argument, so it runs before the body of userPayload(), which then finds
    // the new token's id in the list.
    return {200, userPayload(index, issueToken(index, c), false), false};
}

StandinAnswer StandinBackend::passwordChange(const Context &c)
{
    if (param(c.params, "code") != param(m_seed, "verification_code"))
        return refuse(QStringLiteral("invalid code"));
    const int index = userIndexByName(param(c.params, "name"));
    if (index < 0)
        return refuse(QStringLiteral("not found"));
    m_users[index].insert(QStringLiteral("password"), param(c.params, "password"));
    return ok();
}

// Nothing is stored until invitation, code and name have passed, in that order. No token is
// issued, so a sign-in has to follow.
StandinAnswer StandinBackend::signUp(const Context &c)
{
    const QString invitation = param(c.params, "invitation_code");
    // An empty invitation is fine. A given one must equal a string in the seed's list: contains()
    // compares JSON values, so a code written there as a number would not match.
    if (!invitation.isEmpty()
        && !m_seed.value(QLatin1String("invitation_codes")).toArray().contains(QJsonValue(invitation)))
        return refuse(QStringLiteral("not found source"));
    if (param(c.params, "code") != param(m_seed, "verification_code"))
        return refuse(QStringLiteral("invalid code"));
    const QString name = param(c.params, "name");
    // Tested against the email, phone and name of existing users, so a new account cannot share a
    // text that another one signs in with.
    if (userIndexByName(name) >= 0)
        return refuse(QStringLiteral("already exsited"));
    const QString type = param(c.params, "type");
    QJsonObject user{{QStringLiteral("uid"), nextId(QStringLiteral("u"))},
                     {QStringLiteral("name"), name},
                     {QStringLiteral("password"), param(c.params, "password")},
                     {QStringLiteral("type"), QStringLiteral("free")},
                     {QStringLiteral("score"), 0},
                     {QStringLiteral("allflow"), m_seed.value(QLatin1String("guest_flow")).toDouble(1073741824.0)},
                     {QStringLiteral("initime"), serverTime(QDateTime::currentDateTimeUtc())},
                     {QStringLiteral("endtime"), serverTime(QDateTime::currentDateTimeUtc().addDays(3))}};
    user.insert(type == QLatin1String("phone") ? QStringLiteral("phone") : QStringLiteral("email"), name);
    m_users.append(user);
    return ok();
}

StandinAnswer StandinBackend::verificationSignup(const Context &c)
{
    if (userIndexByName(param(c.params, "name")) >= 0)
        return refuse(QStringLiteral("already exsited"));
    // A user name gets a captcha picture instead of a message: a one-pixel PNG here.
    const QString image = param(c.params, "type") == QLatin1String("username")
                              ? QStringLiteral("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")
                              : QString();
    return ok({{QStringLiteral("base64_verification_image"), image}});
}

StandinAnswer StandinBackend::verificationReset(const Context &c)
{
    // The opposite of the test for signing up: here the name must exist already.
    if (userIndexByName(param(c.params, "name")) < 0)
        return refuse(QStringLiteral("not found"));
    return ok({{QStringLiteral("base64_verification_image"), QString()}});
}

StandinAnswer StandinBackend::usernameSuggestion(const Context &)
{
    return ok({{QStringLiteral("username_suggestions"),
                m_seed.value(QLatin1String("username_suggestions")).toArray()}});
}

// Checks that a contact could be changed and stores nothing; contactConfirm() repeats the checks
// and makes the change.
StandinAnswer StandinBackend::contactSend(const Context &c)
{
    const int index = userIndexByToken(param(c.params, "token"));
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    if (param(m_users[index], "password") != param(c.params, "password"))
        return refuse(QStringLiteral("invalid password"));
    if (userIndexByName(param(c.params, "contact")) >= 0)
        return refuse(QStringLiteral("already exsited"));
    return ok();
}

// Nothing is remembered from contactSend(), so this call also works by itself, and a contact taken
// in the meantime is still refused.
StandinAnswer StandinBackend::contactConfirm(const Context &c)
{
    if (param(c.params, "code") != param(m_seed, "verification_code"))
        return refuse(QStringLiteral("invalid code"));
    const int index = userIndexByToken(param(c.params, "token"));
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    if (param(m_users[index], "password") != param(c.params, "password"))
        return refuse(QStringLiteral("invalid password"));
    if (userIndexByName(param(c.params, "contact")) >= 0)
        return refuse(QStringLiteral("already exsited"));
    const QString field = param(c.params, "type") == QLatin1String("phone") ? QStringLiteral("phone") : QStringLiteral("email");
    // Replaces an earlier contact of the same kind. From here on userIndexByName() finds the
    // account by the new one, and no longer by the old one unless that is also its name.
    m_users[index].insert(field, param(c.params, "contact"));
    return ok();
}

StandinAnswer StandinBackend::passwordReset(const Context &c)
{
    const int index = userIndexByToken(param(c.params, "token"));
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    if (param(m_users[index], "password") != param(c.params, "password"))
        return refuse(QStringLiteral("invalid password"));
    // Comparing the two sent values is enough, since the old one has just been found equal to the
    // stored password.
    if (param(c.params, "new_password") == param(c.params, "password"))
        return refuse(QStringLiteral("already exsited"));
    m_users[index].insert(QStringLiteral("password"), param(c.params, "new_password"));
    return ok();
}

// ---- Store endpoints ----

StandinAnswer StandinBackend::accesses(const Context &c)
{
    const int index = userIndexByToken(param(c.params, "token"));
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    // An account without orders gets an empty array. Check-ins appear here as well, because
    // checkIn() stores them as orders.
    return ok({{QStringLiteral("accesses"), ordersOf(param(m_users[index], "uid"))}});
}

// The method filter knows two groups, plans paid with points and the others: point selects the
// first, another text such as card the second, and an empty one selects both.
StandinAnswer StandinBackend::plans(const Context &c)
{
    const QString kind = param(c.params, "method");
    QJsonArray prices;
    for (const auto &plan : m_seed.value(QLatin1String("plans")).toArray()) {
        const bool points = param(plan.toObject(), "method") == QLatin1String("point");
        if (kind.isEmpty() || (kind == QLatin1String("point")) == points)
            prices.append(plan);
    }
    return ok({{QStringLiteral("prices"), prices}});
}

// Opens an order in state paying and answers with where to pay. Completing it takes
// setOrderState(), which main reaches through the order command.
StandinAnswer StandinBackend::pay(const Context &c)
{
    const int index = userIndexByToken(param(c.params, "token"));
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    const QJsonObject plan = planByPid(param(c.params, "pid"));
    if (plan.isEmpty())
        return refuse(QStringLiteral("not found pid"));
    qint64 cents = 0;
    if (const auto refused = orderCents(plan, c.params, cents))
        return refuse(*refused);
    // The link parameter counts devices on top of the plan's own: a plan with 3 and a request for
    // 2 give an order for 5.
    const qint64 devices = param(plan, "link").toLongLong() + param(c.params, "link").toLongLong();
    const QString method = param(c.params, "method").toLower();
    const QString oid = nextId(QStringLiteral("o"));
    // The order copies the plan's fields, and setOrderState() later takes time and type from here,
    // not from the plan. payamount is JSON written as text, in cents.
    QJsonObject order{{QStringLiteral("uid"), param(m_users[index], "uid")},
                      {QStringLiteral("app"), param(c.params, "app")},
                      {QStringLiteral("oid"), oid},
                      {QStringLiteral("pid"), param(plan, "pid")},
                      {QStringLiteral("name"), plan.value(QLatin1String("name"))},
                      {QStringLiteral("type"), plan.value(QLatin1String("type"))},
                      {QStringLiteral("state"), QStringLiteral("paying")},
                      {QStringLiteral("time"), plan.value(QLatin1String("time"))},
                      {QStringLiteral("flow"), plan.value(QLatin1String("flow"))},
                      {QStringLiteral("link"), QString::number(devices)},
                      {QStringLiteral("payamount"), QStringLiteral("{\"rmb\":%1}").arg(cents)}};
    const QString upgradedOid = param(c.params, "upgrading_from_oid");
    if (!upgradedOid.isEmpty())
        order.insert(QStringLiteral("upgrading_from_oid"), upgradedOid);
    m_orders.append(order);
    // A USDT order is paid in millionths of a USDT, at the seed's rate per yuan.
    const qint64 amount = method == QLatin1String("usdt")
                              ? qRound64(double(cents) * m_seed.value(QLatin1String("usdt_per_yuan")).toDouble() * 10000.0)
                              : cents;
    // For 1000 cents, which is 10 yuan, at 0.14 USDT per yuan the amount is 1000 * 0.14 * 10000 =
    // 1400000 millionths, or 1.4 USDT; another method gets the 1000 cents as they are.
    return ok({{QStringLiteral("oid"), oid},
               {QStringLiteral("method"), param(c.params, "method")},
               {QStringLiteral("amount"), QString::number(amount)},
               {QStringLiteral("expire"), QString::number(m_payExpireMinutes)},
               {QStringLiteral("payurl"), QStringLiteral("https://pay.standin.invalid/pay/") + oid},
               {QStringLiteral("mode"), QStringLiteral("link")}});
}

// Shared by pay() and couponValidate(), so both arrive at the same price. An empty result means
// success with the price in cents; a value is the reason for refusing, and cents is then not meant
// for use. With an invalid list, unknown coupons are gathered there; without one, the first
// unknown coupon refuses the order.
std::optional<QString> StandinBackend::orderCents(const QJsonObject &plan, const QJsonObject &params, qint64 &cents,
                                                  QJsonArray *invalid) const
{
    // The price is JSON inside a string, so it is parsed a second time; text that is no JSON
    // object leads to a price of 0.
    const QJsonObject price = QJsonDocument::fromJson(param(plan, "price").toUtf8()).object();
    // The plan's price covers its own devices; each one above them costs its share.
    const qint64 own = std::max<qint64>(1, param(plan, "link").toLongLong());
    const qint64 extra = std::max<qint64>(0, param(params, "link").toLongLong());
    // A plan of 3000 cents for 3 devices with 2 more costs 3000 * 5 / 3 = 5000.
    cents = qRound64(price.value(QLatin1String("rmb")).toDouble() * double(own + extra) / double(own));
    const QStringList coupons = couponList(params.value(QLatin1String("coupons")));
    const QJsonObject known = m_seed.value(QLatin1String("coupons")).toObject();
    for (int i = 0; i < coupons.size(); ++i) {
        // indexOf() finds the first occurrence; if that is not this position, the coupon was given
        // before. The test precedes the lookup, so while unknown coupons are being gathered a
        // repeated one still counts as a duplicate.
        if (coupons.indexOf(coupons[i]) != i)
            return QStringLiteral("found duplicate coupon");
        if (!known.contains(coupons[i])) {
            if (!invalid)
                return QStringLiteral("not found coupon");
            invalid->append(coupons[i]);
            continue;
        }
        // Coupons apply one after another to the already reduced price, with fractions of a cent
        // cut off: 5000 less 10 percent is 4500, less 20 percent of that is 3600, and 999 less 10
        // percent is 899.
        cents = cents * (100 - known.value(coupons[i]).toObject().value(QLatin1String("percent_off")).toInt()) / 100;
    }
    // One known coupon is enough to go on; if none was known, the request is refused. Without
    // coupons both sizes are 0 and would be equal, hence the test for an empty list.
    if (invalid && !coupons.isEmpty() && invalid->size() == coupons.size())
        return QStringLiteral("not found coupon");
    return std::nullopt;
}

// Returns false if no order has this oid. The state is stored as given; enable also dates the
// order and makes it the user's current one, while other states just replace the text.
bool StandinBackend::setOrderState(const QString &oid, const QString &state)
{
    for (QJsonObject &order : m_orders) {
        if (param(order, "oid") != oid)
            continue;
        order.insert(QStringLiteral("state"), state);
        if (state == QLatin1String("enable")) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // The plan's time is read as minutes: 1440 makes the order end one day from now.
            const qint64 minutes = param(order, "time").toLongLong();
            order.insert(QStringLiteral("paytime"), serverTime(now));
            order.insert(QStringLiteral("end"), serverTime(now.addSecs(minutes * 60)));
            // Sets the same two fields as planSwitch(), so the next userGet() shows the type of
            // the order just paid.
            for (QJsonObject &user : m_users) {
                if (param(user, "uid") == param(order, "uid")) {
                    user.insert(QStringLiteral("oid"), oid);
                    user.insert(QStringLiteral("type"), param(order, "type"));
                }
            }
        }
        return true;
    }
    return false;
}

// Matches a name or an email, not a phone number. The roles go out with the next user payload, and
// an empty text clears them.
bool StandinBackend::setUserRoles(const QString &account, const QString &roles)
{
    for (QJsonObject &user : m_users) {
        if (param(user, "name") == account || param(user, "email") == account) {
            user.insert(QStringLiteral("roles"), roles);
            return true;
        }
    }
    return false;
}

// Sets how payInApp() answers from now on. refuse and error need a value because it becomes the
// reason; for ok it is optional and replaces the pid. A rejected setting leaves the earlier one in
// place.
bool StandinBackend::setReceiptAnswer(const QString &kind, const QString &value)
{
    const bool known = kind == QLatin1String("ok") || kind == QLatin1String("refuse") || kind == QLatin1String("error");
    if (!known || (kind != QLatin1String("ok") && value.isEmpty()))
        return false;
    m_receiptKind = kind;
    m_receiptValue = value;
    return true;
}

// The receipt itself is not read: after the token check the answer follows what setReceiptAnswer()
// chose, and no order is created. refuse answers 200 with a reason, error gives HTTP 400.
StandinAnswer StandinBackend::payInApp(const Context &c)
{
    const int index = userIndexByToken(param(c.params, "token"));
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    if (m_receiptKind == QLatin1String("refuse"))
        return refuse(m_receiptValue);
    if (m_receiptKind == QLatin1String("error"))
        return failure(400, m_receiptValue);
    const QString pid = m_receiptValue.isEmpty() ? param(c.params, "pid") : m_receiptValue;
    return ok({{QStringLiteral("method"), param(c.params, "method")}, {QStringLiteral("pid"), pid}});
}

StandinAnswer StandinBackend::upgradeDiscount(const Context &c)
{
    const int index = userIndexByToken(param(c.params, "token"));
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    const QString from = param(c.params, "upgrading_from_oid");
    bool found = false;
    for (const auto &order : ordersOf(param(m_users[index], "uid")))
        found = found || param(order.toObject(), "oid") == from;
    if (!found)
        return refuse(QStringLiteral("not found"));
    const QJsonObject plan = planByPid(param(c.params, "pid"));
    const QJsonObject price = QJsonDocument::fromJson(param(plan, "price").toUtf8()).object();
    // The discount is a fixed 500 and is not subtracted from the price, which is the plan's full
    // one.
    return ok({{QStringLiteral("discount"), QJsonObject{{QStringLiteral("rmb"), 500}}},
               {QStringLiteral("price"), QJsonObject{{QStringLiteral("rmb"), price.value(QLatin1String("rmb"))}}},
               {QStringLiteral("dynamic"), true}});
}

StandinAnswer StandinBackend::upgradeCancel(const Context &c)
{
    const int index = userIndexByToken(param(c.params, "token"));
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    // The upgrade still being paid is dropped; a paid one stays.
    const QString from = param(c.params, "upgrading_from_oid");
    const QString uid = param(m_users[index], "uid");
    // The three conditions must hold together: this user's order, made as an upgrade of that oid,
    // and still in state paying. If nothing matches, the answer is ok all the same.
    m_orders.removeIf([&](const QJsonObject &order) {
        return param(order, "uid") == uid && param(order, "upgrading_from_oid") == from
               && param(order, "state") == QLatin1String("paying");
    });
    return ok();
}

// Searches from the end, so the latest upgrade wins when there were several attempts. A JSON null
// keeps the field in the answer of access(), where an undefined value would drop it.
QJsonValue StandinBackend::upgradeOrderOf(const QString &oid) const
{
    for (auto it = m_orders.crbegin(); it != m_orders.crend(); ++it) {
        if (param(*it, "upgrading_from_oid") == oid)
            return *it;
    }
    return QJsonValue(QJsonValue::Null);
}

// Needs no token. With a known coupon of 10 percent and an unknown one on a price of 3000, it
// answers 2700 and lists the unknown one; pay() would refuse the same pair.
StandinAnswer StandinBackend::couponValidate(const Context &c)
{
    const QJsonObject plan = planByPid(param(c.params, "pid"));
    if (plan.isEmpty())
        return refuse(QStringLiteral("not found pid"));
    qint64 cents = 0;
    QJsonArray invalid;
    if (const auto refused = orderCents(plan, c.params, cents, &invalid))
        return refuse(*refused);
    return ok({{QStringLiteral("final_prices"), QJsonObject{{QStringLiteral("rmb"), cents}}},
               {QStringLiteral("invalid_coupons"), invalid}});
}

StandinAnswer StandinBackend::pointsRedeem(const Context &c)
{
    const int index = userIndexByToken(param(c.params, "token"));
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    const QJsonObject plan = planByPid(param(c.params, "pid"));
    if (plan.isEmpty())
        return refuse(QStringLiteral("not found pid"));
    const QJsonObject price = QJsonDocument::fromJson(param(plan, "price").toUtf8()).object();
    // The price and the score both count tenths of a point.
    const int cost = price.value(QLatin1String("points")).toInt();
    const int score = m_users[index].value(QLatin1String("score")).toInt();
    // Equality is enough: a score of 500 buys a plan for 500 and leaves 0.
    if (score < cost)
        return refuse(QStringLiteral("not enough score"));
    m_users[index].insert(QStringLiteral("score"), score - cost);
    const QString uid = param(m_users[index], "uid");
    const QJsonObject names = QJsonDocument::fromJson(param(plan, "name").toUtf8()).object();
    const QJsonObject desc{{QStringLiteral("name"), names}, {QStringLiteral("pid"), param(plan, "pid")}};
    // Taken out as a copy, extended, and stored again below. The history counts whole points where
    // the score counts tenths, so a cost of 500 is entered as -50.
    QJsonArray history = m_pointsHistory.value(uid);
    history.append(QJsonObject{{QStringLiteral("points"), -cost / 10},
                               {QStringLiteral("type"), QStringLiteral("redeem")},
                               {QStringLiteral("desc"), QString::fromUtf8(QJsonDocument(desc).toJson(QJsonDocument::Compact))},
                               {QStringLiteral("created"), serverTime(QDateTime::currentDateTimeUtc())}});
    m_pointsHistory.insert(uid, history);
    return ok();
}

StandinAnswer StandinBackend::pointsHistory(const Context &c)
{
    const int index = userIndexByToken(param(c.params, "token"));
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    return ok({{QStringLiteral("points_histories"), m_pointsHistory.value(param(m_users[index], "uid"))}});
}

StandinAnswer StandinBackend::checkIn(const Context &c)
{
    const int index = userIndexByToken(param(c.params, "token"));
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    const QString uid = param(m_users[index], "uid");
    // The day is part of the key, so a new day makes a new key and the old one needs no clearing.
    // It is the local date, while the times stored below are UTC.
    const QString day = uid + QLatin1Char('@') + QDate::currentDate().toString(Qt::ISODate);
    if (m_checkedIn.contains(day))
        return refuse(QStringLiteral("already checkin"));
    m_checkedIn.insert(day);
    const QString now = serverTime(QDateTime::currentDateTimeUtc());
    // Ten tenths are one point, which is why the score grows by 10 and the history entry says 1.
    m_users[index].insert(QStringLiteral("score"), m_users[index].value(QLatin1String("score")).toInt() + 10);
    QJsonArray history = m_pointsHistory.value(uid);
    history.append(QJsonObject{{QStringLiteral("points"), 1},
                               {QStringLiteral("type"), QStringLiteral("adjustment")},
                               {QStringLiteral("desc"), QStringLiteral("daily check-in")},
                               {QStringLiteral("created"), now}});
    m_pointsHistory.insert(uid, history);
    // The check-in is kept as a free order paid now: the client reads its last check-in there.
    m_orders.append(QJsonObject{{QStringLiteral("uid"), uid},
                                {QStringLiteral("app"), param(c.params, "app")},
                                {QStringLiteral("oid"), nextId(QStringLiteral("o"))},
                                {QStringLiteral("pid"), QStringLiteral("free-1")},
                                {QStringLiteral("name"), QStringLiteral("{\"en\":\"Daily check-in\",\"cn\":\"每日签到\"}")},
                                {QStringLiteral("type"), QStringLiteral("free")},
                                {QStringLiteral("state"), QStringLiteral("disable")},
                                {QStringLiteral("payno"), QString()},
                                {QStringLiteral("paytime"), now},
                                {QStringLiteral("time"), QStringLiteral("0")},
                                {QStringLiteral("end"), now},
                                {QStringLiteral("flow"), QStringLiteral("0")},
                                {QStringLiteral("link"), QStringLiteral("1")},
                                {QStringLiteral("payamount"), QStringLiteral("{\"rmb\":0}")}});
    return ok();
}

// Makes one of the user's orders the current one. It must be in state enable, so an order still
// being paid is passed over, as is a check-in, which is stored as disable.
StandinAnswer StandinBackend::planSwitch(const Context &c)
{
    const QString token = param(c.params, "token");
    const int index = userIndexByToken(token);
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    const QString oid = param(c.params, "oid");
    for (const auto &order : ordersOf(param(m_users[index], "uid"))) {
        const QJsonObject o = order.toObject();
        if (param(o, "oid") == oid && param(o, "state") == QLatin1String("enable")) {
            m_users[index].insert(QStringLiteral("oid"), oid);
            m_users[index].insert(QStringLiteral("type"), param(o, "type"));
            return {200, userPayload(index, token, false), false};
        }
    }
    return refuse(QStringLiteral("not found"));
}

StandinAnswer StandinBackend::storeCredit(const Context &c)
{
    if (userIndexByToken(param(c.params, "token")) < 0)
        return refuse(QStringLiteral("invalid token"));
    // toObject() gives a copy, so taking the card out changes the stored seed only once the rest
    // is inserted again below. That makes a card good for one use per run, as the seed file is not
    // written.
    QJsonObject cards = m_seed.value(QLatin1String("store_credits")).toObject();
    const QString card = param(c.params, "cardno");
    if (!cards.contains(card))
        return refuse(QStringLiteral("not found"));
    const QJsonValue credit = cards.take(card);
    m_seed.insert(QStringLiteral("store_credits"), cards);
    return ok({{QStringLiteral("credit"), credit}});
}

StandinAnswer StandinBackend::access(const Context &c)
{
    const int index = userIndexByToken(param(c.params, "token"));
    if (index < 0)
        return refuse(QStringLiteral("invalid token"));
    const QString oid = param(c.params, "oid");
    for (const auto &order : ordersOf(param(m_users[index], "uid"))) {
        if (param(order.toObject(), "oid") == oid) {
            QJsonObject payload{{QStringLiteral("access"), order}};
            // param() turns a JSON true and the text "true" into the same string, so either form
            // asks for the upgrade. The field is then present even when there is none, as null.
            if (param(c.params, "include_upgrade_access") == QLatin1String("true"))
                payload.insert(QStringLiteral("upgrade_access"), upgradeOrderOf(oid));
            return ok(payload);
        }
    }
    // Also the answer for an order that exists but belongs to another user, as the search covers
    // just the caller's own.
    return refuse(QStringLiteral("not found"));
}

StandinAnswer StandinBackend::ipDetails(const Context &)
{
    // Sent as the seed has it, without the status field that ok() would add.
    return {200, m_seed.value(QLatin1String("ip_details")).toObject(), true};
}

} // namespace vx::standin
