/*
 * Loads adverts per language, files them under their placements and picks the next one for a
 * placement by weighted turns. loadAds works through loadLanguage, which passes the feed items
 * through normaliseAdItem before storing them, and adsForPlacement filters by audience when they
 * are read. rotateAd picks from the counter in m_rotation without moving it. The caller has to
 * report what it shows with markAdShowing and markAdHidden, as the first of these moves the
 * counter on.
 */
#include "content/ads_model.h"

#include "api/freshness_cache.h"
#include "content/content_feeds.h"
#include "content/feed_fetch.h"
#include "content/web_content.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/latin1.h"
#include "platform/image_store.h"

#include <QJsonDocument>
#include <QPointer>
#include <QUrl>

#include <chrono>

namespace vx {

namespace {

constexpr std::chrono::hours kAdsMaxAge{6};

const QStringList &loadedAdTypes()
{
    static const QStringList types{latin1(kAdTypeImageMedia), latin1(kAdTypeImage), latin1(kAdTypeText)};
    return types;
}

QStringList splitAtBar(const QString &text)
{
    return text.split(QLatin1Char('|'));
}

// An integer field: missing or not an integer gives the fallback; below minimum gives minimum
// when clampToMinimum, else the fallback.
int feedInteger(const QJsonValue &value, int fallback, int minimum)
{
    bool ok = false;
    int number = fallback;
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The round trip through int rejects fractions: 2.5 becomes 2, which differs, so the
        // fallback is returned, while 3.0 passes as 3.
        ok = d == static_cast<double>(static_cast<int>(d));
        number = static_cast<int>(d);
    } else if (value.isString()) {
        number = value.toString().trimmed().toInt(&ok);
    }
    if (!ok)
        return fallback;
    return number < minimum ? fallback : number;
}

bool isImageAd(const QVariantMap &item)
{
    const QString type = item.value(latin1(adkey::type)).toString();
    return type == QLatin1String(kAdTypeImageMedia) || type == QLatin1String(kAdTypeImage);
}

} // namespace

// The user's type must be listed in every case; the two admin words only narrow the match. With
// targets "admin" and "free", an admin of type "free" sees the advert and a non-admin of that type
// does not.
bool isAdAudienceMatch(const QVariantMap &item, bool isAdmin, const QString &userType)
{
    const QStringList targets = item.value(latin1(adkey::target)).toStringList();
    if (targets.contains(QLatin1String("admin")) && !isAdmin)
        return false;
    if (targets.contains(QLatin1String("admin_exclude")) && isAdmin)
        return false;
    return targets.contains(userType);
}

std::optional<QVariantMap> normaliseAdItem(const QJsonObject &raw, const AdContentRewriter &rewriter)
{
    const QString type = feedValueText(raw.value(latin1(adkey::type)));
    // Adverts of outside ad networks are not shown by this client.
    if (!loadedAdTypes().contains(type))
        return std::nullopt;
    if (isVersionOutOfRange(feedValueText(raw.value(QLatin1String("field_max_version"))),
                            feedValueText(raw.value(QLatin1String("field_min_version")))))
        return std::nullopt;
    if (!feedItemForApp(raw, appWord(), channel()))
        return std::nullopt;

    // The result starts as a copy of the raw map, so fields not replaced below keep the feed's
    // values.
    QVariantMap item = raw.toVariantMap();
    const QJsonValue extraValue = raw.value(latin1(adkey::extraConfig));
    // A missing or null config counts as an empty object. Text that does not parse to a JSON
    // object also ends as an empty map, so readers find a map under this key either way.
    const QString extraText = extraValue.isUndefined() || extraValue.isNull()
                                  ? QStringLiteral("{}")
                                  : rewriter.textContent(feedValueText(extraValue));
    const QJsonDocument extra = QJsonDocument::fromJson(extraText.toUtf8());
    item.insert(latin1(adkey::extraConfig), extra.isObject() ? extra.object().toVariantMap() : QVariantMap());
    item.insert(latin1(adkey::title), rewriter.textContent(feedValueText(raw.value(latin1(adkey::title)))));
    item.insert(latin1(adkey::body), rewriter.htmlBody(feedValueText(raw.value(latin1(adkey::body)))));
    item.insert(latin1(adkey::media), rewriter.reference(feedValueText(raw.value(latin1(adkey::media))), false));
    item.insert(latin1(adkey::link), rewriter.reference(feedValueText(raw.value(latin1(adkey::link))), true));
    // Splitting keeps empty parts: "a|b" gives two entries, while an empty text gives a list of
    // one empty string. An advert with an empty region is therefore filed under the empty
    // placement name.
    item.insert(latin1(adkey::region), splitAtBar(feedValueText(raw.value(latin1(adkey::region)))));
    item.insert(latin1(adkey::target), splitAtBar(feedValueText(raw.value(latin1(adkey::target)))));
    item.insert(latin1(adkey::behavior), splitAtBar(feedValueText(raw.value(latin1(adkey::behavior)))));
    // A weight that is unreadable or below 1 becomes 1, so "0" still earns one turn per round. The
    // two times below fall back to 0 in the same way.
    item.insert(latin1(adkey::frequency), feedInteger(raw.value(latin1(adkey::frequency)), 1, 1));
    item.insert(latin1(adkey::displayTime), feedInteger(raw.value(latin1(adkey::displayTime)), 0, 0));
    item.insert(latin1(adkey::autoDismissTime), feedInteger(raw.value(latin1(adkey::autoDismissTime)), 0, 0));
    return item;
}

