/*
 * Keeps one advert on screen and counts down its life. A banner gets its adverts through rotate,
 * which hands them to take; when the display countdown ends, finish releases the placement and
 * rotate looks for the next one. An interstitial gets its entry in the constructor, never rotates
 * and ends in closeOverlay. Countdowns, retries and picture loads are detached coroutines that
 * carry the generation they started with and give up after a wait if it has moved on. A placement
 * that take marks as showing is marked hidden once, by finish or the destructor.
 */
#include "ui/ad_view_state.h"

#include "core/latin1.h"

#include <QPointer>

#include <algorithm>

namespace vx {

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultBannerMultiplier = 60;
constexpr std::chrono::milliseconds kBannerRetry{500};

// An absent advert reads as empty text, so the getters also work on an empty banner.
QString adField(const AdItem &item, const char *key)
{
    return item ? item->value(latin1(key)).toString() : QString();
}

QStringList adWords(const AdItem &item, const char *key)
{
    return item ? item->value(latin1(key)).toStringList() : QStringList();
}

} // namespace

AdViewState::AdViewState(AdsModel &ads, AdViewServices &services, Sleep sleep, QString placement, QObject *parent)
    : QObject(parent), m_ads(ads), m_services(services), m_sleep(std::move(sleep)), m_placement(std::move(placement))
{
    // A banner whose audience no longer holds ends at once, and a banner without an advert
    // takes one when new adverts arrive.
    connect(&m_ads, &AdsModel::audienceChanged, this, [this] {
        // finish leaves the generation as it is, so the delayed rotation started here still
        // matches it, unless another advert is taken in the meantime.
        if (!m_done && m_item && !isAdAudienceMatch(*m_item, m_ads.audience().isAdminUser(), m_ads.audience().userType())) {
            finish();
            startDetached(rotateLater(m_generation));
        }
    });
    // New adverts: a banner without one takes one, and a banner of another language ends.
    connect(&m_ads, &AdsModel::adsChanged, this, [this] {
        // finish sets the done flag that the next test reads, so an advert in the old language is
        // replaced in this same pass.
        if (m_item && !m_done && m_language != m_ads.languageSource().language())
            finish();
        if (!m_item || m_done)
            rotate();
    });
    rotate();
}

AdViewState::AdViewState(AdsModel &ads, AdViewServices &services, Sleep sleep, AdEntry entry, QObject *parent)
    : QObject(parent), m_ads(ads), m_services(services), m_sleep(std::move(sleep)), m_placement(entry.placement),
      m_overlay(true)
{
    // The placement was copied from the entry before this move. No model signal is connected here,
    // so new adverts or a changed audience leave an interstitial up.
    take(std::move(entry));
}

AdViewState::~AdViewState()
{
    ++m_generation;
    if (!m_done && m_item)
        m_ads.markAdHidden(m_placement);
}

QString AdViewState::kind() const
{
    return adField(m_item, adkey::type);
}

QString AdViewState::title() const
{
    return adField(m_item, adkey::title);
}

QString AdViewState::body() const
{
    return adField(m_item, adkey::body);
}

bool AdViewState::showsImage() const
{
    return !m_failedImage && (kind() == QLatin1String(kAdTypeImageMedia) || kind() == QLatin1String(kAdTypeImage));
}

bool AdViewState::anchored() const
{
    return !isOverlay() && adWords(m_item, adkey::behavior).contains(QLatin1String("anchor"));
}

bool AdViewState::hasLink() const
{
    return !adField(m_item, adkey::link).isEmpty();
}

QString AdViewState::closeText() const
{
    // The dismissal time wins while both run: with 8 seconds to dismissal and 3 to go on the
    // display countdown the text says 8, yet close refuses until the latter reaches 0.
    if (m_dismissCountdown >= 1)
        return m_services.translate(QStringLiteral("ads_dismiss_time"), {{QStringLiteral("time"), m_dismissCountdown}});
    if (m_displayCountdown >= 1)
        return m_services.translate(QStringLiteral("ads_display_time"), {{QStringLiteral("time"), m_displayCountdown}});
    return {};
}

