#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QPair>
#include <QRegularExpressionMatch>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "api/ordered_json.h"
#include "api/user.h"
#include "core/time_text.h"
#include "api/api_environment.h"
#include "core/translation.h"

namespace vx {

class AnalyticsService;
class ConfigValues;
class CountryChoice;
class DeviceIdentity;
class HostState;
class PreferenceStore;
class SecureValues;
class TelemetryRecorder;
class TimerSource;
class TunnelStatus;

using QueryParams = QList<QPair<QString, QString>>;
// Answers "PROXY host:port" or "DIRECT" for a URL.
using ProxySelector = std::function<QString(const QUrl &)>;
// Makes a network access manager of a client. The client makes one per thread its requests run on
// and per proxy they go through, and sends all those requests through it, so that they reuse their
// connections; a manager lives as long as the client or its last request.
using NetworkAccessFactory = std::function<std::unique_ptr<QNetworkAccessManager>()>;
// A plain manager: no cache (the client keeps no cookies either).
std::unique_ptr<QNetworkAccessManager> plainNetworkAccess();

// The build setting of the bound on a request whose caller gives none.
inline constexpr const char *kSettingRequestTimeout = "api_request_timeout_ms";
inline constexpr std::chrono::milliseconds kDefaultRequestTimeout{30000};
// Configuration key: the launch parameters ("|"-separated) every request carries.
inline constexpr auto kConfigClipboardDataNames = "req_append_clipboard_data";
std::chrono::milliseconds defaultRequestTimeout();

struct DispatchOptions
{
    // In the order the request lists them; a GET query and a socket message keep it.
    std::optional<OrderedJson> params;
    QString lang;                        // empty: the language of the client's texts
    QString kind;                        // "post", "get", "1", the socket mode or a version
    bool commonParams = true;
    bool useGivenHost = false;
    QString host;
    bool sign = true;
    std::optional<std::chrono::milliseconds> timeout;   // none: defaultRequestTimeout()
    // An HTTP(S) request also sets up one more connection to its host (TLS included), ready for
    // the requests that follow it: a host's ping, while it is out.
    bool spareConnection = false;
};

struct GetQueryOptions
{
    bool quiet = false;
    QString lang;
    QString host;
    int retries = 3;
    ProxySelector proxySelector;
    std::optional<std::chrono::milliseconds> timeout;   // none: defaultRequestTimeout()
    // A probe of a host or of the way out: its connections are kept apart from the requests',
    // so a probe never rides on a connection the requests warmed up.
    bool probe = false;
    bool spareConnection = false;   // as DispatchOptions::spareConnection
};

// An answer map with the answer's text as it arrived (the HTTP body or the plain socket
// reply; empty when none could be read), for readers that need what a map loses.
struct ApiReply
{
    QVariantMap answer;
    QString bodyText;
};

// The single client of the backend. Every call ends in a map holding "data" or "error";
// transport failures and bad statuses never raise.
class ApiClient : public QObject
{
    Q_OBJECT

public:
    // The host state, the texts, the analytics service and the telemetry are shared with the root.
    // Transport failures are reported to analytics and are telemetry records. The preferences name
    // the preferred host, whose answers count as the chosen host's. HTTPS requests trust
    // extraCaCertificates besides the system's; checks stay on. The clock stamps the signed
    // requests and the fetch times; the timers time the requests' bounds and retries.
    ApiClient(const DeviceIdentity &device, TunnelStatus &tunnel, CountryChoice &countries,
              const PreferenceStore &preferences, std::shared_ptr<AnalyticsService> analytics,
              std::shared_ptr<HostState> hosts, std::shared_ptr<const ConfigValues> config,
              std::shared_ptr<const Translator> texts, QList<QSslCertificate> extraCaCertificates, ClockSource clock,
              std::shared_ptr<TimerSource> timers, SecureValues &secure, std::shared_ptr<TelemetryRecorder> telemetry,
              NetworkAccessFactory networkAccess = &plainNetworkAccess, QObject *parent = nullptr);

    // Ends the transports of its own managers: none delivers anything once the client is gone.
    ~ApiClient() override;

    // Ends every request on its way and any asked later: none of them resumes its caller again.
    // For the root that made the client, as it ends with the services that await it. The
    // managers of this thread end here, with their replies, before the root does.
    void stopRequests();

    // The host the requests go to, and what is known of the others.
    HostState &hosts() const { return m_hosts; }
    // The texts of the failures its calls raise.
    const Translator &texts() const { return m_texts; }
    // The language requests are made in: the texts' ("en" while they have none).
    QString language() const { return requestLanguage(m_texts); }
    // The clock the requests and fetch times are stamped with; the services that fetch
    // through this client read theirs from it.
    const ClockSource &clock() const { return m_clock; }
    QDateTime now() const { return m_clock(); }
    // What the requests' bounds are timed on; the services that time their probes read it here.
    TimerSource &timers() const { return *m_timers; }

