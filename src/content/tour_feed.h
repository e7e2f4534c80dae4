#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

#include "content/web_content.h"
#include "core/async.h"
#include "core/time_text.h"

namespace vx {

class HostState;
class ConfigValues;
class LanguageSource;
class PreferenceStore;

// The guided-tour feed of one language, as the backend publishes it.
class TourFeedSource
{
public:
    virtual ~TourFeedSource() = default;
    // Throws when the feed cannot be fetched or read.
    virtual QCoro::Task<QList<QJsonObject>> fetchTourFeed(QString language) = 0;
};

// Who looks at the pages: tours are chosen for this user.
class TourViewer
{
public:
    virtual ~TourViewer() = default;
    // Whether a page is on screen; without one the user counts as a free user, not an admin.
    virtual bool pageOnScreen() const = 0;
    virtual QString userType() const = 0;
    virtual bool isAdmin() const = 0;
};

// Where tour pictures are fetched ahead of their tour.
class TourPictureCache
{
public:
    virtual ~TourPictureCache() = default;
    // Fetches the picture unless it is kept; failures are the cache's own.
    virtual void precache(const QUrl &url) = 0;
};

// The tours of one page merged into one picture sequence. map: "nids" (texts), "configs" (one
// map per tour), "configIndexList" (per picture, the index of its tour in "configs"), "medias"
// (addresses, tour after tour) and the tours' other keys, a later tour's winning.
struct PageTour
{
    QString page;
    QVariantMap map;
};

// The pages tours may name.
inline constexpr const char *kTourPages[] = {"home", "contact", "nodes", "setting", "store", "account", "share"};

// A feed item as kept: its keys as in the feed, the list fields as lists of texts (pictures as
// absolute addresses against bases), the label as plain text and the extra configuration as a
// map. None when the item is not for this build (no nid, another version, app or channel).
// Throws std::invalid_argument when a field has a type the feed never sends.
std::optional<QVariantMap> readTourItem(const QJsonObject &item, const WebContentBases &bases);

// Loads the tours per language, files them under the pages they name, picks those a user still
// has to see on a page and remembers which ones were seen.
class TourFeed : public QObject
{
    Q_OBJECT

public:
    struct Collaborators
    {
        TourFeedSource &source;
        HostState &hosts;
        const LanguageSource &language;
        const TourViewer &viewer;
        TourPictureCache &pictures;
        PreferenceStore &preferences;
        ClockSource clock;
        const ConfigValues &config;
    };

    explicit TourFeed(Collaborators collaborators, QObject *parent = nullptr);

    // Fetches the feed of the language (default: the current one) when it is due. True when a
    // feed was loaded. A feed that fails leaves the tours as they were.
    QCoro::Task<bool> loadTours(std::optional<QString> language = {});

    // Whether a feed has been loaded once; waitUntilReady completes then.
    bool toursReady() const { return m_ready.isOpen(); }
    QCoro::Task<> waitUntilReady() { return m_ready.wait(); }

    // The tours kept for a page in a language, in feed order.
    QList<QVariantMap> toursOf(const QString &language, const QString &page) const;
    // The tours of the page in the current language the user has not seen and is meant to see.
    QList<QVariantMap> pendingToursForPage(const QString &page) const;
    static bool isTourAudienceMatch(const QVariantMap &tour, bool isAdmin, const QString &userType);
    // The page's pending tours merged; starts fetching their pictures.
    PageTour buildPageTour(const QString &page);
    // Fetches the pictures of every page's tour.
    void prepareAllTours();

    // Page -> nids seen there; empty when nothing or nothing readable is kept.
    QMap<QString, QStringList> seenToursByPage() const;
    // Adds the merged tour's nids to its page's seen marks.
    QCoro::Task<> markTourSeen(PageTour tour);

private:
    void precacheTourMedia(const QVariantMap &map);

    Collaborators m_c;
    // language -> page -> tours
    QHash<QString, QHash<QString, QList<QVariantMap>>> m_toursByLanguage;
    Latch m_ready;
};

} // namespace vx
