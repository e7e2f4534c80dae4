#pragma once

#include "core/time_text.h"
#include "core/translation.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class HostState;
class ImageStore;

// Freshness-cache path and in-flight flag of the advert feed.
inline constexpr auto kAdsPath = "ads";

// Placements the client shows.
inline constexpr auto kHomeFooterPlacement = "home_footer";
inline constexpr auto kTopSitesHeaderPlacement = "top_sites_header";

// Advert item keys, as the feed names them.
namespace adkey {
inline constexpr auto type = "field_type";
inline constexpr auto title = "title";
inline constexpr auto body = "body";
inline constexpr auto media = "field_remote_media";
inline constexpr auto link = "field_link";
inline constexpr auto region = "field_region";
inline constexpr auto target = "field_target";
inline constexpr auto behavior = "field_behavior";
inline constexpr auto frequency = "field_frequency";
inline constexpr auto displayTime = "field_display_time";
inline constexpr auto autoDismissTime = "field_auto_dismiss_time";
inline constexpr auto extraConfig = "field_extra_config";
} // namespace adkey

inline constexpr auto kAdTypeImageMedia = "image_media";
inline constexpr auto kAdTypeImage = "image";
inline constexpr auto kAdTypeText = "text";

// One advert after loading: the feed's map with its keys normalised (sets as string lists).
// Shared, so a view that turns an image advert without a picture into a text one changes it
// for every later view too.
using AdItem = std::shared_ptr<QVariantMap>;

// What a placement shows next.
struct AdEntry
{
    QString placement;
    AdItem item;
};

// The feed of adverts of one language.
class AdsFeedSource
{
public:
    virtual ~AdsFeedSource() = default;
    virtual QCoro::Task<QList<QJsonObject>> fetchAdsFeed(QString language) = 0;
};

// How the references and texts of a feed item are made usable.
class AdContentRewriter
{
public:
    virtual ~AdContentRewriter() = default;
    // An HTML body with its links and picture sources made absolute.
    virtual QString htmlBody(const QString &html) const = 0;
    // A reference made absolute; officialBase: the official web site may serve as its base.
    virtual QString reference(const QString &text, bool officialBase) const = 0;
    // The text content of an HTML fragment (tags dropped, entities decoded).
    virtual QString textContent(const QString &html) const = 0;
};

// Who the adverts are shown to.
class AdAudience
{
public:
    virtual ~AdAudience() = default;
    // "free" for nobody in particular.
    virtual QString userType() const = 0;
    virtual bool isAdminUser() const = 0;
};

// Whether the item is meant for a user of that type and role.
bool isAdAudienceMatch(const QVariantMap &item, bool isAdmin, const QString &userType);
// The feed item normalised, or none when this build does not load it.
std::optional<QVariantMap> normaliseAdItem(const QJsonObject &raw, const AdContentRewriter &rewriter);
// The index the counter chooses among weights (each at least 1), and whether that item is on its
// last turn.
struct AdPick
{
    int index = -1;
    bool lastTurn = false;
};
AdPick pickByWeight(const QList<int> &weights, qint64 counter);

// The adverts of the backend's feed per language, filed under their placements, and the weighted
// round robin that decides what a placement shows next.
class AdsModel : public QObject
{
    Q_OBJECT

public:
    AdsModel(AdsFeedSource &feed, const HostState &hosts, const LanguageSource &language, const AdAudience &audience,
             const AdContentRewriter &rewriter, ImageStore &images, ClockSource now, QObject *parent = nullptr);

    // Loads the feed of the language (default the current one) when it is due; true when the
    // current language's adverts were loaded by this call. Never throws.
    QCoro::Task<bool> loadAds(QString language = {});
    bool isLoading() const;

    // The current language's items of the placement that the current user may see.
    QList<AdItem> adsForPlacement(const QString &placement) const;
    // What the placement shows next; none while one of its adverts shows (unless force) or when
    // it has none. Pre-caches the pictures of that item and of the one after it.
    std::optional<AdEntry> rotateAd(const QString &placement, bool force = false);

    bool isAdShowing(const QString &placement) const { return m_showing.value(placement) > 0; }
    void markAdShowing(const QString &placement);
    void markAdHidden(const QString &placement);
    // Moves the rotation on by one without showing anything.
    void advanceAdRotation(const QString &placement);
    int rotationCounter(const QString &placement) const { return m_rotation.value(placement); }

    // Rotates every placement of the current language for the pictures it pre-caches.
    void precacheAdMedia();
    QCoro::Task<> precacheAdImage(AdItem item);

    // The user changed: views check whether their audience still holds.
    void notifyAudienceChanged() { Q_EMIT audienceChanged(); }

    const LanguageSource &languageSource() const { return m_language; }
    const AdAudience &audience() const { return m_audience; }

Q_SIGNALS:
    // The current language's adverts were loaded anew.
    void adsChanged();
    void audienceChanged();

private:
    QCoro::Task<bool> loadLanguage(QString language);

    AdsFeedSource &m_feed;
    const HostState &m_hosts;
    const LanguageSource &m_language;
    const AdAudience &m_audience;
    const AdContentRewriter &m_rewriter;
    ImageStore &m_images;
    ClockSource m_now;
    QHash<QString, QHash<QString, QList<AdItem>>> m_byLanguage;
    QHash<QString, int> m_rotation;
    QHash<QString, int> m_showing;
};

} // namespace vx
