#pragma once

#include "ui/page_state.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QTimer;

namespace vx {

class ContentFeeds;
class ContentLinks;
class LocaleModel;
class SitesSettings;

inline constexpr auto kConfigTopSitesLink = "top_sites";
inline constexpr auto kConfigTopSitesCategoriesAlign = "top_sites_categories_align";
inline constexpr auto kEventLaunchUrlTopSite = "launch_url_top_site";
inline constexpr auto kEventLaunchUrlTopSiteMore = "launch_url_top_site_more";
inline constexpr auto kEventShowSitesOnConnect = "show_sites_on_connect";
inline constexpr auto kEventSitesStayOpen = "sites_stay_open";
// Seconds the sheet after connecting stays up unless the user keeps it open.
inline constexpr int kTopSitesDismissSeconds = 30;

// Columns of the featured grid for the width it has: at least 5.
int topSiteColumns(qreal width);
// The category bar's widest: a quarter of the window, at least 67.
qreal topSitesBarMaxWidth(qreal windowWidth);
// "left", "right", "center", "justify", "start", "end" as a Qt alignment; anything else right.
int topSitesCategoryAlignment(const QString &configured);

// The top-sites page, as a page and as the sheet after connecting (which closes itself after a
// countdown unless the user keeps it open): recommended sites by category, "featured" as a grid.
class TopSitesPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(bool shownOnConnect READ shownOnConnect CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QStringList categories READ categories NOTIFY changed)
    // [{"name", "label"}] in feed order: the name and its translated label.
    Q_PROPERTY(QVariantList categoryLabels READ categoryLabels NOTIFY changed)
    Q_PROPERTY(QString selectedCategory READ selectedCategory NOTIFY changed)
    Q_PROPERTY(bool featuredSelected READ featuredSelected NOTIFY changed)
    // The selected category's sites: [{"title", "logo", "link", "body"}].
    Q_PROPERTY(QVariantList sites READ sites NOTIFY changed)
    Q_PROPERTY(bool showSitesOnConnect READ showSitesOnConnect NOTIFY changed)
    Q_PROPERTY(bool sitesStayOpen READ sitesStayOpen NOTIFY changed)
    Q_PROPERTY(QString hideLabel READ hideLabel NOTIFY changed)
    Q_PROPERTY(int countdown READ countdown NOTIFY changed)
    Q_PROPERTY(bool countdownRunning READ countdownRunning NOTIFY changed)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY changed)
    Q_PROPERTY(bool moreVisible READ moreVisible NOTIFY changed)
    Q_PROPERTY(QString moreLabel READ moreLabel NOTIFY changed)
    Q_PROPERTY(int categoryAlignment READ categoryAlignment NOTIFY changed)

public:
    // close: takes the sheet away (the navigator's pop).
    TopSitesPageState(ContentFeeds &feeds, LocaleModel &locale, ContentLinks &links, SitesSettings &settings,
                      std::function<QString(const QString &key)> configText, std::function<void()> close,
                      bool shownOnConnect, QObject *parent = nullptr);

    bool shownOnConnect() const { return m_shownOnConnect; }
    bool loading() const;
    bool empty() const;
    QStringList categories() const;
    QVariantList categoryLabels() const;
    QString selectedCategory() const { return m_selected; }
    bool featuredSelected() const;
    QVariantList sites() const;
    bool showSitesOnConnect() const { return m_showSitesOnConnect; }
    bool sitesStayOpen() const { return m_sitesStayOpen; }
    QString hideLabel() const;
    int countdown() const { return m_countdown; }
    bool countdownRunning() const;
    QString countdownText() const;
    bool moreVisible() const { return m_moreAllowed && !moreLabel().isEmpty(); }
    QString moreLabel() const;
    int categoryAlignment() const;

    Q_INVOKABLE void selectCategory(const QString &name);
    Q_INVOKABLE void toggleShowSitesOnConnect();
    Q_INVOKABLE void toggleStayOpen();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openMore();
    Q_INVOKABLE void openSite(int index);
    // One second of the countdown (its timer calls it): lowers it, and at 0 closes the sheet.
    Q_INVOKABLE void tick();

    Q_INVOKABLE static int columnsFor(qreal width) { return topSiteColumns(width); }
    Q_INVOKABLE static qreal barMaxWidth(qreal windowWidth) { return topSitesBarMaxWidth(windowWidth); }

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;

private:
    void startCountdown();
    void stopCountdown();

    ContentFeeds &m_feeds;
    LocaleModel &m_locale;
    ContentLinks &m_links;
    SitesSettings &m_settings;
    std::function<QString(const QString &)> m_configText;
    std::function<void()> m_close;
    bool m_shownOnConnect = false;
    bool m_showSitesOnConnect = true;
    bool m_sitesStayOpen = false;
    bool m_moreAllowed = false;
    bool m_loaded = false;
    bool m_closed = false;
    int m_countdown = kTopSitesDismissSeconds;
    QTimer *m_timer = nullptr;
    QString m_selected;
};

} // namespace vx
