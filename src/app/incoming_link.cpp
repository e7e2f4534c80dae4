/*
 * Turns a link that opens the client into a location and a list of pushed words, then acts on
 * them. readIncomingLink does the reading without touching the router: it may swap the link for
 * its fallback, cleans the path and collects the pushes from the query. handleIncomingLink takes
 * that result, navigates first and then dispatches the words one after another. The pause and the
 * dispatcher come from one shared seams object, which resetIncomingLinkSeams puts back to its
 * defaults, with a real sleep and no dispatcher set here.
 */
#include "app/incoming_link.h"

#include "app/app_router.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/remote_config.h"

#include <QRegularExpression>
#include <QUrlQuery>


namespace vx {

namespace {

using namespace std::chrono_literals;

inline constexpr auto kPushPath = "/push";
inline constexpr auto kPushKey = "push";
inline constexpr auto kFallbackKey = "fallback";
inline constexpr auto kMinVersionKey = "min_version";
inline constexpr auto kMaxVersionKey = "max_version";
inline constexpr auto kInitializedExtra = "initialized";

// Contact words and the configuration keys of their links.
const QList<QPair<QString, QString>> &contactLinkKeys()
{
    static const QList<QPair<QString, QString>> keys{
        {QStringLiteral("liveChat"), QStringLiteral("live_chat_link")},
        {QStringLiteral("telegram"), QStringLiteral("contact_telegram")},
        {QStringLiteral("telegramGroup"), QStringLiteral("contact_telegram_group")},
        {QStringLiteral("website"), QStringLiteral("contact_website")},
        {QStringLiteral("featureRequest"), QStringLiteral("feature_request_link")},
        {QStringLiteral("bugReport"), QStringLiteral("bug_report_link")},
    };
    return keys;
}

IncomingLinkSeams defaultSeams()
{
    IncomingLinkSeams seams;
    seams.sleep = &vx::sleepFor;
    return seams;
}

QString queryValue(const QUrlQuery &query, const char *key)
{
    return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

QString pathOnly(const QString &location)
{
    // Cuts at whichever of the two marks comes first, so "/nodes?x=1#top" and "/nodes#top" both
    // compare as "/nodes".
    const qsizetype end = location.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return end < 0 ? location : location.left(end);
}

} // namespace

IncomingLinkSeams &incomingLinkSeams()
{
    static IncomingLinkSeams seams = defaultSeams();
    return seams;
}

void resetIncomingLinkSeams()
{
    incomingLinkSeams() = defaultSeams();
}

LinkTarget readIncomingLink(const QUrl &incoming, bool startup)
{
    QUrl link = incoming;
    {
        const QUrlQuery query(link);
        const QString fallbackText = query.hasQueryItem(QString::fromLatin1(kFallbackKey))
                                         ? queryValue(query, kFallbackKey)
                                         : QStringLiteral("/");
        const QUrl fallback(fallbackText, QUrl::StrictMode);
        // An empty or malformed fallback is not a valid URL, and then the link is kept whatever
        // its version range says. A fallback that is taken replaces the whole link, so the path,
        // query and pushes below are the fallback's, and its own version limits are not checked.
        if (fallback.isValid()
            && isVersionOutOfRange(queryValue(query, kMaxVersionKey), queryValue(query, kMinVersionKey)))
            link = fallback;
    }

    QStringList segments = link.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    static const QStringList dropped{QStringLiteral("open"), QStringLiteral("launch"), QStringLiteral("launchapp")};
    // Only the first segment is dropped, and empty ones are already gone: "/open/account//login"
    // becomes "/account/login", while "/launch/open/x" becomes "/open/x".
    if (!segments.isEmpty() && dropped.contains(segments.first()))
        segments.removeFirst();
    QString path = QStringLiteral("/") + segments.join(QLatin1Char('/'));

    LinkTarget target;
    // In a running client "/push" leaves the location empty, so the current page stays and only
    // the words are dispatched. At start-up some page has to be shown, hence home instead.
    if (path != QLatin1String(kPushPath) || startup) {
        if (path == QLatin1String(kPushPath)
            || (startup && path == AppRouter::locationOfRoute(QString::fromLatin1(route::kInit))))
            path = QStringLiteral("/");
        target.location = path;
        if (link.hasQuery())
            target.location += QLatin1Char('?') + link.query(QUrl::FullyEncoded);
        if (link.hasFragment())
            target.location += QLatin1Char('#') + link.fragment(QUrl::FullyEncoded);
    }

    const QUrlQuery query(link);
    const QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    for (const QString &pushed : query.allQueryItemValues(QString::fromLatin1(kPushKey), QUrl::FullyDecoded)) {
        if (pushed.isEmpty())
            continue;
        LinkTarget::Push push;
        push.word = pushed;
        // With "push=promo&promo-id=7" the prefix is "promo-", so the word "promo" gets the
        // parameter "id" with value 7. Of two items giving the same name, the later one wins.
        const QString prefix = pushed + QLatin1Char('-');
        for (const auto &[key, value] : items) {
            const qsizetype at = key.indexOf(prefix);
            if (at >= 0)
                push.params.insert(QString(key).remove(at, prefix.size()), value);
        }
        for (const auto &[word, configKey] : contactLinkKeys()) {
            if (pushed != word)
                continue;
            const QString configured = configValue(configKey);
            // Without a configured value the contact word itself is passed on, with configuredLink
            // still false.
            if (!configured.isEmpty()) {
                push.word = configured;
                push.configuredLink = true;
            }
        }
        target.pushes.append(push);
    }
    return target;
}

QCoro::Task<> handleIncomingLink(QUrl link, bool startup)
{
    const LinkTarget target = readIncomingLink(link, startup);
    AppRouter *router = AppRouter::instance();
    const QVariant extra = startup ? QVariant(QVariantMap{{QString::fromLatin1(kInitializedExtra), true}}) : QVariant();

    if (!target.location.isEmpty()) {
        // Queries and fragments are left out of the comparison, so a link to the shown page with
        // other arguments also takes the detour through home.
        if (pathOnly(router->currentLocation()) == pathOnly(target.location) && router->canPop()) {
            // The page is shown already: home first, so the page is built again with the link's arguments.
            router->go(AppRouter::locationOfRoute(QString::fromLatin1(route::kHome)), extra);
            // A copy of the function stays in the coroutine's frame, so a reset of the seams
            // during the pause cannot destroy it while it runs.
            const auto sleep = incomingLinkSeams().sleep;
            co_await sleep(50ms);
            router->go(target.location, extra);
        } else {
            router->go(target.location, extra);
        }
    }

    for (const LinkTarget::Push &push : target.pushes) {
        const auto dispatch = incomingLinkSeams().dispatchAction;
        if (!dispatch) {
            logDebug(QStringLiteral("No action dispatcher for a link's pushed word"));
            continue;
        }
        // Waiting here keeps the words in the link's order: the next one starts only when this
        // action has completed.
        co_await dispatch(push.word, push.params, push.configuredLink);
    }
}

} // namespace vx
