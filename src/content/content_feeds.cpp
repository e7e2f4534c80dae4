/*
 * Turns the FAQ and top-site feeds into categories of display-ready items and holds them per
 * language. Both loaders go through ContentFeeds::load, which fetches a feed when due, runs the
 * builder it was given and puts the result in the store it was pointed at. The free functions do
 * the filtering and the rewriting of texts and links. The FAQ items also carry their open or
 * closed state under the "expanded" key, which the last two methods change in place, so a newly
 * loaded feed starts with all items closed.
 */
#include "content/content_feeds.h"

#include "api/freshness_cache.h"
#include "content/feed_fetch.h"
#include "api/host_state.h"
#include "core/latin1.h"
#include "core/remote_config.h"
#include "core/session.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vx {

namespace {

// Categories stand in the order in which their names first appear, and names must match exactly.
// Items named A, B, A give A with two items, then B with one.
void appendToCategory(ContentCategories &categories, const QString &name, const QVariantMap &item)
{
    for (ContentCategory &category : categories) {
        if (category.name == name) {
            category.items.append(item);
            return;
        }
    }
    categories.append({name, {item}});
}

// The feed's links: a series of JSON objects separated by commas.
QVariant faqLinks(const QJsonValue &value, const WebContentBases &bases)
{
    const QString text = value.isString() ? value.toString() : QString();
    if (text.isEmpty())
        return {};
    QJsonParseError error{};
    // Brackets turn the series into one JSON array: {"uri":"a"},{"uri":"b"} becomes
    // [{"uri":"a"},{"uri":"b"}].
    const QJsonDocument document =
        QJsonDocument::fromJson(QStringLiteral("[%1]").arg(text).toUtf8(), &error);
    // Text that does not parse is handed back as it came, so a reader of field_links may meet a
    // string, a list or, for an empty field, an invalid variant.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return text;
    QVariantList links;
    for (const QJsonValue element : document.array()) {
        // Elements that are not objects have no uri or title to rewrite and are kept in their
        // place unchanged.
        if (!element.isObject()) {
            links.append(element.toVariant());
            continue;
        }
        QVariantMap link = element.toObject().toVariantMap();
        const QJsonObject object = element.toObject();
        link.insert(QStringLiteral("uri"), webContentUrl(object.value(QLatin1String("uri")), bases));
        link.insert(QStringLiteral("title"), htmlTextContent(object.value(QLatin1String("title"))));
        links.append(link);
    }
    return links;
}

} // namespace