bool AdViewState::closeGlyph() const
{
    return m_displayCountdown < 1;
}

QVariantMap AdViewState::eventParameters() const
{
    return {{QStringLiteral("region"), m_placement}, {QStringLiteral("title"), title()}};
}

void AdViewState::rotate()
{
    if (isOverlay())
        return;
    // A running advert is not replaced; callers that want the next one call finish first.
    if (!m_done && m_item)
        return;
    if (std::optional<AdEntry> next = m_ads.rotateAd(m_placement)) {
        take(std::move(*next));
        return;
    }
    // Another view shows the placement: try again shortly; otherwise the banner stays empty.
    if (m_ads.isAdShowing(m_placement))
        startDetached(rotateLater(m_generation));
    else if (m_item) {
        // Only a finished advert gets here. Until now it kept its item, so its text stayed
        // readable during retries.
        m_item.reset();
        m_imageSource = QUrl();
        Q_EMIT entryChanged();
        Q_EMIT imageSourceChanged();
    }
}

QCoro::Task<> AdViewState::rotateLater(int generation)
{
    QPointer<AdViewState> self(this);
    co_await m_sleep(kBannerRetry);
    // The object may be gone after the wait, so self is tested before any member. If the placement
    // is still taken, rotate starts another wait of 500 ms.
    if (self && m_generation == generation)
        rotate();
}

void AdViewState::take(AdEntry entry)
{
    // Stops the countdowns, retry and picture load of the previous advert.
    const int generation = ++m_generation;
    m_item = std::move(entry.item);
    m_done = false;
    m_language = m_ads.languageSource().language();
    m_ads.markAdShowing(m_placement);

    const QStringList behaviour = adWords(m_item, adkey::behavior);
    m_displayMode = Dimmed;
    if (isOverlay()) {
        if (behaviour.contains(QLatin1String("dialog_fullscreen")))
            m_displayMode = FullScreen;
        else if (behaviour.contains(QLatin1String("dialog_float")))
            m_displayMode = Floating;
    }
    const bool coverWord = behaviour.contains(QLatin1String("cover"));
    // "cover" alone has no effect: an interstitial must also be full screen, a banner must also be
    // anchored.
    m_cover = coverWord && (isOverlay() ? m_displayMode == FullScreen : behaviour.contains(QLatin1String("anchor")));

    // An image advert without a picture is a text advert, for every later view too.
    const bool image = kind() == QLatin1String(kAdTypeImageMedia) || kind() == QLatin1String(kAdTypeImage);
    const QString media = adField(m_item, adkey::media);
    if (image && media.isEmpty())
        m_item->insert(latin1(adkey::type), latin1(kAdTypeText));
    m_imageSource = QUrl();
    m_failedImage = false;
    if (image && !media.isEmpty()) {
        m_imageSource = m_services.keptImage(QUrl(media));
        if (m_imageSource.isEmpty())
            startDetached(loadImage(generation, QUrl(media)));
    }

    // The display countdown: a banner stays for its display time in units of the multiplier.
    const int displayTime = m_item->value(latin1(adkey::displayTime)).toInt();
    // A banner gets at least one unit, since the end of this countdown is what rotates it. An
    // interstitial with 0 can be closed at once.
    m_displayCountdown = isOverlay() ? displayTime : std::max(1, displayTime);
    std::chrono::milliseconds period = 1s;
    if (!isOverlay()) {
        bool ok = false;
        const int multiplier = m_services.configValue(latin1(kAdsBannerTimeMultiplierKey)).value_or(QString()).toInt(&ok);
        // A display time of 2 with a multiplier of 30 gives two ticks of 30 seconds, one minute in
        // all. A missing or non-numeric multiplier counts as 60, and 0 or less as 1.
        period = std::chrono::seconds(std::max(1, ok ? multiplier : kDefaultBannerMultiplier));
    }
    if (m_displayCountdown > 0)
        startDetached(runDisplayCountdown(generation, period));
    m_dismissCountdown = isOverlay() ? m_item->value(latin1(adkey::autoDismissTime)).toInt() : 0;
    if (m_dismissCountdown > 0)
        startDetached(runDismissCountdown(generation));

    const QString shownTitle = title();
    // Each title is logged once per view, so an advert that comes round again sends no second
    // display event.
    if (!m_loggedTitles.contains(shownTitle)) {
        m_loggedTitles.append(shownTitle);
        m_services.logEvent(latin1(kEventAdDisplay), eventParameters());
    }
    Q_EMIT entryChanged();
    Q_EMIT imageSourceChanged();
    Q_EMIT doneChanged();
    Q_EMIT countdownChanged();
}