    QCoro::Task<QVariantMap> dispatchApiRequest(QString path, DispatchOptions options = {});
    // The same, with the answer's text.
    QCoro::Task<ApiReply> dispatchApiRequestWithText(QString path, DispatchOptions options = {});

    QCoro::Task<QVariantMap> getQuery(QString path, bool commonParams, bool sign, bool useGivenHost,
                                      GetQueryOptions options = {});

    // Endpoint methods. Each picks its path, builds its body, dispatches and reads the
    // answer: an "error" answer raises ApiException (after a stored fallback where one
    // applies), a refusal or input rejected before sending raises MessageError.
    // Payload maps are handed on as they came.

    // Service endpoints.
    QCoro::Task<QJsonObject> fetchConfigurations(QString host = {}, std::optional<bool> fallBackToCache = {},
                                                 QString state = {});
    QCoro::Task<QVariantMap> fetchTranslations(QString language);
    QCoro::Task<QList<QJsonObject>> fetchTourFeed(QString language, bool hyphenate = true);
    QCoro::Task<QList<QJsonObject>> fetchAdsFeed(QString language, bool hyphenate = true);
    QCoro::Task<QList<QJsonObject>> fetchFaqFeed(QString language, bool hyphenate = true);
    QCoro::Task<QList<QJsonObject>> fetchTopSitesFeed(QString language, bool hyphenate = true);
    // Region code -> region name.
    QCoro::Task<QJsonObject> fetchNodeRegions(QString language);
    // Region code -> map of region attributes.
    QCoro::Task<QJsonObject> fetchRegionExtras();
    QCoro::Task<QJsonArray> fetchNodes(QString token, QString userType);
    // Never fails. The app version last registered is kept in the preferences.
    QCoro::Task<> registerDevice(PreferenceStore &preferences);

    // Guest sign-in and device token removal.
    QCoro::Task<User> fetchGuestUser();
    QCoro::Task<User> deleteToken(QString token, QString tid);

    // Account endpoints.
    QCoro::Task<User> fetchUser(QString token, bool devices = false, bool used = false,
                                std::optional<QString> node = {});
    QCoro::Task<> requestAccountDeletion(QString token, QString uid);
    // Empty at success; the signed-in devices when the account is at its device limit.
    QCoro::Task<QJsonArray> requestDeviceLimitCheck(QString name, QString password);
    QCoro::Task<User> requestSignIn(QString name, QString password, std::optional<QString> tid = {});
    QCoro::Task<User> setPasswordWithCode(QString name, QString code, QString password);
    QCoro::Task<User> requestSignUp(QString name, QString password, QString code, QString invitationCode,
                                    QString type, bool newsletter, std::optional<QString> signupChannel = {});
    // The base64 verification image, or "".
    QCoro::Task<QString> requestVerificationCode(bool isPhone, QString type, bool resend, QString purpose,
                                                 QString name);
    QCoro::Task<QJsonArray> fetchUsernameSuggestion();
    QCoro::Task<> requestContactCode(QString newContact, QString repeatedContact, QString currentContact,
                                     QString type, QString password, QString token);
    QCoro::Task<> confirmContact(QString code, QString newContact, QString currentContact, QString type,
                                 QString password, QString token);
    QCoro::Task<> resetPassword(QString currentPassword, QString newPassword, QString token);

