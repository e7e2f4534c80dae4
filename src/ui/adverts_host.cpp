/*
 * Takes adverts from the ads model and wraps them in view objects. Banners go straight to the
 * owner the caller names, while interstitials are kept in a list whose changes are signalled to
 * QML. An event's request runs as a detached coroutine: a text advert opens at once, one with a
 * picture only when that picture is found kept. The launch request waits for the feed, then takes
 * the same path.
 */
#include "ui/adverts_host.h"

#include "core/latin1.h"
#include "core/qml_instances.h"

#include <QPointer>
#include <QUrl>

#include <chrono>

namespace vx {

namespace {

constexpr int kDefaultCacheAttempts = 4;
constexpr std::chrono::seconds kCacheLookInterval{1};
constexpr int kLaunchFeedWaits = 120;
constexpr std::chrono::milliseconds kLaunchFeedWait{500};

} // namespace

AdvertsHost::AdvertsHost(AdsModel &ads, AdViewServices &services, Sleep sleep, QObject *parent)
    : QObject(parent), m_ads(ads), m_services(services), m_sleep(std::move(sleep))
{
}

AdvertsHost::~AdvertsHost()
{
    // The list is emptied before the first view is deleted, so nothing that runs during the
    // deletion finds a dying view in it.
    qDeleteAll(std::exchange(m_open, {}));
}

AdvertsHost *AdvertsHost::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<AdvertsHost>(engine, "Adverts");
}

AdViewState *AdvertsHost::makeBanner(const QString &placement, QObject *owner)
{
    return new AdViewState(m_ads, m_services, m_sleep, placement, owner);
}

QList<QObject *> AdvertsHost::interstitials() const
{
    QList<QObject *> list;
    for (AdViewState *view : m_open)
        list.append(view);
    return list;
}

void AdvertsHost::showInterstitialAd(const QString &event)
{
    startDetached(showInterstitial(event));
}

// The event is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> AdvertsHost::showInterstitial(QString event)
{
    std::optional<AdEntry> entry = m_ads.rotateAd(event);
    if (!entry)
        co_return;
    const QString type = entry->item->value(latin1(adkey::type)).toString();
    if (type == QLatin1String(kAdTypeText)) {
        open(std::move(*entry));
        co_return;
    }
    if (type != QLatin1String(kAdTypeImageMedia) && type != QLatin1String(kAdTypeImage)) {
        m_ads.advanceAdRotation(event);
        co_return;
    }
    const QString media = entry->item->value(latin1(adkey::media)).toString();
    if (media.isEmpty()) {
        // Shown as a text advert.
        open(std::move(*entry));
        co_return;
    }
    bool ok = false;
    // A missing or non-numeric setting leaves ok false and gives 4 looks; "0" or a negative number
    // parses and is raised to 1.
    int attempts = m_services.configValue(latin1(kAdsCacheAttemptsKey)).value_or(QString()).toInt(&ok);
    if (!ok)
        attempts = kDefaultCacheAttempts;
    attempts = std::max(1, attempts);
    QPointer<AdvertsHost> self(this);
    const QUrl remote(media);
    for (int look = 1; look <= attempts; ++look) {
        if (!m_services.keptImage(remote).isEmpty()) {
            open(std::move(*entry));
            co_return;
        }
        // No wait follows the last look, so 4 looks take about 3 seconds.
        if (look == attempts)
            break;
        co_await m_sleep(kCacheLookInterval);
        // The host may be destroyed during the wait, so no member is touched before this check.
        if (!self)
            co_return;
    }
    // Never kept: the next event of the placement tries its next advert instead of this one.
    m_ads.advanceAdRotation(event);
}

QCoro::Task<> AdvertsHost::showLaunchInterstitial()
{
    QPointer<AdvertsHost> self(this);
    for (int wait = 0; wait < kLaunchFeedWaits && m_ads.isLoading(); ++wait) {
        co_await m_sleep(kLaunchFeedWait);
        if (!self)
            co_return;
    }
    co_await showInterstitial(QStringLiteral("launch"));
}

void AdvertsHost::open(AdEntry entry)
{
    auto *view = new AdViewState(m_ads, m_services, m_sleep, std::move(entry), this);
    QPointer<AdViewState> guard(view);
    // The close hook is set once the view exists, since it names the view.
    view->setCloseHandler([this, guard] {
        if (!guard)
            return;
        m_open.removeAll(guard.data());
        Q_EMIT interstitialsChanged();
        // Deletion is deferred because the view may still be running the code that called this
        // hook.
        guard->deleteLater();
    });
    m_open.append(view);
    Q_EMIT interstitialsChanged();
}

} // namespace vx