// Lays the weights end to end and finds the stretch the counter falls in. With weights 2 and 1 the
// total is 3: counters 0 and 1 give index 0, counter 2 gives index 1, and counter 3 wraps round to
// index 0. lastTurn is set at counters 1 and 2, where c + 1 reaches the running sum. An empty list
// or a total not above zero gives index -1.
AdPick pickByWeight(const QList<int> &weights, qint64 counter)
{
    qint64 total = 0;
    for (const int weight : weights)
        total += weight;
    if (weights.isEmpty() || total <= 0)
        return {};
    const qint64 c = counter >= total ? counter % total : counter;
    qint64 running = 0;
    for (int i = 0; i < weights.size(); ++i) {
        running += weights.at(i);
        if (c < running)
            return {i, c + 1 == running};
    }
    return {};
}

AdsModel::AdsModel(AdsFeedSource &feed, const HostState &hosts, const LanguageSource &language,
                   const AdAudience &audience, const AdContentRewriter &rewriter, ImageStore &images, ClockSource now,
                   QObject *parent)
    : QObject(parent)
    , m_feed(feed)
    , m_hosts(hosts)
    , m_language(language)
    , m_audience(audience)
    , m_rewriter(rewriter)
    , m_images(images)
    , m_now(std::move(now))
{
}

// The flag belongs to the feed's path, not to a language, so a fetch for another language counts
// as loading too.
bool AdsModel::isLoading() const
{
    return m_hosts.freshness().isInFlight(latin1(kAdsPath));
}

QCoro::Task<bool> AdsModel::loadAds(QString language)
{
    const QString current = m_language.language();
    if (language.isEmpty())
        language = current;
    const bool loaded = co_await loadLanguage(language);
    if (!loaded)
        co_return false;
    if (language == current) {
        precacheAdMedia();
        Q_EMIT adsChanged();
        co_return true;
    }
    // A language other than the current one was loaded, so the current one is loaded as well, and
    // the caller gets the result of that second load.
    co_return co_await loadAds(current);
}

