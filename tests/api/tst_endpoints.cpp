/*
 * Runs ApiClient against a local HTTP server and a local socket server and checks both what a
 * named call sends and what it makes of the answer. callEndpoint() turns a name into one client
 * call and folds its result or exception into one prefixed text, so the data tables can state
 * outcomes as plain strings. paramsOf() brings POST bodies and GET queries into the same form for
 * comparison. A typical test picks the mode, sets the answer, makes the call and then looks at the
 * recorded requests. Rig, servers and preferences are shared by all tests, and init() resets part
 * of that state before each row.
 */
#include "support/test_main.h"
#include "support/client_rig.h"

#include "api/api_client.h"
#include "app/service_registration.h"
#include "api/api_environment.h"
#include "api/api_exception.h"
#include "api/host_state.h"
#include "core/app_statics.h"
#include "core/locale_model.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "platform/secure_store.h"
#include "core/translation.h"
#include "support/recording_http_server.h"
#include "support/socket_protocol_server.h"

#include <QJsonDocument>

using namespace vx;
using namespace vx::test;

namespace {

QString lit(const char *text) { return QString::fromUtf8(text); }

// Expected texts are written without spaces to match this form. QJsonObject keeps its keys sorted,
// so an answer sent as {"status":"fail","reason":"x"} comes out with "reason" first.
QString compact(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // A null value or a number gives an empty text here, since toString() converts nothing. A call
    // with an empty result therefore reads just "ok:".
    return value.toString();
}

// Text that does not parse, or is not an object, gives an empty object without any error, so a
// typing mistake in a caller's JSON shows up only as missing parameters.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Runs one named call and reports its outcome as "ok:<result>", "message:<text>" or "api:<message>".
QCoro::Task<QString> callEndpoint(ApiClient *c, PreferenceStore *prefs, QString name)
{
    // The name is a by-value parameter, so it lives in the coroutine frame across each co_await.
    // The client and the preferences are plain pointers and must outlive the task, which call()
    // ensures by waiting for it.
    const QString tk = lit("tk");
    try {
        QJsonValue r;
        // The chain is tested from top to bottom and a suffix such as "-empty" or "-us" selects
        // other arguments for the same client method. Most branches compare the whole name, but
        // the "tour" branch takes every name that begins so. Calls that return nothing store
        // "done", so that their success can be compared too.
        if (name == "config") r = co_await c->fetchConfigurations();
        else if (name == "config-state") r = co_await c->fetchConfigurations({}, std::nullopt, lit("boot"));
        else if (name == "config-nofallback") r = co_await c->fetchConfigurations({}, false);
        else if (name == "config-fallback") r = co_await c->fetchConfigurations({}, true);
        else if (name == "translations") r = QJsonObject::fromVariantMap(co_await c->fetchTranslations(lit("zh_hans")));
        else if (name.startsWith("tour")) {
            // Named first: GCC 12 destroys a conditional's temporary inside co_await twice.
            const QString language = name == "tour-en" ? lit("en") : lit("zh_hans");
            const QList<QJsonObject> items = co_await c->fetchTourFeed(language);
            QJsonArray list;
            for (const auto &item : items)
                list.append(item);
            r = list;
        } else if (name == "ads") { const QList<QJsonObject> items = co_await c->fetchAdsFeed(lit("en")); QJsonArray l; for (const auto &i : items) l.append(i); r = l; }
        else if (name == "faq") { const QList<QJsonObject> items = co_await c->fetchFaqFeed(lit("en")); QJsonArray l; for (const auto &i : items) l.append(i); r = l; }
        else if (name == "top-sites") { const QList<QJsonObject> items = co_await c->fetchTopSitesFeed(lit("en")); QJsonArray l; for (const auto &i : items) l.append(i); r = l; }
        else if (name == "regions") r = co_await c->fetchNodeRegions(lit("en"));
        else if (name == "extras") r = co_await c->fetchRegionExtras();
        else if (name == "nodes") r = co_await c->fetchNodes(tk, lit("free"));
        else if (name == "register") { co_await c->registerDevice(*prefs); r = lit("done"); }
        else if (name == "guest") r = (co_await c->fetchGuestUser()).token;
        else if (name == "deleteToken") r = (co_await c->deleteToken(tk, lit("t1"))).token;
        else if (name == "user") r = (co_await c->fetchUser(tk, true, false, lit("n1|v2"))).token;
        else if (name == "deleteAccount") { co_await c->requestAccountDeletion(tk, lit("1001")); r = lit("done"); }
        else if (name == "deviceLimit") r = co_await c->requestDeviceLimitCheck(lit("demo@example.com"), lit("secret12"));
        else if (name == "deviceLimit-badchar") r = co_await c->requestDeviceLimitCheck(lit("demo@example.com"), lit("sec#ret12"));
        else if (name == "deviceLimit-empty") r = co_await c->requestDeviceLimitCheck(lit("demo@example.com"), {});
        else if (name == "signIn") r = (co_await c->requestSignIn(lit("+86 138 0000 1111"), lit("secret12"), lit("t9"))).token;
        else if (name == "signIn-national") r = (co_await c->requestSignIn(lit("138 0000 1111"), lit("secret12"))).token;
        else if (name == "signIn-us") r = (co_await c->requestSignIn(lit("+1 415 555 0100"), lit("secret12"))).token;
        else if (name == "signUp-us") r = (co_await c->requestSignUp(lit("+14155550100"), lit("secret12"), lit("123456"), {}, lit("phone"), false)).token;
        else if (name == "signUp-us-bare") r = (co_await c->requestSignUp(lit("14155550100"), lit("secret12"), lit("123456"), {}, lit("phone"), false)).token;
        else if (name == "setPassword-us") r = (co_await c->setPasswordWithCode(lit("+1 415 555 0100"), lit("123456"), lit("secret12"))).token;
        else if (name == "verification-reset-us") r = co_await c->requestVerificationCode(false, lit("email"), false, lit("pass_set"), lit("+1 415 555 0100"));
        else if (name == "deviceLimit-uk") r = co_await c->requestDeviceLimitCheck(lit("+44 7700 900123"), lit("secret12"));
        else if (name == "signIn-email") r = (co_await c->requestSignIn(lit("demo@example.com"), lit("secret12"))).token;
        else if (name == "signIn-badchar") r = (co_await c->requestSignIn(lit("demo@example.com"), lit("sec#ret12"))).token;
        else if (name == "signIn-empty") r = (co_await c->requestSignIn(lit("demo@example.com"), {})).token;
        else if (name == "setPassword") r = (co_await c->setPasswordWithCode(lit("demo@example.com"), lit("123456"), lit("secret12"))).token;
        else if (name == "setPassword-short") r = (co_await c->setPasswordWithCode(lit("a@b.c"), lit("123456"), lit("secret12"))).token;
        else if (name == "setPassword-code") r = (co_await c->setPasswordWithCode(lit("demo@example.com"), lit("12a456"), lit("secret12"))).token;
        else if (name == "signUp") r = (co_await c->requestSignUp(lit("demo@example.com"), lit("secret12"), lit("123456"), lit("INV"), lit("email"), true)).token;
        else if (name == "signUp-phone") r = (co_await c->requestSignUp(lit("8613800001111"), lit("secret12"), lit("123456"), {}, lit("phone"), false, QString(250, QLatin1Char('c')))).token;
        else if (name == "signUp-username") r = (co_await c->requestSignUp(lit("someone"), lit("secret12"), lit("123456"), {}, lit("username"), false)).token;
        else if (name == "signUp-passlen") r = (co_await c->requestSignUp(lit("demo@example.com"), lit("12345"), lit("123456"), {}, lit("email"), false)).token;
        else if (name == "signUp-name33") r = (co_await c->requestSignUp(QString(33, QLatin1Char('a')), lit("secret12"), lit("123456"), {}, lit("username"), false)).token;
        else if (name == "verification") r = co_await c->requestVerificationCode(false, lit("email"), true, lit("register"), lit("demo@example.com"));
        else if (name == "verification-reset") r = co_await c->requestVerificationCode(false, lit("email"), false, lit("pass_set"), lit("+86 138 0000 1111"));
        else if (name == "verification-empty") r = co_await c->requestVerificationCode(false, lit("email"), false, lit("pass_set"), {});
        else if (name == "verification-notemail") r = co_await c->requestVerificationCode(false, lit("email"), false, lit("register"), lit("demo"));
        else if (name == "suggestion") r = co_await c->fetchUsernameSuggestion();
        else if (name == "contactCode") { co_await c->requestContactCode(lit("new@example.com"), lit("new@example.com"), lit("old@example.com"), lit("email"), lit("secret12"), tk); r = lit("done"); }
        else if (name == "contactCode-same") { co_await c->requestContactCode(lit("old@example.com"), lit("old@example.com"), lit("old@example.com"), lit("email"), lit("secret12"), tk); r = lit("done"); }
        else if (name == "contactCode-mismatch") { co_await c->requestContactCode(lit("new@example.com"), lit("x"), lit("old@example.com"), lit("email"), lit("secret12"), tk); r = lit("done"); }
        else if (name == "confirmContact") { co_await c->confirmContact(lit("123456"), lit("13800001111"), lit("13800002222"), lit("phone"), lit("secret12"), tk); r = lit("done"); }
        else if (name == "resetPassword") { co_await c->resetPassword(lit("secret12"), lit("secret34"), tk); r = lit("done"); }
        else if (name == "resetPassword-same") { co_await c->resetPassword(lit("secret12"), lit("secret12"), tk); r = lit("done"); }
        else if (name == "accesses") r = co_await c->fetchUserAccesses(tk);
        else if (name == "plans") r = co_await c->fetchPlans(lit("buy"), tk);
        else if (name == "pay") r = co_await c->createPayment(tk, lit("alipay"), object(R"({"pid":"month-1","currency":"usd","coupons":["A","B"]})"));
        else if (name == "payV3") r = co_await c->createPaymentV3(tk, lit("usdt"), object(R"({"pid":"month-1","coupons":["A"],"link":2})"));
        else if (name == "payInApp") r = co_await c->payInApp(tk, lit("appstore"), object(R"({"receipt":"r1"})"));
        else if (name == "discount") r = co_await c->requestUpgradeDiscount(lit("5001"), 0, std::nullopt, tk);
        else if (name == "discount-full") r = co_await c->requestUpgradeDiscount(lit("5001"), 3, lit("year-1"), tk);
        else if (name == "cancelUpgrade") r = co_await c->cancelUpgrade(lit("5001"), tk);
        else if (name == "coupon") r = co_await c->requestCouponValidation(tk, object(R"({"pid":"month-1","coupons":["A"]})"));
        else if (name == "pointsRedeem") r = co_await c->requestPointsRedeem(lit("points-7"), tk);
        else if (name == "pointsHistory") r = co_await c->fetchPointsHistory(tk);
        else if (name == "checkIn") r = co_await c->requestCheckIn(tk);
        else if (name == "planSwitch") r = (co_await c->requestPlanSwitch(tk, lit("5001"))).token;
        else if (name == "storeCredit") r = co_await c->requestStoreCreditRedeem(tk, lit("CARD-1"));
        else if (name == "storeCredit-empty") r = co_await c->requestStoreCreditRedeem(tk, {});
        else if (name == "access") r = co_await c->fetchAccess(lit("5001"), true, tk);
        else if (name == "access-plain") r = co_await c->fetchAccess(lit("5001"), false, tk);
        else co_return lit("unknown call ") + name;
        // Reached only when the call returned normally, so the prefix "ok:" separates a result
        // from an error with the same wording.
        co_return lit("ok:") + compact(r);
    } catch (const AccountCreatedError &e) {
        // The error carries the exception of the sign-in that failed after the account was made.
        // Rethrowing it inside a try of its own lets the handlers below sort it by type, while the
        // outer text still says "created:".
        try {
            std::rethrow_exception(e.signInFailure());
        } catch (const MessageError &inner) {
            co_return lit("created:") + inner.message().value_or(lit("<none>"));
        } catch (...) {
            // The sibling handlers of the outer try do not catch what is thrown inside this one.
            // Without this catch-all, a sign-in failure of another type would leave the coroutine
            // as an exception instead of a text.
            co_return lit("created:other");
        }
    } catch (const MessageError &e) {
        co_return lit("message:") + e.message().value_or(lit("<none>"));
    } catch (const ApiException &e) {
        co_return lit("api:") + e.message();
    } catch (const std::exception &e) {
        // No table row expects "other:", so an unforeseen exception appears as a readable mismatch
        // in the comparison.
        co_return lit("other:") + QString::fromUtf8(e.what());
    }
}

// The request's parameters as texts: the JSON body of a POST, the decoded query of a GET.
QMap<QString, QString> paramsOf(const RecordedRequest &request)
{
    QMap<QString, QString> params;
    if (request.method == "POST") {
        // Values that are not strings go through queryValueText(), so a row can write devices=true
        // for a boolean and coupons=["A","B"] for an array.
        const QJsonObject body = request.jsonBody();
        for (auto it = body.begin(); it != body.end(); ++it)
            params.insert(it.key(), queryValueText(it.value()));
    } else {
        // Percent sequences are decoded, but a plus sign stays a plus sign. If a key occurs twice,
        // the later value replaces the earlier one in the map.
        for (const auto &[key, value] : request.queryItems())
            params.insert(key, QUrl::fromPercentEncoding(value.toUtf8()));
    }
    return params;
}

} // namespace

