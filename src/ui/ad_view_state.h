#pragma once

#include "content/ads_model.h"
#include "core/async.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vx {

inline constexpr auto kEventAdDisplay = "ad_display";
inline constexpr auto kEventAdClickCustom = "ad_click_custom";
inline constexpr auto kEventAdDismiss = "ad_dismiss";
inline constexpr auto kEventLaunchUrlAd = "launch_url_ad";

// What an advert view reaches outside itself.
class AdViewServices
{
public:
    virtual ~AdViewServices() = default;
    virtual void logEvent(const QString &name, const QVariantMap &parameters) = 0;
    // Opens the advert's link through the app's allow-listed link-or-route opener, sending
    // "launch_url_ad" with the parameters.
    virtual void openAdLink(const QString &link, const QVariantMap &parameters) = 0;
    virtual std::optional<QString> configValue(const QString &key) const = 0;
    virtual QString translate(const QString &key, const QVariantMap &parameters) const = 0;
    // The kept file of a remote picture; empty when it is not kept.
    virtual QUrl keptImage(const QUrl &remote) const = 0;
    // Fetches a remote picture into the store; true when kept.
    virtual QCoro::Task<bool> fetchImage(QUrl remote) = 0;
};

inline constexpr auto kAdsBannerTimeMultiplierKey = "ads_banner_time_multiplier";
inline constexpr auto kAdsCacheAttemptsKey = "ads_cache_attempts";

// One advert on screen: a banner inside a page, or an interstitial over every page. It counts its
// placement as showing while it is up, runs the countdowns that decide how long a banner stays
// and when an interstitial may be closed or closes itself, and opens the advert's link on a tap.
class AdViewState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by Adverts")

    Q_PROPERTY(QString placement READ placement NOTIFY entryChanged)
    Q_PROPERTY(bool hasAdvert READ hasAdvert NOTIFY entryChanged)
    Q_PROPERTY(bool overlay READ isOverlay CONSTANT)
    Q_PROPERTY(QString kind READ kind NOTIFY entryChanged)
    Q_PROPERTY(QString title READ title NOTIFY entryChanged)
    Q_PROPERTY(QString body READ body NOTIFY entryChanged)
    // An image advert whose picture has not failed; otherwise the body shows.
    Q_PROPERTY(bool showsImage READ showsImage NOTIFY entryChanged)
    Q_PROPERTY(QUrl imageSource READ imageSource NOTIFY imageSourceChanged)
    Q_PROPERTY(bool hasLink READ hasLink NOTIFY entryChanged)
    Q_PROPERTY(bool cover READ cover NOTIFY entryChanged)
    // A banner anchored to the bottom edge of its page.
    Q_PROPERTY(bool anchored READ anchored NOTIFY entryChanged)
    Q_PROPERTY(int displayMode READ displayMode NOTIFY entryChanged)
    Q_PROPERTY(bool done READ isDone NOTIFY doneChanged)
    Q_PROPERTY(int displayCountdown READ displayCountdown NOTIFY countdownChanged)
    Q_PROPERTY(int dismissCountdown READ dismissCountdown NOTIFY countdownChanged)
    Q_PROPERTY(bool closable READ closable NOTIFY countdownChanged)
    Q_PROPERTY(QString closeText READ closeText NOTIFY countdownChanged)
    Q_PROPERTY(bool closeGlyph READ closeGlyph NOTIFY countdownChanged)

public:
    enum DisplayMode { FullScreen = 0, Dimmed = 1, Floating = 2 };
    Q_ENUM(DisplayMode)

    // A banner of the placement: takes the placement's next advert at once and the one after
    // whenever its own ends.
    AdViewState(AdsModel &ads, AdViewServices &services, Sleep sleep, QString placement, QObject *parent = nullptr);
    // An interstitial: shows entry until it is closed, then calls the close handler.
    AdViewState(AdsModel &ads, AdViewServices &services, Sleep sleep, AdEntry entry, QObject *parent = nullptr);
    void setCloseHandler(std::function<void()> onClose) { m_onClose = std::move(onClose); }
    ~AdViewState() override;

    QString placement() const { return m_placement; }
    bool hasAdvert() const { return bool(m_item); }
    bool isOverlay() const { return m_overlay; }
    QString kind() const;
    QString title() const;
    QString body() const;
    QUrl imageSource() const { return m_imageSource; }
    bool showsImage() const;
    bool hasLink() const;
    bool cover() const { return m_cover; }
    bool anchored() const;
    int displayMode() const { return m_displayMode; }
    bool isDone() const { return m_done; }
    int displayCountdown() const { return m_displayCountdown; }
    int dismissCountdown() const { return m_dismissCountdown; }
    bool closable() const { return m_displayCountdown < 1; }
    QString closeText() const;
    bool closeGlyph() const;

    // A tap on the advert.
    Q_INVOKABLE void tap();
    // The close control (tap or Escape): false while the display countdown runs.
    Q_INVOKABLE bool close();
    // The picture could not be shown: the body stands in.
    Q_INVOKABLE void imageFailed();
    // The host asks for the placement's next advert (a banner only).
    Q_INVOKABLE void rotate();

Q_SIGNALS:
    void entryChanged();
    void imageSourceChanged();
    void doneChanged();
    void countdownChanged();

private:
    void take(AdEntry entry);
    void finish();
    void closeOverlay(int duration);
    QVariantMap eventParameters() const;
    QCoro::Task<> runDisplayCountdown(int generation, std::chrono::milliseconds period);
    QCoro::Task<> runDismissCountdown(int generation);
    QCoro::Task<> loadImage(int generation, QUrl remote);
    QCoro::Task<> rotateLater(int generation);

    AdsModel &m_ads;
    AdViewServices &m_services;
    Sleep m_sleep;
    QString m_placement;
    AdItem m_item;
    bool m_overlay = false;
    std::function<void()> m_onClose;
    QUrl m_imageSource;
    bool m_cover = false;
    bool m_failedImage = false;
    int m_displayMode = Dimmed;
    bool m_done = true;
    bool m_closed = false;
    int m_displayCountdown = 0;
    int m_dismissCountdown = 0;
    // Moves on whenever the countdowns of the current advert end; running loops of an older
    // value stop.
    int m_generation = 0;
    QStringList m_loggedTitles;
    // The language the advert was taken in.
    QString m_language;
};

} // namespace vx