// Words are lower-cased and empty parts dropped, so "A||B" gives "a" and "b". Spaces around a bar
// are not trimmed and stay part of the word.
QStringList feedWordList(const QJsonValue &value)
{
    return feedValueText(value).toLower().split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

bool feedItemForApp(const QJsonObject &item, const QString &appWord, const QString &channel)
{
    // An item that names no apps is meant for all of them; once it names some, the app's word must
    // be among them.
    const QStringList apps = feedWordList(item.value(QLatin1String("field_apps")));
    if (!apps.isEmpty() && !apps.contains(appWord.toLower()))
        return false;
    // Exclusion is tested only when a channel is given, so a caller with an empty channel gets
    // items whatever channels they exclude.
    if (!channel.isEmpty() && feedWordList(item.value(QLatin1String("field_exclude_channels"))).contains(channel.toLower()))
        return false;
    return true;
}

QVariantMap faqItemFrom(const QJsonObject &item, const WebContentBases &bases)
{
    QVariantMap out = item.toVariantMap();
    const WebContentMode html{true, true};
    out.insert(QStringLiteral("field_category"), htmlTextContent(item.value(QLatin1String("field_category"))));
    out.insert(QStringLiteral("title"), htmlTextContent(item.value(QLatin1String("title"))));
    out.insert(QStringLiteral("body"), webContentUrl(item.value(QLatin1String("body")), bases, html));
    out.insert(QStringLiteral("field_app_content"),
               webContentUrl(item.value(QLatin1String("field_app_content")), bases, html));
    out.insert(QStringLiteral("field_links"), faqLinks(item.value(QLatin1String("field_links")), bases));
    // This key holds view state set by expandFaqMatching and setFaqExpanded, so a value coming
    // from the feed must not open an item.
    out.remove(QStringLiteral("expanded"));
    return out;
}

ContentCategories faqCategoriesFrom(const QList<QJsonObject> &feed, const QString &appWord,
                                    const WebContentBases &bases)
{
    ContentCategories categories;
    for (const QJsonObject &entry : feed) {
        if (!feedItemForApp(entry, appWord))
            continue;
        const QVariantMap item = faqItemFrom(entry, bases);
        appendToCategory(categories, item.value(QStringLiteral("field_category")).toString(), item);
    }
    return categories;
}

QVariantMap topSiteFrom(const QJsonObject &item, const WebContentBases &bases)
{
    QVariantMap out = item.toVariantMap();
    out.insert(QStringLiteral("field_logo"), webContentUrl(item.value(QLatin1String("field_logo")), bases, {false, false}));
    const QJsonValue links = item.value(QLatin1String("field_links"));
    // Just the part before the first bar is used as the link: "a|b" gives "a". A value that is not
    // a string leaves the key present with an invalid variant.
    out.insert(QStringLiteral("field_links"),
               links.isString() ? QVariant(webContentUrl(links.toString().section(QLatin1Char('|'), 0, 0), bases))
                                : QVariant());
    out.insert(QStringLiteral("title"), htmlTextContent(item.value(QLatin1String("title"))));
    out.insert(QStringLiteral("body"), webContentUrl(item.value(QLatin1String("body")), bases, {true, true}));
    return out;
}

ContentCategories topSiteCategoriesFrom(const QList<QJsonObject> &feed, const QString &appWord,
                                        const QString &channel, const WebContentBases &bases)
{
    ContentCategories categories;
    for (const QJsonObject &entry : feed) {
        if (!feedItemForApp(entry, appWord, channel.isEmpty() ? QString() : channel))
            continue;
        const QVariantMap site = topSiteFrom(entry, bases);
        // A promoted site is filed twice, under the featured category and under its own. The
        // featured category takes its place when the first promoted site turns up, so it is not
        // necessarily first in the list.
        if (isTruthy(feedValueText(entry.value(QLatin1String("promote")))))
            appendToCategory(categories, latin1(kFeaturedCategory), site);
        appendToCategory(categories, htmlTextContent(entry.value(QLatin1String("field_category"))), site);
    }
    return categories;
}

ContentFeeds::ContentFeeds(Environment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment))
{
}

bool ContentFeeds::faqLoading() const
{
    return m_env.hosts.freshness().isInFlight(latin1(kFaqFeedPath));
}

bool ContentFeeds::topSitesLoading() const
{
    return m_env.hosts.freshness().isInFlight(latin1(kTopSitesFeedPath));
}

void ContentFeeds::reportFailure(std::exception_ptr error)
{
    // Only a refused session is told to the user (the session does that); the page keeps what it had.
    m_env.session.endsSession(error);
}

// Returns true only when new content was stored. Once a fetch has started, views get changed() at
// its start and again after success or failure; a feed that is not due sends no signal at all.
QCoro::Task<bool> ContentFeeds::load(QString path, QString language, bool force, Fetch fetch, Build build,
                                     QHash<QString, ContentCategories> *store)
{
    bool began = false;
    FeedFetch<ContentCategories> feed;
    feed.path = path;
    feed.language = language;
    feed.due.checkServerStamp = !force;
    feed.fetch = [fetch = std::move(fetch)](QString lang) { return fetch(lang); };
    // The bases are worked out when the items are built, so they reflect the hosts and config of
    // that moment and not those at the time of the call.
    feed.build = [this, build = std::move(build), language](const QList<QJsonObject> &items) {
        return build(items, webContentBases(m_env.hosts, language,
                                           m_env.configText(QString::fromLatin1(kConfigOfficialWebDomain))));
    };
    // Capturing began by reference works because it lives in this coroutine's frame, which lasts
    // across the wait below.
    feed.started = [this, &began] {
        began = true;
        Q_EMIT changed();
    };
    std::optional<ContentCategories> built;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<ContentCategories>> fetching =
            fetchDueFeed(m_env.hosts, m_env.now, QPointer<QObject>(this), std::move(feed));
        built = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    // Not due, or gone during the fetch.
    if (!began || (!built && !failure))
        co_return false;
    // A failure keeps the language's content, and due.
    if (built)
        store->insert(language, std::move(*built));
    // Reported before the signal below, so the session has dealt with the error by the time views
    // react.
    if (failure)
        reportFailure(failure);
    Q_EMIT changed();
    co_return built.has_value();
}

