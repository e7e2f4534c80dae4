#pragma once

#include "content/web_content.h"
#include "core/time_text.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

class HostState;
class Session;

// Freshness paths and in-flight flags of the FAQ and top-sites feeds.
inline constexpr auto kFaqFeedPath = "faq";
inline constexpr auto kTopSitesFeedPath = "top_sites";
// The top-sites category of promoted sites.
inline constexpr auto kFeaturedCategory = "featured";
// Configuration: how many logos per top-sites category to fetch ahead.
inline constexpr auto kConfigTopSitesPrecacheImages = "top_sites_precache_images";

// One category of a feed: its name and its items (maps), both in feed order.
struct ContentCategory
{
    QString name;
    QVariantList items;
};
using ContentCategories = QList<ContentCategory>;

// A "|"-separated feed list in lower case, empty parts dropped.
QStringList feedWordList(const QJsonValue &value);
// Whether the item is for this app ("field_apps") and, when a channel is given, not excluded
// for it ("field_exclude_channels").
bool feedItemForApp(const QJsonObject &item, const QString &appWord, const QString &channel = {});

// A FAQ item: category and title as text, answers with absolute references, "field_links" as a
// list of {"uri", "title"} maps (null when the feed has none; the feed's text when it is no JSON).
QVariantMap faqItemFrom(const QJsonObject &item, const WebContentBases &bases);
ContentCategories faqCategoriesFrom(const QList<QJsonObject> &feed, const QString &appWord,
                                    const WebContentBases &bases);
// A site: absolute logo and first link, title as text, body with absolute references.
QVariantMap topSiteFrom(const QJsonObject &item, const WebContentBases &bases);
// Promoted sites come first under "featured", and also under their own category.
ContentCategories topSiteCategoriesFrom(const QList<QJsonObject> &feed, const QString &appWord,
                                        const QString &channel, const WebContentBases &bases);

// Where the feeds come from.
class ContentFeedSource
{
public:
    virtual ~ContentFeedSource() = default;
    virtual QCoro::Task<QList<QJsonObject>> fetchFaqFeed(QString language) = 0;
    virtual QCoro::Task<QList<QJsonObject>> fetchTopSitesFeed(QString language) = 0;
};

// The FAQ and top sites of each language, for the whole run. A load fetches when the feed is due
// and replaces the language's content only once the new one is built: a failed load keeps what
// was there and stays due.
class ContentFeeds : public QObject
{
    Q_OBJECT

public:
    struct Environment
    {
        ContentFeedSource &source;
        HostState &hosts;
        Session &session;
        ClockSource now;
        std::function<QString()> appWord;
        std::function<QString()> channel;
        std::function<QString(const QString &key)> configText;
        // Fetches a picture ahead into the image store; none: nothing is fetched ahead.
        std::function<void(const QUrl &)> precacheImage;
    };

    explicit ContentFeeds(Environment environment, QObject *parent = nullptr);

    QCoro::Task<> loadFaq(QString language, bool force = false);
    QCoro::Task<> loadTopSites(QString language, bool force = false);

    ContentCategories faq(const QString &language) const { return m_faq.value(language); }
    ContentCategories topSites(const QString &language) const { return m_topSites.value(language); }
    bool faqLoading() const;
    bool topSitesLoading() const;

    // Marks FAQ items expanded: with a title, those whose title equals it (or contains it) in any
    // letter case; every other item, and all without a title, collapsed.
    void expandFaqMatching(const QString &language, const QString &title, bool contain);
    void setFaqExpanded(const QString &language, int category, int item, bool expanded);

Q_SIGNALS:
    void changed();

private:
    using Fetch = std::function<QCoro::Task<QList<QJsonObject>>(const QString &language)>;
    using Build = std::function<ContentCategories(const QList<QJsonObject> &feed, const WebContentBases &bases)>;
    // Fetches the feed when due and stores what it builds; true when new content was stored.
    QCoro::Task<bool> load(QString path, QString language, bool force, Fetch fetch, Build build,
                           QHash<QString, ContentCategories> *store);
    void reportFailure(std::exception_ptr error);

    Environment m_env;
    QHash<QString, ContentCategories> m_faq;
    QHash<QString, ContentCategories> m_topSites;
};

} // namespace vx