// One instance serves the whole run, so whatever init() does not put back, such as saved
// preferences or messages recorded by the socket server, is still there for the next row.
class EndpointsTest : public QObject
{
    Q_OBJECT

private:
    // Members are initialised in the order of their declaration. The client is made from the rig,
    // and the reference below binds to the object clientRef owns, so these three lines have to
    // keep their order.
    test::ClientRig rig{QStringLiteral("0123456789abcdef0123456789abcdef")};
    std::shared_ptr<ApiClient> clientRef = rig.makeClient();
    ApiClient &client = *clientRef;
    RecordingHttpServer http;
    SocketProtocolServer socket;

    std::shared_ptr<PreferenceStore> prefs = createPreferenceStore();

    // waitFor() runs an event loop until the task ends, so Qt objects of this thread go on working
    // meanwhile. The caller gets a finished text and can inspect the recorded requests right away.
    QString call(const QString &name) { return QCoro::waitFor(callEndpoint(&client, prefs.get(), name)); }

    // The local server is both the chosen host and the only candidate. In the tables, mode "3"
    // posts to the current paths, "1" takes the legacy paths, and "get" turns some of the current
    // calls into GET; feeds are the same in each.
    void useHttp(const QString &mode)
    {
        rig.hosts.setChosenHost(http.baseUrl(), true);
        rig.hosts.setCandidateHosts({http.baseUrl()});
        rig.hosts.setApiMode(mode);
    }