QCoro::Task<> AdViewState::loadImage(int generation, QUrl remote)
{
    QPointer<AdViewState> self(this);
    const bool kept = co_await m_services.fetchImage(remote);
    if (!self || m_generation != generation)
        co_return;
    if (kept) {
        m_imageSource = m_services.keptImage(remote);
        Q_EMIT imageSourceChanged();
    } else {
        imageFailed();
    }
}

void AdViewState::imageFailed()
{
    if (showsImage()) {
        // Only this view falls back; the advert keeps its picture for the next one.
        m_imageSource = QUrl();
        Q_EMIT imageSourceChanged();
        m_failedImage = true;
        Q_EMIT entryChanged();
    }
}

QCoro::Task<> AdViewState::runDisplayCountdown(int generation, std::chrono::milliseconds period)
{
    QPointer<AdViewState> self(this);
    while (true) {
        co_await m_sleep(period);
        if (!self || m_generation != generation)
            co_return;
        --m_displayCountdown;
        Q_EMIT countdownChanged();
        if (m_displayCountdown >= 1)
            continue;
        // The advert may already have ended through an audience change, which does not stop this
        // loop. For an interstitial, reaching 0 only makes it closable.
        if (!isOverlay() && !m_done) {
            finish();
            rotate();
        }
        co_return;
    }
}

QCoro::Task<> AdViewState::runDismissCountdown(int generation)
{
    QPointer<AdViewState> self(this);
    while (true) {
        co_await m_sleep(1s);
        if (!self || m_generation != generation)
            co_return;
        --m_dismissCountdown;
        Q_EMIT countdownChanged();
        if (m_dismissCountdown > 0)
            continue;
        // The close handler may delete this object, so no member is touched afterwards.
        closeOverlay(0);
        co_return;
    }
}

void AdViewState::finish()
{
    // Makes repeated calls harmless and keeps the marks of showing and hidden in pairs.
    if (m_done)
        return;
    m_done = true;
    m_ads.markAdHidden(m_placement);
    Q_EMIT doneChanged();
}

void AdViewState::tap()
{
    if (!m_item)
        return;
    const QString link = adField(m_item, adkey::link);
    if (!link.isEmpty())
        m_services.openAdLink(link, eventParameters());
    m_services.logEvent(latin1(kEventAdClickCustom), eventParameters());
}

bool AdViewState::close()
{
    if (!isOverlay() || m_closed || m_displayCountdown >= 1)
        return false;
    // The event reports the seconds left before self-dismissal: closing after 4 of 10 seconds
    // gives 6. Without a dismissal time, or when the countdown runs out, it is 0.
    closeOverlay(std::max(0, m_dismissCountdown));
    return true;
}

void AdViewState::closeOverlay(int duration)
{
    if (m_closed)
        return;
    // Set before any signal or handler runs, so a nested close does nothing. The new generation
    // then ends both countdowns.
    m_closed = true;
    ++m_generation;
    QVariantMap parameters = eventParameters();
    parameters.insert(QStringLiteral("duration"), duration);
    m_services.logEvent(latin1(kEventAdDismiss), parameters);
    // Releases the placement before the handler runs. The handler is called through a local copy,
    // which survives if the call deletes this object.
    finish();
    // The host takes the view away; it may delete this object.
    if (const std::function<void()> onClose = m_onClose)
        onClose();
}

} // namespace vx
