/*
 * Loads guided tours per language and works out which of them a page still has to show. loadTours
 * fetches the feed when it is due, turns each JSON item into a map through readTourItem and files
 * it under every page it names. pendingToursForPage then filters a page's tours by audience and by
 * the seen marks in the preferences, and buildPageTour merges the rest into one map. markTourSeen
 * writes the ids of such a map back, so the next query leaves them out.
 */
#include "content/tour_feed.h"

#include "api/freshness_cache.h"
#include "content/feed_fetch.h"
#include "core/remote_config.h"
#include "api/host_state.h"
#include "content/content_feeds.h"
#include "core/app_statics.h"
#include "core/latin1.h"
#include "core/storage_keys.h"
#include "core/translation.h"
#include "platform/preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <chrono>
#include <stdexcept>

namespace vx {

namespace {

constexpr auto kTourFlag = "tour";
constexpr std::chrono::hours kTourMaxAge{24};

// A text field: absent and null are empty; numbers (versions) keep their written form.
QString tourText(const QJsonObject &item, const char *key)
{
    const QJsonValue value = item.value(latin1(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble());
    // Booleans, arrays and objects end here: a field of the wrong type is an error, not an empty
    // text.
    throw std::invalid_argument(key);
}

// A "|"-separated list; empty parts are dropped (an empty field is an empty list, not [""]).
QStringList tourWords(const QJsonObject &item, const char *key)
{
    QStringList words;
    // "a| b||a" gives [a, b]: parts are trimmed, and a repeat keeps its first place. The second
    // emptiness test catches parts made only of spaces.
    for (const QString &part : tourText(item, key).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString word = part.trimmed();
        if (!word.isEmpty() && !words.contains(word))
            words.append(word);
    }
    return words;
}

QVariantMap tourExtraConfig(const QJsonObject &item)
{
    const QString text = htmlTextContent(tourText(item, "field_extra_config")).trimmed();
    if (text.isEmpty())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Text that is not a JSON object gives an empty map, so the field still has the map type that
    // buildPageTour asks for.
    return document.isObject() ? document.object().toVariantMap() : QVariantMap();
}

} // namespace

// Gives none for an item without an id, outside the app's version range or not meant for this app
// and channel. A field of an unexpected type throws instead.
std::optional<QVariantMap> readTourItem(const QJsonObject &item, const WebContentBases &bases)
{
    if (tourText(item, "nid").isEmpty())
        return std::nullopt;
    if (isVersionOutOfRange(tourText(item, "field_max_version"), tourText(item, "field_min_version")))
        return std::nullopt;
    if (!feedItemForApp(item, appWord(), channel()))
        return std::nullopt;

    // Starts from all raw fields and then overwrites those the feed works with, so the others keep
    // their JSON form.
    QVariantMap tour = item.toVariantMap();
    // The id is stored as text because the seen marks are compared as text.
    tour.insert(QStringLiteral("nid"), tourText(item, "nid"));
    QStringList medias;
    for (const QString &address : tourWords(item, "field_medias")) {
        const QString absolute = webContentUrl(address, bases, WebContentMode{false, false});
        if (!absolute.isEmpty())
            medias.append(absolute);
    }
    // Must be stored as a string list, even when empty, as buildPageTour skips a tour whose
    // pictures have another type.
    tour.insert(QStringLiteral("field_medias"), medias);
    tour.insert(QStringLiteral("field_app_page"), tourWords(item, "field_app_page"));
    tour.insert(QStringLiteral("field_target"), tourWords(item, "field_target"));
    tour.insert(QStringLiteral("field_next_step_label"), htmlTextContent(tourText(item, "field_next_step_label")).trimmed());
    tour.insert(QStringLiteral("field_next_step_page"), tourText(item, "field_next_step_page"));
    tour.insert(QStringLiteral("field_extra_config"), tourExtraConfig(item));
    return tour;
}

TourFeed::TourFeed(Collaborators collaborators, QObject *parent) : QObject(parent), m_c(std::move(collaborators)) {}

QCoro::Task<bool> TourFeed::loadTours(std::optional<QString> language)
{
    using ByPage = QHash<QString, QList<QVariantMap>>;
    // Fixed before the wait, so the result is filed under the language it was requested in even if
    // the user switches meanwhile.
    const QString lang = language.value_or(m_c.language.language());
    FeedFetch<ByPage> feed;
    feed.path = latin1(kTourFlag);
    feed.language = lang;
    feed.due.maxAge = kTourMaxAge;
    // Without a server stamp the day's age decides.
    feed.due.skipWithoutStamp = false;
    feed.fetch = [this](QString l) { return m_c.source.fetchTourFeed(std::move(l)); };
    feed.build = [this, lang](const QList<QJsonObject> &items) {
        ByPage byPage;
        const WebContentBases bases = webContentBases(m_c.hosts, lang, officialWeb(m_c.config));
        for (const QJsonObject &item : items) {
            const std::optional<QVariantMap> tour = readTourItem(item, bases);
            if (!tour)
                continue;
            // A tour for "home|chat" is filed under both pages; one that names no page is never
            // shown.
            for (const QString &page : tour->value(QStringLiteral("field_app_page")).toStringList())
                byPage[page].append(*tour);
        }
        return byPage;
    };
    // A feed that does not read keeps the tours already shown in the language.
    std::optional<ByPage> byPage;
    try {
        QCoro::Task<std::optional<ByPage>> fetching = fetchDueFeed(m_c.hosts, m_c.clock, QPointer<QObject>(this), std::move(feed));
        byPage = co_await std::move(fetching);
    } catch (...) {
        co_return false;
    }
    if (!byPage)
        co_return false;
    // Replaces all tours of this language at once, so those gone from the feed disappear; other
    // languages stay.
    m_toursByLanguage.insert(lang, std::move(*byPage));

    // The result is kept for its own language, but the current one is still needed. The call
    // without an argument loads that, and its outcome is returned.
    if (m_c.language.language() != lang)
        co_return co_await loadTours();
    m_ready.open();
    prepareAllTours();
    co_return true;
}

QList<QVariantMap> TourFeed::toursOf(const QString &language, const QString &page) const
{
    // An unknown language or page gives an empty list and adds no entry to the hash.
    return m_toursByLanguage.value(language).value(page);
}

QList<QVariantMap> TourFeed::pendingToursForPage(const QString &page) const
{
    // Without a page on screen the viewer counts as a "free" user who is no admin.
    const bool known = m_c.viewer.pageOnScreen();
    const QString type = known ? m_c.viewer.userType() : QStringLiteral("free");
    const bool admin = known && m_c.viewer.isAdmin();
    const QStringList seen = seenToursByPage().value(page);
    QList<QVariantMap> pending;
    for (const QVariantMap &tour : toursOf(m_c.language.language(), page)) {
        if (!seen.contains(tour.value(QStringLiteral("nid")).toString()) && isTourAudienceMatch(tour, admin, type))
            pending.append(tour);
    }
    return pending;
}

// "admin" and "admin_exclude" only narrow the audience; the user type must be listed as well. With
// "free|admin_exclude" a free user passes unless an admin, and an empty target list matches
// nobody.
bool TourFeed::isTourAudienceMatch(const QVariantMap &tour, bool isAdmin, const QString &userType)
{
    const QStringList targets = tour.value(QStringLiteral("field_target")).toStringList();
    if (targets.contains(QLatin1String("admin")) && !isAdmin)
        return false;
    if (targets.contains(QLatin1String("admin_exclude")) && isAdmin)
        return false;
    return targets.contains(userType);
}

PageTour TourFeed::buildPageTour(const QString &page)
{
    QVariantMap map;
    QStringList nids;
    QVariantList configs, indexList;
    QStringList medias;
    // Counts tours, not pictures: two tours with 2 and 1 pictures give the index list [0, 0, 1],
    // which ties each picture to its tour.
    int index = 0;
    for (const QVariantMap &tour : pendingToursForPage(page)) {
        const QVariant pictures = tour.value(QStringLiteral("field_medias"));
        const QVariant config = tour.value(QStringLiteral("field_extra_config"));
        if (pictures.typeId() != QMetaType::QStringList || config.typeId() != QMetaType::QVariantMap) {
            ++index;
            continue;
        }
        // Fields shared by several tours end with the last tour's value; ids, configs and pictures
        // are therefore gathered in lists of their own.
        for (auto it = tour.cbegin(); it != tour.cend(); ++it)
            map.insert(it.key(), it.value());
        const QString nid = tour.value(QStringLiteral("nid")).toString();
        if (!nids.contains(nid))
            nids.append(nid);
        for (const QString &picture : pictures.toStringList()) {
            medias.append(picture);
            indexList.append(index);
        }
        configs.append(config);
        ++index;
    }
    // This holds only the last tour's pictures, and "medias" has them all.
    map.remove(QStringLiteral("field_medias"));
    map.insert(QStringLiteral("nids"), nids);
    map.insert(QStringLiteral("configs"), configs);
    map.insert(QStringLiteral("configIndexList"), indexList);
    map.insert(QStringLiteral("medias"), medias);
    precacheTourMedia(map);
    return {page, map};
}

// The built maps are discarded; the calls are made for the picture precaching that buildPageTour
// does on the way.
void TourFeed::prepareAllTours()
{
    const auto pages = m_toursByLanguage.value(m_c.language.language());
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
        buildPageTour(it.key());
}

void TourFeed::precacheTourMedia(const QVariantMap &map)
{
    if (!m_c.viewer.pageOnScreen())
        return;
    for (const QString &address : map.value(QStringLiteral("medias")).toStringList()) {
        if (!address.isEmpty())
            m_c.pictures.precache(QUrl(address));
    }
}

// Reads one JSON object that maps each page to an array of ids. One entry of the wrong type voids
// the marks of all pages, so every tour counts as unseen again.
QMap<QString, QStringList> TourFeed::seenToursByPage() const
{
    const QString text = m_c.preferences.get(pref::tours).value_or(QStringLiteral("{}"));
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    QMap<QString, QStringList> seen;
    if (!document.isObject())
        return seen;
    const QJsonObject pages = document.object();
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        if (!it.value().isArray())
            return {};
        QStringList nids;
        for (const QJsonValue &nid : it.value().toArray()) {
            if (nid.isString())
                nids.append(nid.toString());
            else if (nid.isDouble())
                nids.append(QString::number(nid.toDouble()));
            else
                return {};
        }
        seen.insert(it.key(), nids);
    }
    return seen;
}

QCoro::Task<> TourFeed::markTourSeen(PageTour tour)
{
    const QStringList nids = tour.map.value(QStringLiteral("nids")).toStringList();
    if (nids.isEmpty())
        co_return;
    // The marks are read afresh and written back whole, which keeps those of other pages.
    QMap<QString, QStringList> seen = seenToursByPage();
    // Creates the page's entry when it has no marks yet.
    QStringList &page = seen[tour.page];
    for (const QString &nid : nids) {
        if (!page.contains(nid))
            page.append(nid);
    }
    QJsonObject stored;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        stored.insert(it.key(), QJsonArray::fromStringList(it.value()));
    const QString text = QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact));
    try {
        co_await m_c.preferences.set(pref::tours, text);
    } catch (...) {
        // A lost mark only shows the tour once more.
    }
}

} // namespace vx
