/*
 * Turns launch arguments and handed-over messages into a path-only URL, reads that URL into a
 * location and a list of pushed words, and carries both out. Reading is kept apart from acting:
 * readIncomingLink only computes a LinkTarget from the link and the configuration, and the handler
 * then passes its location to the router and its words to the dispatcher. Navigation comes first,
 * so pushed words act on top of the page the link leads to. Links that arrive while the client
 * runs wait for the start-up before they are read.
 */
#include "desktop/incoming_link.h"

#include "ui/action_dispatcher.h"
#include "ui/app_router.h"
#include "ui/route_table.h"
#include "core/app_statics.h"
#include "core/async.h"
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

QString queryValue(const QUrlQuery &query, const char *key)
{
    // Full decoding gives the plain text of the value; when a key is repeated, the first value
    // counts.
    return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

QString pathOnly(const QString &location)
{
    // Cuts at whichever of "?" and "#" comes first, so "/store?type=vip#top" gives "/store".
    const qsizetype end = location.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return end < 0 ? location : location.left(end);
}

} // namespace

std::optional<QUrl> launchLinkFromArguments(const QStringList &arguments)
{
    // Argument 0 is the program itself, so the search starts at 1.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().compare(QLatin1String(kLinkScheme), Qt::CaseInsensitive) != 0)
            continue;
        // The desktop writes the first segment as the host of the link.
        QString path = url.path(QUrl::FullyEncoded);
        if (!url.host().isEmpty())
            path = QLatin1Char('/') + url.host(QUrl::FullyEncoded) + path;
        if (!path.startsWith(QLatin1Char('/')))
            path.prepend(QLatin1Char('/'));
        QString text = path;
        if (url.hasQuery())
            text += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
        if (url.hasFragment())
            text += QLatin1Char('#') + url.fragment(QUrl::FullyEncoded);
        // The first link of the scheme decides the result: if inAppLinkOf refuses it, neither
        // later arguments nor "--push" are tried.
        return inAppLinkOf(text);
    }
    const qsizetype push = arguments.indexOf(QStringLiteral("--push"));
    // The word has to follow the flag as its own argument; a "--push" at the very end gives no
    // link.
    if (push > 0 && push + 1 < arguments.size()) {
        QUrlQuery query;
        query.addQueryItem(QString::fromLatin1(kPushKey), arguments.at(push + 1));
        QUrl url;
        url.setPath(QString::fromLatin1(kPushPath));
        url.setQuery(query);
        return url;
    }
    return std::nullopt;
}

std::optional<QUrl> inAppLinkOf(const QString &message)
{
    // A leading "//" would make the next segment a host: "//store/x" names the host "store", not a
    // page.
    if (!message.startsWith(QLatin1Char('/')) || message.startsWith(QLatin1String("//")))
        return std::nullopt;
    const QUrl url(message, QUrl::StrictMode);
    if (!url.isValid() || !url.scheme().isEmpty() || !url.host().isEmpty())
        return std::nullopt;
    return url;
}