    // The lambda copies the body and the status because the handler is used after this method has
    // returned. Every request gets the same answer, including a sign-in that follows another call.
    void reply(const QByteArray &body, int status = 200)
    {
        http.setHandler([body, status](const RecordedRequest &) { return HttpReply::json(body, status); });
    }


private Q_SLOTS:
    void initTestCase()
    {
        // The servers have to run before the first init(), which hands the HTTP server's address
        // to the rig. The preferences are waited for because several tests read and write them
        // directly.
        QVERIFY(http.start());
        QVERIFY(socket.start());
        QTRY_VERIFY(prefs->isLoaded());
    }

    void init()
    {
        rig.hosts.setApiVersion(QStringLiteral("3"));
        // Host and mode are set again for each row because socketMode() leaves the rig pointing at
        // the socket server.
        useHttp(QStringLiteral("3"));
        rig.config.values.clear();
        // Tests count the recorded requests and look at the first one, so requests of an earlier
        // row must be gone.
        http.clear();
        // Drops the answer set by the previous row. Tests such as localChecks() and
        // registrationTypes() set none of their own.
        http.setHandler(nullptr);
    }

    // Path, transport, signature, common parameters and body keys of every endpoint.
    void requestShape_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("signedRequest");
        QTest::addColumn<QStringList>("params");   // "key=value" must match, "key" must be present, "!key" absent

