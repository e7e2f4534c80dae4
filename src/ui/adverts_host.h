#pragma once

#include "content/ads_model.h"
#include "core/async.h"
#include "ui/ad_view_state.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace vx {

// Shows the interstitial advert of an event ("connect", "login", "wakeup", ...), not waited for.
class InterstitialAds
{
public:
    virtual ~InterstitialAds() = default;
    virtual void showInterstitialAd(const QString &event) = 0;
};

// The advert views of the app: banners made for the pages that show a placement, and the
// interstitials over every page, which other parts ask for by the name of an event.
class AdvertsHost : public QObject, public InterstitialAds
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Adverts)
    QML_SINGLETON

    // The open interstitials, oldest first (AdViewState objects).
    Q_PROPERTY(QList<QObject *> interstitials READ interstitials NOTIFY interstitialsChanged)
    Q_PROPERTY(int openInterstitialCount READ openInterstitialCount NOTIFY interstitialsChanged)

public:
    // sleep: the waits between looks for an interstitial's picture and the views' countdowns.
    AdvertsHost(AdsModel &ads, AdViewServices &services, Sleep sleep, QObject *parent = nullptr);
    ~AdvertsHost() override;

    // QML gets the root's instance.
    static AdvertsHost *create(QQmlEngine *, QJSEngine *engine);

    AdsModel &ads() { return m_ads; }

    // A banner of the placement, owned by owner (the view that shows it).
    Q_INVOKABLE vx::AdViewState *makeBanner(const QString &placement, QObject *owner);

    // Shows the interstitial of the placement the event names, once its picture is kept. A
    // picture that is not kept after "ads_cache_attempts" looks, a second apart, shows nothing,
    // and the placement moves on to its next advert.
    QCoro::Task<> showInterstitial(QString event);
    void showInterstitialAd(const QString &event) override;
    // The interstitial of the launch, once the advert feed has loaded (waiting at most a minute).
    QCoro::Task<> showLaunchInterstitial();

    QList<QObject *> interstitials() const;
    int openInterstitialCount() const { return int(m_open.size()); }

Q_SIGNALS:
    void interstitialsChanged();

private:
    void open(AdEntry entry);

    AdsModel &m_ads;
    AdViewServices &m_services;
    Sleep m_sleep;
    QList<AdViewState *> m_open;
};

} // namespace vx