QCoro::Task<> ContentFeeds::loadFaq(QString language, bool force)
{
    co_await load(
        latin1(kFaqFeedPath), std::move(language), force,
        [this](const QString &lang) { return m_env.source.fetchFaqFeed(lang); },
        [this](const QList<QJsonObject> &feed, const WebContentBases &bases) {
            return faqCategoriesFrom(feed, m_env.appWord(), bases);
        },
        &m_faq);
}

QCoro::Task<> ContentFeeds::loadTopSites(QString language, bool force)
{
    // The language is copied into the call, not moved as in loadFaq, because it is needed again to
    // look up the stored sites.
    const bool loaded = co_await load(
        latin1(kTopSitesFeedPath), language, force,
        [this](const QString &lang) { return m_env.source.fetchTopSitesFeed(lang); },
        [this](const QList<QJsonObject> &feed, const WebContentBases &bases) {
            return topSiteCategoriesFrom(feed, m_env.appWord(), m_env.channel(), bases);
        },
        &m_topSites);
    bool ok = false;
    // A missing config reader, a text that is not a whole number, or a value of zero or less turns
    // pre-caching off.
    const int ahead = m_env.configText ? m_env.configText(latin1(kConfigTopSitesPrecacheImages)).toInt(&ok) : 0;
    if (!loaded || !ok || ahead <= 0 || !m_env.precacheImage)
        co_return;
    // The limit applies to each category, not to the whole page: with a limit of 3, categories of
    // 5 and 2 sites give at most 5 requests. A site without a logo still uses up one of the
    // places.
    for (const ContentCategory &category : m_topSites.value(language)) {
        for (qsizetype i = 0; i < category.items.size() && i < ahead; ++i) {
            const QString logo = category.items.at(i).toMap().value(QStringLiteral("field_logo")).toString();
            if (!logo.isEmpty())
                m_env.precacheImage(QUrl(logo));
        }
    }
}

// Sets the state of every item of the language, so items that do not match are closed. Case is
// ignored, and with contain set, "pay" also opens "How to pay".
void ContentFeeds::expandFaqMatching(const QString &language, const QString &title, bool contain)
{
    auto found = m_faq.find(language);
    if (found == m_faq.end())
        return;
    const QString wanted = title.toLower();
    for (ContentCategory &category : *found) {
        for (QVariant &entry : category.items) {
            QVariantMap item = entry.toMap();
            const QString itemTitle = item.value(QStringLiteral("title")).toString().toLower();
            // The check for an empty title is needed because every text contains the empty one;
            // with it, an empty title closes all items.
            const bool expand = !title.isEmpty() && (itemTitle == wanted || (contain && itemTitle.contains(wanted)));
            if (expand)
                item.insert(QStringLiteral("expanded"), true);
            else
                item.remove(QStringLiteral("expanded"));
            // toMap gave a copy, so the changed map has to be written back into the list.
            entry = item;
        }
    }
    Q_EMIT changed();
}

// The indexes refer to the stored order of categories and items; those out of range, like an
// unknown language, are ignored without a signal.
void ContentFeeds::setFaqExpanded(const QString &language, int category, int item, bool expanded)
{
    auto found = m_faq.find(language);
    if (found == m_faq.end() || category < 0 || category >= found->size())
        return;
    QVariantList &items = (*found)[category].items;
    if (item < 0 || item >= items.size())
        return;
    QVariantMap entry = items.at(item).toMap();
    // A missing key reads as false, so closing an item that was never opened stops here and views
    // are not told of a change.
    if (entry.value(QStringLiteral("expanded")).toBool() == expanded)
        return;
    entry.insert(QStringLiteral("expanded"), expanded);
    items[item] = entry;
    Q_EMIT changed();
}

} // namespace vx