QCoro::Task<bool> AdsModel::loadLanguage(QString language)
{
    using Placements = QHash<QString, QList<AdItem>>;
    FeedFetch<Placements> feed;
    feed.path = latin1(kAdsPath);
    feed.language = language;
    feed.due.maxAge = kAdsMaxAge;
    feed.due.skipWithoutStamp = false;
    feed.fetch = [this](QString lang) { return m_feed.fetchAdsFeed(std::move(lang)); };
    feed.build = [this](const QList<QJsonObject> &items) {
        Placements placements;
        for (const QJsonObject &raw : items) {
            std::optional<QVariantMap> normalised = normaliseAdItem(raw, m_rewriter);
            if (!normalised)
                continue;
            const AdItem item = std::make_shared<QVariantMap>(std::move(*normalised));
            // The same shared item goes into each of its placements, so a change made to it
            // through one shows in the others.
            for (const QString &placement : item->value(latin1(adkey::region)).toStringList())
                placements[placement].append(item);
        }
        return placements;
    };
    std::optional<Placements> placements;
    try {
        QCoro::Task<std::optional<Placements>> fetching = fetchDueFeed(m_hosts, m_now, QPointer<QObject>(this), std::move(feed));
        placements = co_await std::move(fetching);
    } catch (...) {
        // The adverts held for the language stay.
        co_return false;
    }
    // No value also covers a model destroyed during the fetch, so this returns before any member
    // is touched.
    if (!placements)
        co_return false;
    // Replaces all placements of the language, so adverts dropped from the feed disappear here.
    // Entries already handed out live on through their shared pointers.
    m_byLanguage.insert(language, std::move(*placements));
    co_return true;
}

// The audience is checked at each call, not at load time, so a change of user takes effect without
// a new fetch.
QList<AdItem> AdsModel::adsForPlacement(const QString &placement) const
{
    QList<AdItem> result;
    const auto language = m_byLanguage.constFind(m_language.language());
    if (language == m_byLanguage.constEnd())
        return result;
    const auto items = language->constFind(placement);
    if (items == language->constEnd())
        return result;
    const QString type = m_audience.userType();
    const bool admin = m_audience.isAdminUser();
    for (const AdItem &item : *items)
        if (isAdAudienceMatch(*item, admin, type))
            result.append(item);
    return result;
}

std::optional<AdEntry> AdsModel::rotateAd(const QString &placement, bool force)
{
    if (isAdShowing(placement) && !force)
        return std::nullopt;
    const QList<AdItem> items = adsForPlacement(placement);
    if (items.isEmpty())
        return std::nullopt;
    QList<int> weights;
    weights.reserve(items.size());
    // The weights follow the filtered list, so the same counter can pick a different advert once
    // the audience changes.
    for (const AdItem &item : items)
        weights.append(std::max(1, item->value(latin1(adkey::frequency)).toInt()));
    const AdPick pick = pickByWeight(weights, m_rotation.value(placement));
    if (pick.index < 0)
        return std::nullopt;
    // With weights 2 and 1, counter 0 keeps index 0 as the next one, counter 1 moves on to index
    // 1, and counter 2 wraps back to 0. A lone advert is its own successor, so its picture is
    // requested once.
    const int next = pick.lastTurn ? (pick.index + 1) % int(items.size()) : pick.index;
    startDetached(precacheAdImage(items.at(pick.index)));
    if (next != pick.index)
        startDetached(precacheAdImage(items.at(next)));
    return AdEntry{placement, items.at(pick.index)};
}

// Showings are counted, not flagged: two views showing the same placement must both hide before
// rotateAd gives it an advert without force.
void AdsModel::markAdShowing(const QString &placement)
{
    m_showing[placement] += 1;
    m_rotation[placement] += 1;
}

void AdsModel::markAdHidden(const QString &placement)
{
    // The count stops at zero, so a surplus hide cannot cancel out a later showing.
    const auto it = m_showing.find(placement);
    if (it != m_showing.end() && it.value() > 0)
        it.value() -= 1;
}

void AdsModel::advanceAdRotation(const QString &placement)
{
    markAdShowing(placement);
    markAdHidden(placement);
}

void AdsModel::precacheAdMedia()
{
    const auto language = m_byLanguage.constFind(m_language.language());
    if (language == m_byLanguage.constEnd())
        return;
    // Only the picture requests made by rotateAd matter here, so its result is dropped. force
    // includes placements that are showing an advert, and as the counters stay put, no advert
    // loses a turn.
    for (auto it = language->constBegin(); it != language->constEnd(); ++it)
        rotateAd(it.key(), true);
}

// Takes the item by value, so the detached coroutine keeps the advert alive even if the feed is
// replaced meanwhile.
QCoro::Task<> AdsModel::precacheAdImage(AdItem item)
{
    if (!item || !isImageAd(*item))
        co_return;
    const QString media = item->value(latin1(adkey::media)).toString();
    if (media.isEmpty())
        co_return;
    co_await m_images.precache(QUrl(media));
}

} // namespace vx