        // Qt checks the type of each value streamed into a row against its column, so the helper
        // turns the C texts into QString first. A plain const char * would not fit the QString
        // columns.
        const auto row = [](const char *tag, const char *name, const char *mode, const char *method, const char *path,
                            bool signedRequest, const QStringList &params) {
            QTest::newRow(tag) << lit(name) << lit(mode) << lit(method) << lit(path) << signedRequest << params;
        };
        // Current paths, POST with a JSON body.
        row("config 3", "config", "3", "POST", "/api/v3/configurations", true, {"active", "!state"});
        row("config state", "config-state", "3", "POST", "/api/v3/configurations", true, {"state=boot"});
        row("translations 3", "translations", "3", "POST", "/api/v3/translations", true, {"lang=zh_hans"});
        // Feeds are fetched by an unsigned GET even in mode "3". The language appears twice, in
        // the path and as content_language, and the rows below expect the same kind of path in the
        // modes "get" and "1".
        row("tour 3", "tour-en", "3", "GET", "/proxy/web-content/en/api/tour/feed", false, {"content_type=tour", "content_language=en"});
        row("ads get", "ads", "get", "GET", "/proxy/web-content/en/api/ads/feed", false, {"content_type=ads"});
        row("faq 1", "faq", "1", "GET", "/proxy/web-content/en/api/faq/feed", false, {"content_type=faq"});
        row("top sites 3", "top-sites", "3", "GET", "/proxy/web-content/en/api/top-sites/feed", false, {"content_type=top-sites"});
        row("regions 3", "regions", "3", "POST", "/api/v3/node/region", true, {"lang=en"});
        row("extras 3", "extras", "3", "POST", "/api/v3/node/region/miscellaneous", true, {});
        // "country_code" is listed without a value, so only its presence is checked. "utype=free"
        // comes from the argument of the call.
        row("nodes 3", "nodes", "3", "POST", "/api/v3/node/get", true, {"token=tk", "utype=free", "node_type=dnode", "country_code"});
        row("register 3", "register", "3", "POST", "/api/v3/device/register", true, {"bundleId", "uuid"});
        row("register 1 posts", "register", "1", "POST", "/api/v2/device/register", true, {"uuid"});
        // This call counts as unsigned, since signatureValid() must be false for it, yet it
        // carries a "sign" field of its own and no timestamp.
        row("guest 3", "guest", "3", "POST", "/api/v3/guest/get", false, {"security_version", "device_name", "device_brand", "device_model", "device_os_version", "sign", "!timestamp"});
        row("guest 1 posts", "guest", "1", "POST", "/api/v3/guest/get", false, {"device_brand"});
        row("deleteToken 3", "deleteToken", "3", "POST", "/api/v3/user/token/delete", true, {"token=tk", "tid=t1"});
        // The call passes one flag as true and the next as false. The true one is sent as
        // devices=true, while no "used" field is expected, so absence stands for false here.
        row("user 3", "user", "3", "POST", "/api/v3/user/get", true, {"token=tk", "devices=true", "!used", "node=n1|v2"});
        row("deleteAccount 3", "deleteAccount", "3", "POST", "/api/v3/user/delete", true, {"uid=1001", "token=tk"});
        row("deviceLimit 3", "deviceLimit", "3", "POST", "/api/v3/user/check-device-limit", true, {"name=demo@example.com", "password=secret12", "type=email"});
        // The call passes "+86 138 0000 1111". The plus sign and the spaces are dropped before
        // sending, which leaves 8613800001111, and the type becomes phone.
        row("signIn phone 3", "signIn", "3", "POST", "/api/v3/user/signin", true, {"name=8613800001111", "type=phone", "tid=t9", "device_model", "device_name", "device_os_version"});
        // Sign-in sends a password with "#" in it, whereas the device limit check refuses the same
        // password before sending anything, as localChecks() shows. "tid" is absent because the
        // call leaves that argument out.
        row("signIn badchar sent", "signIn-badchar", "3", "POST", "/api/v3/user/signin", true, {"password=sec#ret12", "!tid"});
        // The last argument, true, becomes newsletter=1. An accepted sign-up is followed by a
        // sign-in, but the row describes the sign-up, because requestShape() looks at the first
        // request.
        row("signUp 3", "signUp", "3", "POST", "/api/v3/user/signup", true, {"name=demo@example.com", "invitation_code=INV", "src", "code=123456", "type=email", "signupChannel", "country_code", "newsletter=1"});
        row("verification 3", "verification", "3", "POST", "/api/v3/send_verification/signup", true, {"name=demo@example.com", "type=email", "resend=true"});
        // The type is sent as the caller gave it, "email", although the name is a phone number.
        // The name itself is still brought into the form 8613800001111.
        row("verification reset 3", "verification-reset", "3", "POST", "/api/v3/send_verification/password_reset", true, {"name=8613800001111", "type=email", "resend=false"});
        row("suggestion 1 posts", "suggestion", "1", "POST", "/api/v3/username/suggestion", true, {});
        row("contactCode 3", "contactCode", "3", "POST", "/api/v3/users/contact/verify/send", true, {"type=email", "contact=new@example.com", "password=secret12", "token=tk"});
        // The call is given a password, and it is posted even in mode "get", which keeps its
        // fields out of the URL.
        row("confirmContact get posts", "confirmContact", "get", "POST", "/api/v3/users/contact/verify/confirm", true, {"type=phone", "code=123456", "contact=13800001111"});
        row("resetPassword 3", "resetPassword", "3", "POST", "/api/v3/users/password/reset", true, {"password=secret12", "new_password=secret34", "token=tk"});
        row("accesses 3", "accesses", "3", "POST", "/api/v3/user/access/get", true, {"token=tk"});
        row("plans 3", "plans", "3", "POST", "/api/v3/plan/get", true, {"method=buy", "token=tk"});
        row("pay 3 goes to v3", "pay", "3", "POST", "/api/v3/pay", true, {"pid=month-1", "currency=usd", "method=alipay", "coupons=[\"A\",\"B\"]", "!link"});
        row("payV3 get posts", "payV3", "get", "POST", "/api/v3/pay", true, {"method=usdt", "link=2"});
        row("payInApp 3", "payInApp", "3", "POST", "/api/v3/pay/iap", true, {"method=appstore", "receipt=r1", "token=tk"});
        // The call passes 0 for the link and no plan, and neither is sent. The full row passes 3
        // and year-1 and expects both.
        row("discount minimal", "discount", "3", "POST", "/api/v3/pay/discount", true, {"upgrading_from_oid=5001", "token=tk", "!pid", "!link"});
        row("discount full", "discount-full", "3", "POST", "/api/v3/pay/discount", true, {"pid=year-1", "link=3"});
        row("cancelUpgrade 3", "cancelUpgrade", "3", "POST", "/api/v3/pay/cancel", true, {"upgrading_from_oid=5001"});
        row("coupon 3", "coupon", "3", "POST", "/api/v3/coupons/validate", true, {"token=tk", "pid=month-1"});
        row("pointsRedeem 3", "pointsRedeem", "3", "POST", "/api/v3/points/redeem", true, {"pid=points-7"});
        row("pointsHistory 3", "pointsHistory", "3", "POST", "/api/v3/user/points_history", true, {"token=tk"});
        row("checkIn 3", "checkIn", "3", "POST", "/api/v3/user/checkin", true, {"token=tk"});
        row("planSwitch 3", "planSwitch", "3", "POST", "/api/v3/user/plan/switch", true, {"token=tk", "oid=5001"});
        row("storeCredit 3", "storeCredit", "3", "POST", "/api/v3/store_credit/redeem", true, {"cardno=CARD-1"});
        // True is sent as include_upgrade_access=true. For false the next row expects the field to
        // be missing, not to be "false".
        row("access with upgrade", "access", "3", "POST", "/api/v3/access/get", true, {"oid=5001", "include_upgrade_access=true"});
        row("access plain", "access-plain", "3", "POST", "/api/v3/access/get", true, {"!include_upgrade_access"});
        // Legacy paths, GET with the body as query.
        row("config 1", "config", "1", "GET", "/light/dispatch/v2?cmd=const", true, {"active"});
        row("translations 1", "translations", "1", "GET", "/api/all/translation", true, {"lang=zh_hans"});
        row("regions 1", "regions", "1", "GET", "/api/all/node_region", true, {});
        row("extras 1", "extras", "1", "GET", "/api/all/node_region/miscellaneous", true, {});
        // Many legacy calls share one path and differ only in "cmd", so the query part belongs to
        // the expected path. requestShape() treats an expected path with a question mark
        // differently for this reason.
        row("nodes 1", "nodes", "1", "GET", "/light/dispatch/v2?cmd=nodev2", true, {"node_type=dnode"});
        row("deleteToken 1", "deleteToken", "1", "GET", "/api/app/user/token/delete", true, {"tid=t1"});
        row("user 1", "user", "1", "GET", "/light/dispatch/v2?cmd=status", true, {"devices=true"});
        row("deleteAccount 1", "deleteAccount", "1", "GET", "/api/app/user/delete", true, {"uid=1001"});
        // Calls that carry a password are posted on the legacy paths too, here and in the sign-in,
        // password and sign-up rows that follow. Sign-in keeps to POST in mode "get" as well.
        row("deviceLimit 1 posts", "deviceLimit", "1", "POST", "/light/dispatch/v2?cmd=catuser", true, {"type=email", "password=secret12"});
        row("signIn 1 posts", "signIn", "1", "POST", "/light/dispatch/v2?cmd=signin", true, {"name=8613800001111", "password=secret12"});
        row("signIn get posts", "signIn", "get", "POST", "/api/v3/user/signin", true, {"password=secret12"});
        row("setPassword 1 posts", "setPassword", "1", "POST", "/light/dispatch/v2?cmd=change", true, {"password=secret12", "code=123456"});
        row("signUp 1 posts", "signUp", "1", "POST", "/light/dispatch/v2?cmd=signup_verify", true, {"newsletter=1", "password=secret12"});
        row("verification 1", "verification", "1", "GET", "/light/email/verifywithapp/v2", true, {"resend=true"});
        row("verification reset 1", "verification-reset", "1", "GET", "/light/email/verifywithappchange/v2", true, {});
        row("accesses 1", "accesses", "1", "GET", "/light/dispatch/v2?cmd=accesses", true, {});
        row("plans 1", "plans", "1", "GET", "/light/dispatch/v2?cmd=price", true, {"method=buy"});
        // The legacy form differs from the current one in two ways. The coupons are joined to
        // "A,B" instead of being sent as an array, and a link that was not given goes out as 0
        // instead of being left out.
        row("pay 1", "pay", "1", "GET", "/light/spy/pay/v2", true, {"pid=month-1", "currency=usd", "method=alipay", "link=0", "coupons=A,B", "!upgrading_from_oid"});
        row("payInApp 1", "payInApp", "1", "POST", "/api/app/pay", true, {"receipt=r1"});
        row("discount 1", "discount", "1", "GET", "/api/app/upgrade/discount", true, {});
        row("cancelUpgrade 1", "cancelUpgrade", "1", "GET", "/api/app/upgrade/cancel", true, {});
        row("coupon 1", "coupon", "1", "POST", "/api/v2/coupons/validate", true, {});
        row("pointsRedeem 1", "pointsRedeem", "1", "GET", "/light/dispatch/v2?cmd=exchange", true, {});
        row("pointsHistory 1", "pointsHistory", "1", "GET", "/api/app/user/points_history", true, {});
        row("checkIn 1", "checkIn", "1", "GET", "/light/dispatch/v2?cmd=checkin", true, {});
        row("planSwitch 1", "planSwitch", "1", "GET", "/api/app/user_plan/switch", true, {"oid=5001"});
        row("storeCredit 1", "storeCredit", "1", "GET", "/light/dispatch/v2?cmd=card", true, {});
        row("access 1", "access", "1", "GET", "/api/app/access", true, {"include_upgrade_access=true"});
        // The GET mode takes the current paths.
        row("user get", "user", "get", "GET", "/api/v3/user/get", true, {"token=tk"});
        row("plans get", "plans", "get", "GET", "/api/v3/plan/get", true, {"method=buy"});
    }

    void requestShape()
    {
        QFETCH(QString, name);
        QFETCH(QString, mode);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(bool, signedRequest);
        QFETCH(QStringList, params);
        useHttp(mode);
        // One answer serves all rows: it holds a status, a token, a user and a guest token. The
        // outcome of the call is ignored, since a request is recorded even when the client then
        // rejects the answer.
        reply(R"({"status":"ok","token":{"token":"x"},"user":{"uid":"1"},"guest":{"token":{"token":"g"}}})");
        call(name);
        QVERIFY(http.requestCount() >= 1);
        // Sign-up and password rows cause a sign-in afterwards, and feeds may be retried, so it is
        // the first request that the row describes.
        const RecordedRequest request = http.requests().first();
        QCOMPARE(QString::fromLatin1(request.method), method);
        const QString target = QString::fromUtf8(request.target);
        // With a query in the expected path, the target must equal it or go on with "&". For
        // example "cmd=price" accepts "cmd=price&method=buy" but would not accept a longer command
        // that merely begins with "price".
        if (path.contains(QLatin1Char('?')))
            QVERIFY2(target == path || target.startsWith(path + QLatin1Char('&')), qPrintable(target));
        else
            QCOMPARE(QString::fromUtf8(request.path()), path);
        // Nothing a request carries as a password ever sits in its URL.
        QVERIFY2(!target.contains(lit("secret12")), qPrintable(target));
        // The comparison works both ways: a row marked as unsigned fails if a valid signature
        // turns up.
        QCOMPARE(request.signatureValid(), signedRequest);
        const QMap<QString, QString> sent = paramsOf(request);
        // These parameters are required of every row, including the unsigned feeds and the guest
        // call.
        QCOMPARE(sent.value(lit("platform")), lit("macos"));
        for (const char *common : {"app", "version", "lang", "device", "channel"})
            QVERIFY2(sent.contains(lit(common)), common);
        // A text with "=" is split at its first one only, so a value may contain more of them:
        // section(0, 0) gives the key and section(1) all the rest. A key that was not sent reads
        // as an empty value and so fails against any expected text.
        for (const QString &expectation : params) {
            if (expectation.startsWith(QLatin1Char('!')))
                QVERIFY2(!sent.contains(expectation.mid(1)), qPrintable(expectation));
            else if (expectation.contains(QLatin1Char('=')))
                QCOMPARE(sent.value(expectation.section(QLatin1Char('='), 0, 0)), expectation.section(QLatin1Char('='), 1));
            else
                QVERIFY2(sent.contains(expectation), qPrintable(expectation));
        }
    }

    // Answers and what the endpoints make of them.
    void answers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");   // "key:<translation key>" compares with its text

        // Status and mode have defaults, so most rows give only the answer and the outcome. Mode
        // comes last, so a legacy row has to write out 200 as well.
        const auto row = [](const char *tag, const char *name, const char *answer, const char *expected,
                            int status = 200, const char *mode = "3") {
            QTest::newRow(tag) << lit(name) << lit(mode) << QByteArray(answer) << status << lit(expected);
        };
        row("account deletion ok", "deleteAccount", R"({"status":"ok"})", "ok:done");
        row("account deletion refused", "deleteAccount", R"({"status":"fail","reason":"in use"})", "message:in use");
        // An answer without a status is not taken as success. With no reason to show either, the
        // error has no message at all.
        row("account deletion without status", "deleteAccount", R"({"result":"done"})", "message:<none>");
        row("plan switch ok", "planSwitch", R"({"status":"ok","token":{"token":"nt"},"user":{"uid":"1"}})", "ok:nt");
        row("plan switch refused", "planSwitch", R"({"status":"fail","reason":"not found"})", "message:not found");
        row("device limit ok", "deviceLimit", R"({"status":"ok"})", "ok:[]");
        // The reason "invalid link" is not an error as long as the answer lists tokens: the list
        // becomes the result. With an empty list, as in the next row, the same reason turns into
        // the device limit message.
        row("device limit tokens", "deviceLimit", R"({"status":"fail","reason":"invalid link","tokens":[{"tid":"1"}]})", R"(ok:[{"tid":"1"}])");
        row("device limit no tokens", "deviceLimit", R"({"status":"fail","reason":"invalid link","tokens":[]})", "key:device_limit_reached");
        row("device limit credentials", "deviceLimit", R"({"status":"fail","reason":"invalid user or password"})", "key:login_credential_invalid");
        row("device limit other", "deviceLimit", R"({"status":"fail","reason":"odd"})", "message:odd");
        row("sign-in device limit", "signIn-email", R"({"status":"fail","reason":"invalid link"})", "key:device_limit_reached");
        row("sign-in not found", "signIn-email", R"({"status":"fail","reason":"not found email"})", "key:login_credential_invalid");
        // The reason "not flow" is let through for a real user. The token map is empty, so the
        // result keeps the token the call was made with, "tk". With uid "0" the next row expects
        // an invalid token instead.
        row("user not flow", "user", R"({"status":"fail","reason":"not flow","token":{},"user":{"uid":"5"}})", "ok:tk");
        row("user uid 0", "user", R"({"status":"fail","reason":"not flow","token":{},"user":{"uid":"0"}})", "message:invalid token");
        row("user other reason", "user", R"({"status":"fail","reason":"banned","token":{},"user":{"uid":"5"}})", "message:banned");
        row("user ok keeps token", "user", R"({"status":"ok","token":{"token":"srv"},"user":{"uid":"5"}})", "ok:srv");
        // Status "ok" is not enough for this call: without a token map the answer counts as a
        // server error. An empty map passed in the "not flow" row above.
        row("user without token map", "user", R"({"status":"ok","user":{"uid":"5"}})", "key:error_500");
        // One reason text leads to different keys depending on the call: phone_exist for a phone
        // sign-up, account_exist for a username and pass_new_same_msg for a password reset.
        row("sign-up phone exists", "signUp-phone", R"({"status":"fail","reason":"already exsited"})", "key:phone_exist");
        row("sign-up username exists", "signUp-username", R"({"status":"fail","reason":"already exsited"})", "key:account_exist");
        row("sign-up expired", "signUp", R"({"status":"fail","reason":"expired code"})", "key:verification_code_expired");
        row("sign-up source", "signUp", R"({"status":"fail","reason":"not found source"})", "key:referral_code_invalid");
        row("verification image", "verification", R"({"status":"ok","base64_verification_image":"aGk="})", "ok:aGk=");
        // A missing image is a valid outcome and gives an empty text, not an error.
        row("verification no image", "verification", R"({"status":"ok"})", "ok:");
        row("verification timeout", "verification", R"({"status":"fail","reason":"sms server timeout"})", "key:verification_server_timeout");
        row("verification not accepted", "verification", R"({"status":"fail","reason":"invalid username"})", "key:account_not_accepted");
        row("contact password", "contactCode", R"({"status":"fail","reason":"invalid password"})", "key:password_invalid");
        row("confirm code", "confirmContact", R"({"status":"fail","reason":"invalid code"})", "key:verification_code_invalid");
        row("reset exists", "resetPassword", R"({"status":"fail","reason":"already exsited"})", "key:pass_new_same_msg");
        row("suggestions", "suggestion", R"({"status":"ok","username_suggestions":["a","b"]})", R"(ok:["a","b"])");
        row("suggestions absent", "suggestion", R"({"status":"ok"})", "ok:[]");
        row("payV3 coupon", "payV3", R"({"status":"fail","reason":"invalid coupon"})", "key:invalid_coupon_code");
        row("payV3 busy", "payV3", R"({"status":"fail","reason":"system busy"})", "key:payment_gateway_busy");
        // Reasons this call does not know are replaced by the general error_500 text. Other calls,
        // such as the device limit check, pass an unknown reason on as it came.
        row("payV3 catch-all", "payV3", R"({"status":"fail","reason":"weird"})", "key:error_500");
        // On the legacy path the coupon reason is passed on untranslated, while payV3 above maps
        // it. The bill reason in the next row is mapped even here.
        row("pay legacy coupon unchanged", "pay", R"({"status":"fail","reason":"invalid coupon"})", "message:invalid coupon", 200, "1");
        row("pay legacy bill", "pay", R"({"status":"fail","reason":"invalid bill"})", "key:payment_gateway_error", 200, "1");
        row("coupon pid", "coupon", R"({"status":"fail","reason":"not found pid"})", "key:plan_not_found");
        row("coupon catch-all", "coupon", R"({"status":"fail","reason":"weird"})", "key:error_500");
        // A refusal with status 200 is handed back whole as the result, so the caller has to look
        // at "status" itself. Only an HTTP error makes this call throw, as the two rows below
        // show.
        row("in-app refusal passes", "payInApp", R"({"status":"fail","reason":"x"})", R"(ok:{"reason":"x","status":"fail"})");
        row("in-app busy error", "payInApp", R"({"message":"system busy"})", "apikey:payment_gateway_busy", 500);
        row("in-app other error", "payInApp", R"({"message":"gateway down"})", "api:gateway down", 500);
        row("accesses reason unchanged", "accesses", R"({"status":"fail","reason":"invalid token"})", "message:invalid token");
        row("points history passes", "pointsHistory", R"({"status":"fail"})", R"(ok:{"status":"fail"})");
        row("store credit not found", "storeCredit", R"({"status":"fail","reason":"not found"})", "key:redemption_code_invalid");
        row("store credit other", "storeCredit", R"({"status":"fail","reason":"used"})", "message:used");
        row("cancel upgrade", "cancelUpgrade", R"({"status":"ok"})", "ok:true");
        // The status of this answer is not looked at: the token is taken even from a refusal.
        row("delete token any status", "deleteToken", R"({"status":"fail","token":{"token":"t2"}})", "ok:t2");
        row("guest refused", "guest", R"({"status":"fail","reason":"no guest"})", "message:no guest");
        row("config refused", "config", R"({"status":"fail","reason":"closed"})", "message:closed");
        // Translations come as a bare map without a status, so a missing status must not count as
        // a refusal here. An explicit "fail" still does.
        row("translations pass", "translations", R"({"a":"b"})", R"(ok:{"a":"b"})");
        row("translations refused", "translations", R"({"status":"fail","reason":"invalid token"})",
            "message:invalid token");
        row("nodes list", "nodes", R"({"status":"ok","node_list":[{"n":1}]})", R"(ok:[{"n":1}])");
        // The legacy answer groups the nodes in a map of lists. The lists are joined into one, and
        // an entry that is not a list, "b" here, is skipped.
        row("nodes legacy map", "nodes", R"({"status":"ok","node":{"a":[{"n":1}],"b":"skip","c":[{"n":2},{"n":3}]}})",
            R"(ok:[{"n":1},{"n":2},{"n":3}])", 200, "1");
        // Joined in the order the server wrote the keys, not by name.
        row("nodes legacy map in sent order", "nodes",
            R"({"status":"ok","node":{"vip":[{"n":1}],"free":[{"n":2}],"b":"skip","a":[{"n":3}]}})",
            R"(ok:[{"n":1},{"n":2},{"n":3}])", 200, "1");
        // The map may also sit under "data", and the order must survive an escaped key. Sorting by
        // name would put "a" first and give 3, 1, 2 instead of 1, 2, 3.
        row("nodes legacy map under data", "nodes",
            R"({"data":{"status":"ok","node":{"z\u00e9":[{"n":1},{"n":2}],"a":[{"n":3}]}},"last_modified":{}})",
            R"(ok:[{"n":1},{"n":2},{"n":3}])", 200, "1");
        row("nodes refused", "nodes", R"({"status":"fail","reason":"none"})", "message:none");
        row("error answer", "plans", R"({"message":"down"})", "api:down", 503);
    }

    void answers()
    {
        QFETCH(QString, name);
        QFETCH(QString, mode);
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, expected);
        useHttp(mode);
        reply(answer, status);
        const QString outcome = call(name);
        // The prefix is cut off, 4 characters for "key:" and 7 for "apikey:", and the rest is
        // looked up in the rig's texts. The rows therefore do not depend on the wording of a
        // translation.
        if (expected.startsWith(lit("key:")))
            expected = lit("message:") + rig.texts.translate(expected.mid(4));
        else if (expected.startsWith(lit("apikey:")))
            expected = lit("api:") + rig.texts.translate(expected.mid(7));
        QCOMPARE(outcome, expected);
    }

    // Input checked before anything is sent.
    void localChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("device limit bad character") << "deviceLimit-badchar" << "invalid_character";
        QTest::newRow("device limit empty") << "deviceLimit-empty" << "email_or_phone_login_required_fields";
        QTest::newRow("sign-in empty") << "signIn-empty" << "email_or_phone_login_required_fields";
        QTest::newRow("password set short name") << "setPassword-short" << "account_invalid_length";
        // The code "12a456" has six characters like the accepted "123456" and is refused for its
        // letter.
        QTest::newRow("password set code") << "setPassword-code" << "verification_code_invalid";
        QTest::newRow("sign-up password length") << "signUp-passlen" << "pass_invalid_length";
        QTest::newRow("sign-up name of 33") << "signUp-name33" << "account_invalid_length";
        QTest::newRow("verification empty pass_set") << "verification-empty" << "email_or_phone_invalid";
        QTest::newRow("verification not an address") << "verification-notemail" << "email_invalid";
        QTest::newRow("contact same") << "contactCode-same" << "email_new_same_msg";
        // The call passes the new contact and its repetition, here "x", followed by the old one.
        // The row above passes the same address for all three and gets a different message.
        QTest::newRow("contact mismatch") << "contactCode-mismatch" << "email_mismatch";
        QTest::newRow("password same") << "resetPassword-same" << "pass_new_same_msg";
        QTest::newRow("store credit empty") << "storeCredit-empty" << "redemption_code_required";
    }

    void localChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(call(name), lit("message:") + rig.texts.translate(key));
        // The count proves that the check came before any request. It holds only because init()
        // empties the server's record.
        QCOMPARE(http.requestCount(), 0);
    }

    void signUpCutsSourceFields()
    {
        // A refusal ends the call after the sign-up itself, and the request that matters has been
        // recorded by then.
        reply(R"({"status":"fail","reason":"x"})");
        call(lit("signUp-phone"));
        const auto sent = paramsOf(http.requests().first());
        // The call passes 250 characters and 200 arrive. The false newsletter flag and the empty
        // invitation code are left out of the request altogether.
        QCOMPARE(sent.value(lit("signupChannel")), QString(200, QLatin1Char('c')));
        QCOMPARE(sent.value(lit("name")), lit("8613800001111"));
        QVERIFY(!sent.contains(lit("newsletter")));
        QVERIFY(!sent.contains(lit("invitation_code")));
    }

    void chainedSignIn()
    {
        // Only the sign-in answer has a token. The result "after" can therefore come only from the
        // second request, which the client makes by itself once the password is set.
        http.setHandler([](const RecordedRequest &request) {
            if (request.path().endsWith("/signin"))
                return HttpReply::json(R"({"status":"ok","token":{"token":"after"},"user":{"uid":"1"}})");
            return HttpReply::json(R"({"status":"ok"})");
        });
        QCOMPARE(call(lit("setPassword")), lit("ok:after"));
        QCOMPARE(http.requestCount(), 2);
        QCOMPARE(paramsOf(http.requests().at(1)).value(lit("name")), lit("demo@example.com"));
        QVERIFY(!paramsOf(http.requests().at(1)).contains(lit("tid")));
    }

    void phonePrependFromConfiguration()
    {
        rig.config.values.insert(lit("phone_prepend"), lit("1"));
        reply(R"({"status":"ok","token":{"token":"x"},"user":{}})");
        call(lit("signIn-national"));
        // The configured prefix takes the place of the default 86: "138 0000 1111" becomes
        // 13800001111 and, with "1" in front, 113800001111. Without the setting the same call
        // sends 8613800001111, as phoneOneForm() expects.
        QCOMPARE(paramsOf(http.lastRequest()).value(lit("name")), lit("113800001111"));
    }

    // A number registered in one flow signs in with the other: every flow sends one form.
    void phoneOneForm_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("sentName");
        QTest::newRow("sign-in +86") << "signIn" << "8613800001111";
        QTest::newRow("sign-in national") << "signIn-national" << "8613800001111";
        QTest::newRow("sign-in +1") << "signIn-us" << "14155550100";
        QTest::newRow("sign-up +1") << "signUp-us" << "14155550100";
        // The number has its country code but no plus sign, and it must go out unchanged. Putting
        // 86 in front, as for the national number above, would name a different phone.
        QTest::newRow("sign-up +1 without plus") << "signUp-us-bare" << "14155550100";
        QTest::newRow("password set +1") << "setPassword-us" << "14155550100";
        QTest::newRow("code for password set +1") << "verification-reset-us" << "14155550100";
        QTest::newRow("device limit +44") << "deviceLimit-uk" << "447700900123";
    }

    void phoneOneForm()
    {
        QFETCH(QString, call);
        QFETCH(QString, sentName);
        reply(R"({"status":"ok","token":{"token":"x"},"user":{"uid":"1"}})");
        // The fetched variable named call hides the method, so the method has to be reached
        // through this.
        this->call(call);
        QVERIFY(http.requestCount() >= 1);
        QCOMPARE(paramsOf(http.requests().first()).value(lit("name")), sentName);
    }

    // The account exists once the sign-up is accepted: a failing sign-in after it says so.
    void signUpThenFailedSignIn()
    {
        http.setHandler([](const RecordedRequest &request) {
            if (request.path().endsWith("/signin"))
                return HttpReply::json(R"({"status":"fail","reason":"invalid link"})");
            return HttpReply::json(R"({"status":"ok"})");
        });
        // The sign-in is refused with "invalid link", which gets the same device limit text as a
        // direct sign-in would. The "created:" prefix shows that the client still reported the
        // account as made.
        QCOMPARE(call(lit("signUp")), lit("created:") + rig.texts.translate(lit("device_limit_reached")));
        QCOMPARE(http.requestCount(), 2);
    }

    void feeds()
    {
        // The three bodies are a one-line array, an array spread over several lines and an empty
        // array. The first gives both items, and the other two give an empty list without an
        // error.
        http.setHandler([](const RecordedRequest &) {
            return HttpReply::json("[{\"id\":1},{\"id\":2}]");
        });
        QCOMPARE(call(lit("ads")), lit(R"(ok:[{"id":1},{"id":2}])"));
        http.setHandler([](const RecordedRequest &) { return HttpReply::json("[\n{\"id\":1}\n]"); });
        QCOMPARE(call(lit("ads")), lit("ok:[]"));
        http.setHandler([](const RecordedRequest &) { return HttpReply::json("[]"); });
        QCOMPARE(call(lit("ads")), lit("ok:[]"));
    }

    void feedRetriesWithoutHyphen()
    {
        // Every request is answered with 404, so the number of attempts can be counted. For
        // "zh_hans" there is a second one that uses the language exactly as given, and the error
        // of the failed call reaches the caller.
        reply(R"({"message":"gone"})", 404);
        QCOMPARE(call(lit("tour")), lit("api:gone"));
        QCOMPARE(http.requestCount(), 2);
        QCOMPARE(QString::fromUtf8(http.requests().at(1).path()), lit("/proxy/web-content/zh_hans/api/tour/feed"));
        QCOMPARE(paramsOf(http.requests().at(1)).value(lit("content_language")), lit("zh_hans"));
        // The count has to start again for the second language, while the 404 answer stays in
        // place. "en" has no other spelling to try, so one request is expected.
        http.clear();
        QCOMPARE(call(lit("tour-en")), lit("api:gone"));
        QCOMPARE(http.requestCount(), 1);
    }

    void socketMode()
    {
        rig.hosts.setChosenHost(socket.hostUrl(), true);
        rig.hosts.setCandidateHosts({socket.hostUrl()});
        rig.hosts.setApiMode(QString::fromLatin1(socketApiMode));
        // The handler answers by path: web contents get a "content" list and everything else gets
        // "prices". This lets the feed and the plans run against the same handler.
        socket.setHandler([](const SocketMessage &message) {
            if (message.path() == QLatin1String("/api/v3/web-contents"))
                return SocketAnswer::json(QJsonObject{{lit("status"), lit("ok")},
                                                      {lit("content"), QJsonArray{QJsonObject{{lit("id"), 7}}}}});
            return SocketAnswer::json(QJsonObject{{lit("status"), lit("ok")}, {lit("prices"), QJsonArray()}});
        });
        // Over the socket a feed goes to a common path with its kind in "content_type", and its
        // items are taken from "content". Unlike the HTTP feed, this message must be signed.
        QCOMPARE(call(lit("faq")), lit(R"(ok:[{"id":7}])"));
        QCOMPARE(socket.lastMessage().path(), lit("/api/v3/web-contents"));
        QVERIFY(socket.lastMessage().signatureValid());
        QCOMPARE(socket.lastMessage().data().value(lit("content_type")).toString(), lit("faq"));
        QCOMPARE(call(lit("plans")), lit(R"(ok:{"prices":[],"status":"ok"})"));
        QCOMPARE(socket.lastMessage().path(), lit("/api/v3/plan/get"));
        QCOMPARE(socket.lastMessage().data().value(lit("method")).toString(), lit("buy"));
        // The outcome is ignored because the handler's answer is not made for a payment; only the
        // path matters.
        call(lit("pay"));
        QCOMPARE(socket.lastMessage().path(), lit("/api/v3/pay"));
        QCOMPARE(http.requestCount(), 0);
    }

    void configurationsToGivenSocketHost()
    {
        socket.setHandler([](const SocketMessage &) {
            return SocketAnswer::json(QJsonObject{{lit("status"), lit("ok")}, {lit("config"), QJsonObject()}});
        });
        // init() does not clear the socket server, so messages of earlier tests may still be
        // recorded and only the difference can be checked.
        const int before = int(socket.messages().size());
        // The lambda captures nothing and takes the client and the host as parameters, which are
        // kept in the coroutine frame across the co_await. The rig still points at the HTTP
        // server, so the host argument alone moves this call to the socket.
        const QString outcome = QCoro::waitFor(
            [](ApiClient *c, QString host) -> QCoro::Task<QString> {
                const QJsonObject r = co_await c->fetchConfigurations(host);
                co_return compact(r);
            }(&client, socket.hostUrl()));
        QCOMPARE(outcome, lit(R"({"config":{},"status":"ok"})"));
        QCOMPARE(int(socket.messages().size()), before + 1);
        QCOMPARE(socket.lastMessage().path(), lit("/api/v3/configurations"));
        QCOMPARE(http.requestCount(), 0);
    }

    void storedFallbacks()
    {
        reply(R"({"message":"down"})", 502);
        // While no host is chosen, a failed request is answered from secure storage. The steps
        // below depend on this setting until it is turned back on.
        rig.hosts.setHostChosen(false);
        // A value left from an earlier run would hide the empty case: with nothing stored, the
        // result is an empty object and not an error.
        QVERIFY(QCoro::waitFor(rig.secure.remove(lit("remoteRegions"))));
        QCOMPARE(call(lit("regions")), lit("ok:{}"));
        // Regions are stored by language, and the call asks for "en", so only the inner object
        // comes back.
        QVERIFY(QCoro::waitFor(rig.secure.write(lit("remoteRegions"), lit(R"({"en":{"US":"United States"}})"))));
        QCOMPARE(call(lit("regions")), lit(R"(ok:{"US":"United States"})"));
        QVERIFY(QCoro::waitFor(rig.secure.write(lit("regionData"), lit(R"({"US":{"w":1}})"))));
        QCOMPARE(call(lit("extras")), lit(R"(ok:{"US":{"w":1}})"));
        QVERIFY(QCoro::waitFor(rig.secure.write(lit("nodes"), lit(R"([{"n":1}])"))));
        QCOMPARE(call(lit("nodes")), lit(R"(ok:[{"n":1}])"));
        QVERIFY(QCoro::waitFor(rig.secure.write(lit("serverConfig"), lit(R"({"config":{"k":"v"}})"))));
        QCOMPARE(call(lit("config")), lit(R"(ok:{"config":{"k":"v"}})"));
        // The version is set to "1" so that the change can be seen: the failed call raises its
        // error and also leaves the version at "3".
        rig.hosts.setApiVersion(lit("1"));
        QCOMPARE(call(lit("config-nofallback")), lit("api:down"));
        QCOMPARE(rig.hosts.apiVersion(), lit("3"));

        // The stored values are all still there, but with a chosen host the errors come through.
        // Only the call that asks for the fallback explicitly still gets the stored configuration.
        rig.hosts.setHostChosen(true);
        QCOMPARE(call(lit("regions")), lit("api:down"));
        QCOMPARE(call(lit("extras")), lit("api:down"));
        QCOMPARE(call(lit("nodes")), lit("api:down"));
        QCOMPARE(call(lit("config")), lit("api:down"));
        QCOMPARE(call(lit("config-fallback")), lit(R"(ok:{"config":{"k":"v"}})"));
        // A refusal is never replaced by a stored value.
        rig.hosts.setHostChosen(false);
        reply(R"({"status":"fail","reason":"closed"})");
        QCOMPARE(call(lit("nodes")), lit("message:closed"));
        // init() does not call setHostChosen(), so the test ends by setting it to true itself.
        rig.hosts.setHostChosen(true);
    }

    void registrationTypes_data()
    {
        QTest::addColumn<QString>("saved");   // "<none>": nothing saved
        QTest::addColumn<QString>("type");    // "": no type sent
        const QString version = appVersion();
        // The build number is needed as a number to make rows just below and above the running
        // build, so it has to be a plain integer.
        const qint64 build = buildNumber().toLongLong();
        QTest::newRow("nothing saved") << "<none>" << "new";
        QTest::newRow("current pair") << version + "+" + buildNumber() << "";
        QTest::newRow("older build") << version + "+" + QString::number(build - 1) << "update";
        // The saved build is higher than the running one, yet the outcome is "update": an older
        // version counts whatever its build number is.
        QTest::newRow("older version") << "0.0.1+" + QString::number(build + 5) << "update";
        // A saved text without a build part is not taken as older when the version matches, so no
        // type is sent.
        QTest::newRow("no build part") << version << "";
    }

    void registrationTypes()
    {
        QFETCH(QString, saved);
        QFETCH(QString, type);
        if (saved == QLatin1String("<none>"))
            QCoro::waitFor(prefs->removePref(lit("version")));
        else
            QCoro::waitFor(prefs->setPrefString(lit("version"), saved));
        call(lit("register"));
        const auto sent = paramsOf(http.lastRequest());
        // A missing key reads as a null string, which equals the empty text in the table, so one
        // comparison covers rows with and without a type.
        QCOMPARE(sent.value(lit("type")), type);
        QCOMPARE(sent.value(lit("uuid")).size(), 32);
        // After a successful registration the running version and build are saved together,
        // including in the row that began without a build part.
        QCOMPARE(prefs->getPrefString(lit("version")).value_or(QString()), appVersion() + "+" + buildNumber());
    }

    void registrationFailureKeepsVersion()
    {
        QCoro::waitFor(prefs->setPrefString(lit("version"), lit("0.0.1+1")));
        reply(R"({"message":"down"})", 503);
        // The failure is not passed to the caller: the call ends normally even though the server
        // answered 503.
        QCOMPARE(call(lit("register")), lit("ok:done"));
        // The old pair must stay, because a later registration compares against it. If it were
        // overwritten now, the next attempt would no longer be sent as an update.
        QCOMPARE(prefs->getPrefString(lit("version")).value_or(QString()), lit("0.0.1+1"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// at the end, after the full class definition.
VX_TEST_MAIN(EndpointsTest)
#include "tst_endpoints.moc"