    // Store endpoints.
    QCoro::Task<QJsonObject> fetchUserAccesses(QString token);
    // planKind: "" (all), "buy" or "point".
    QCoro::Task<QJsonObject> fetchPlans(QString planKind, QString token);
    QCoro::Task<QJsonObject> createPayment(QString token, QString method, QJsonObject order);
    QCoro::Task<QJsonObject> createPaymentV3(QString token, QString method, QJsonObject order);
    QCoro::Task<QJsonObject> payInApp(QString token, QString method, QJsonObject receipt);
    QCoro::Task<QJsonObject> requestUpgradeDiscount(QString upgradingFromOid, qint64 link,
                                                    std::optional<QString> pid, QString token);
    QCoro::Task<bool> cancelUpgrade(QString upgradingFromOid, QString token);
    QCoro::Task<QJsonObject> requestCouponValidation(QString token, QJsonObject coupon);
    QCoro::Task<QJsonObject> requestPointsRedeem(QString pid, QString token);
    QCoro::Task<QJsonObject> fetchPointsHistory(QString token);
    QCoro::Task<QJsonObject> requestCheckIn(QString token);
    QCoro::Task<User> requestPlanSwitch(QString token, QString oid);
    QCoro::Task<QJsonObject> requestStoreCreditRedeem(QString token, QString cardNumber);
    QCoro::Task<QJsonObject> fetchAccess(QString oid, bool includeUpgrade, QString token);

Q_SIGNALS:
    // An answer's stamps show a newer configuration than the one fetched.
    void configurationOutdated();

private:
    QCoro::Task<ApiReply> postJsonReply(QString path, bool commonParams, bool sign, bool useGivenHost, QString host,
                                        std::optional<OrderedJson> params, QString lang,
                                        std::optional<std::chrono::milliseconds> timeout, bool spareConnection);
    QCoro::Task<ApiReply> getQueryReply(QString path, bool commonParams, bool sign, bool useGivenHost,
                                        GetQueryOptions options);
    QCoro::Task<ApiReply> socketReply(QString path, bool commonParams, bool sign, bool useGivenHost, QString host,
                                      std::optional<OrderedJson> params, QString lang,
                                      std::optional<std::chrono::milliseconds> timeout);
    QCoro::Task<QList<QJsonObject>> fetchFeed(QString contentType, QString language, bool hyphenate);
    // The path for the current API mode.
    QString pathFor(const QString &currentPath, const QString &legacyPath = {}, const QString &socketPath = {}) const;
    // The preferred host saved through the diagnostics panel, or "".
    QString preferredHost() const;
    // The manager of the requests, or of the probes, on this thread through the proxy (none: the
    // application's).
    // The client owns it; a request holds it guarded, as the manager may end before the request.
    QPointer<QNetworkAccessManager> networkFor(const std::optional<QNetworkProxy> &proxy, bool probes);
    // Ends every manager: at once on this thread (its replies aborted first), else on its own.
    void endNetworks();

    const DeviceIdentity &m_device;
    TunnelStatus &m_tunnel;
    CountryChoice &m_countries;
    const PreferenceStore &m_preferences;
    std::shared_ptr<AnalyticsService> m_analytics;
    std::shared_ptr<HostState> m_sharedHosts;
    HostState &m_hosts;
    // Shared like the host state.
    std::shared_ptr<const ConfigValues> m_config;
    std::shared_ptr<const Translator> m_sharedTexts;
    const Translator &m_texts;
    // The system's authorities and the extra ones; none without extra ones.
    QList<QSslCertificate> m_trustedCas;
    // Requests are awaited by member coroutines that go on after the answer: one that comes
    // after the client is gone or stopped must not resume them.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    ClockSource m_clock;
    // Shared with the root, like the host state: a request on its way may outlast it.
    std::shared_ptr<TimerSource> m_timers;
    // The answers kept for when no host answers.
    SecureValues &m_secure;
    std::shared_ptr<TelemetryRecorder> m_telemetry;
    NetworkAccessFactory m_networkAccess;
    struct NetworkSlot
    {
        QThread *thread = nullptr;
        std::optional<QNetworkProxy> proxy;
        bool probes = false;
        QNetworkAccessManager *manager = nullptr;  // owned
    };
    std::mutex m_networkLock;
    std::vector<NetworkSlot> m_networks;
};

// The path for the mode; empty paths count as absent.
QString pickByHostKind(const QString &currentPath, const QString &legacyPath, const QString &socketPath,
                       const QString &mode);

// "app", "version", "lang", "platform", "device", "channel" in this order.
QueryParams commonParameters(const QString &deviceId, const QString &lang);
// Names from configuration "req_append_clipboard_data" ("|"-separated) that have a launch value.
QueryParams clipboardDataParams(const ConfigValues &config);

QString querySeparator(const QString &url);
// key=value pairs joined with "&", in the given order; keys and values percent-encoded
// (encodeQueryComponent), so any text travels intact.
QString joinQueryParams(const QueryParams &params);
QString joinQueryParams(const OrderedJson &params);
QString appendQueryParams(const QueryParams &params, const QString &separator);
// Every byte of the UTF-8 text but letters, digits and "-._~" as "%XX".
QString encodeQueryComponent(const QString &text);
// The text form of a parameter value in a query.
QString queryValueText(const QJsonValue &value);

ProxySelector localProxySelector();

// Appends the elements of a list value to result; other values are ignored.
void collectListResult(QJsonArray &result, const QString &key, const QJsonValue &value);
// Replacement for a "\\uXXXX" match (group 1: the hex digits): the character, or "".
QString decodeUnicodeEscapes(const QRegularExpressionMatch &match);

// The whole-URL percent-encoding of a path with query. "%XX" escapes already in the text are
// kept as they are, so encoded query values are not encoded twice.
QString encodeUrlPath(const QString &pathPart);

} // namespace vx