LinkTarget readIncomingLink(const QUrl &incoming, bool startup, const ConfigValues &config)
{
    QUrl link = incoming;
    {
        const QUrlQuery query(link);
        const QString fallbackText = query.hasQueryItem(QString::fromLatin1(kFallbackKey))
                                         ? queryValue(query, kFallbackKey)
                                         : routeLocation(kRootRoute);
        const QUrl fallback(fallbackText, QUrl::StrictMode);
        // The fallback replaces the whole link, so its own path, query and pushed words count from
        // here on, and it is not checked against a version range again. An empty or malformed
        // fallback is invalid and leaves the link as it came.
        if (fallback.isValid()
            && isVersionOutOfRange(queryValue(query, kMaxVersionKey), queryValue(query, kMinVersionKey)))
            link = fallback;
    }

    // The path is split while still encoded, so a "%2F" inside a segment does not become a
    // separator. Empty parts are dropped, which also removes doubled and trailing slashes.
    QStringList segments = link.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    static const QStringList dropped{QStringLiteral("open"), QStringLiteral("launch"), QStringLiteral("launchapp")};
    // Only one leading segment is dropped, and only in this exact case: "/open/open/store" becomes
    // "/open/store".
    if (!segments.isEmpty() && dropped.contains(segments.first()))
        segments.removeFirst();
    // The desktop lower-cases a route written in the host position ("velmorix://paymentStatus"):
    // a route word in any accepted form goes to the route's own name.
    if (!segments.isEmpty() && !routeNamed(segments.first())) {
        if (const std::optional<RouteId> route = routeOfWord(segments.first()))
            segments.first() = routeName(*route);
    }
    QString path = QStringLiteral("/") + segments.join(QLatin1Char('/'));

    LinkTarget target;
    // While the client runs, "/push" leaves the location empty, which tells the handler to stay on
    // the current page. At start-up some page has to open, so the same link goes home instead.
    if (path != QLatin1String(kPushPath) || startup) {
        // A link that only pushes, or the start page at start-up, opens home.
        if (path == QLatin1String(kPushPath) || (startup && path == routeLocation(kStartRoute)))
            path = routeLocation(kRootRoute);
        target.location = path;
        if (link.hasQuery())
            target.location += QLatin1Char('?') + link.query(QUrl::FullyEncoded);
        if (link.hasFragment())
            target.location += QLatin1Char('#') + link.fragment(QUrl::FullyEncoded);
    }

    // Read after the version gate, so the words come from the link that won, not from the one that
    // came in.
    const QUrlQuery query(link);
    const QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    // A repeated "push" key gives one push per value, in the order of the query.
    for (const QString &pushed : query.allQueryItemValues(QString::fromLatin1(kPushKey), QUrl::FullyDecoded)) {
        if (pushed.isEmpty())
            continue;
        LinkTarget::Push push;
        push.word = pushed;
        // Parameters belong to a word through its prefix: in "/push?push=store&store-type=vip" the
        // prefix is "store-", and the key "store-type" becomes the parameter "type" with the value
        // "vip". If two keys end up with the same name, the later value replaces the earlier one.
        const QString prefix = pushed + QLatin1Char('-');
        for (const auto &[key, value] : items) {
            const qsizetype at = key.indexOf(prefix);
            if (at >= 0)
                push.params.insert(QString(key).remove(at, prefix.size()), value);
        }
        for (const auto &[word, configKey] : contactLinkKeys()) {
            if (pushed != word)
                continue;
            // The parameters were gathered under the original word, so the replacement does not
            // affect them. Without a configured link the contact word itself is pushed.
            const QString configured = config.value(configKey);
            if (!configured.isEmpty()) {
                push.word = configured;
                push.configuredLink = true;
            }
        }
        target.pushes.append(push);
    }
    return target;
}

// Only references are kept for the router, the dispatcher and the configuration, so they must
// outlive the handler and its unfinished tasks.
IncomingLinkHandler::IncomingLinkHandler(AppRouter &router, ActionDispatcher &actions, const ConfigValues &config,
                                         Sleep sleep)
    : m_router(router), m_actions(actions), m_config(config), m_sleep(std::move(sleep))
{
}

QCoro::Task<> IncomingLinkHandler::handle(QUrl link, bool startup)
{
    const LinkTarget target = readIncomingLink(link, startup, m_config);
    if (!target.location.isEmpty()) {
        const QVariant extra =
            startup ? QVariant(QVariantMap{{QString::fromLatin1(kInitializedExtra), true}}) : QVariant();
        // Only the paths are compared: "/store?type=vip" counts as shown already when the router
        // is at "/store". If the router cannot pop, the link is opened directly.
        if (pathOnly(m_router.currentLocation()) == pathOnly(target.location) && m_router.canPop()) {
            // The page is shown already: home first, so the page is built again with the link's arguments.
            m_router.go(kRootRoute, extra);
            co_await m_sleep(50ms);
            m_router.go(target.location, extra);
        } else {
            m_router.go(target.location, extra);
        }
    }
    // The start-up's own navigation passes its gate; the pushed words open their pages once it
    // has finished, not the start page again.
    if (startup && !target.pushes.isEmpty())
        co_await m_router.waitForStartup();
    for (const LinkTarget::Push &push : target.pushes) {
        // Built anew for each word, so the parameters of one push cannot reach the next.
        ActionOptions options;
        options.params = push.params;
        options.origin = LinkOrigin::Outside;
        m_actions.dispatchAction(push.word, std::move(options));
    }
}

QCoro::Task<> IncomingLinkHandler::receive(QUrl link)
{
    // The link is held by value because this task may be suspended long after the caller's own
    // copy is gone.
    co_await m_router.waitForStartup();
    co_await handle(std::move(link), false);
}

} // namespace vx
