/*
 * Shows the top sites of one selected category and, when opened on connecting, can close itself
 * after a countdown. Site data is read from the feed on each call, while the selection, the two
 * switches and the countdown are kept here. The timer must exist before the countdown starts,
 * since starting without one only resets the number. Switching "stay open" stops or restarts the
 * countdown, and the tick that finds it at zero calls the close callback once.
 */
#include "screens/web/top_sites_page_state.h"

#include "screens/web/web_page_tasks.h"
#include "screens/web/web_ports.h"
#include "content/content_feeds.h"
#include "core/async.h"
#include "core/latin1.h"
#include "core/locale_model.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vx {

// One column per full 50 units of width, less one, but at least five. A width of 320 gives 6 - 1 =
// 5, and 400 gives 8 - 1 = 7.
int topSiteColumns(qreal width)
{
    return std::max(5, int(std::floor(width / 50)) - 1);
}

// A quarter of the window, with a floor of 67 that applies below a window width of 268; a window
// of 1000 gives 250.
qreal topSitesBarMaxWidth(qreal windowWidth)
{
    return std::max<qreal>(windowWidth / 4, 67);
}

// Case and surrounding spaces are ignored, so " Center " centres. Any word not listed, including
// an empty setting, aligns right.
int topSitesCategoryAlignment(const QString &configured)
{
    const QString word = configured.trimmed().toLower();
    if (word == QLatin1String("left") || word == QLatin1String("start"))
        return Qt::AlignLeft;
    if (word == QLatin1String("center"))
        return Qt::AlignHCenter;
    if (word == QLatin1String("justify"))
        return Qt::AlignJustify;
    return Qt::AlignRight;
}

TopSitesPageState::TopSitesPageState(ContentFeeds &feeds, LocaleModel &locale, ContentLinks &links,
                                     SitesSettings &settings, std::function<QString(const QString &key)> configText,
                                     std::function<void()> close, bool shownOnConnect, QObject *parent)
    : PageState(parent), m_feeds(feeds), m_locale(locale), m_links(links), m_settings(settings),
      m_configText(std::move(configText)), m_close(std::move(close)), m_shownOnConnect(shownOnConnect),
      m_selected(latin1(kFeaturedCategory))
{
}

void TopSitesPageState::onStart()
{
    trackConnection(connect(&m_feeds, &ContentFeeds::changed, this, &TopSitesPageState::changed));
    trackConnection(connect(&m_locale, &LocaleModel::changed, this, &TopSitesPageState::changed));
    // Created before the settings are read, because startCountdown() further down needs it.
    m_timer = createTimer(std::chrono::seconds(1), false, [this] { tick(); });
    startDetached(thenOnPage<TopSitesPageState>(this, m_feeds.loadTopSites(m_locale.language(), false), [](TopSitesPageState &page) {
        page.m_loaded = true;
        Q_EMIT page.changed();
    }));
    startDetached(checkLinkForPage<TopSitesPageState>(this, m_links, m_configText(latin1(kConfigTopSitesLink)),
                                     [](TopSitesPageState &page, bool can) {
                                         page.m_moreAllowed = can;
                                         Q_EMIT page.changed();
                                     }));
    m_showSitesOnConnect = m_settings.showSitesOnConnect();
    if (m_shownOnConnect) {
        // The stored choice matters only for a page shown on connect; otherwise the flag keeps its
        // initial value and no countdown runs.
        m_sitesStayOpen = m_settings.sitesStayOpen();
        if (!m_sitesStayOpen)
            startCountdown();
    }
    Q_EMIT changed();
}

bool TopSitesPageState::loading() const
{
    return !m_loaded || m_feeds.topSitesLoading();
}

bool TopSitesPageState::empty() const
{
    return !loading() && m_feeds.topSites(m_locale.language()).isEmpty();
}

QStringList TopSitesPageState::categories() const
{
    QStringList names;
    for (const ContentCategory &category : m_feeds.topSites(m_locale.language()))
        names.append(category.name);
    return names;
}

QVariantList TopSitesPageState::categoryLabels() const
{
    QVariantList out;
    for (const QString &name : categories()) {
        TrOptions options;
        options.defaultText = name;
        // A category "news" looks up "category_news" with "news" as the default text. An empty
        // name skips the lookup, which would otherwise ask for the bare key "category_".
        const QString label = name.isEmpty() ? QString(latin1("")) : m_locale.translate(latin1("category_") + name, options);
        out.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("label"), label}});
    }
    return out;
}

bool TopSitesPageState::featuredSelected() const
{
    return m_selected == QLatin1String(kFeaturedCategory);
}

QVariantList TopSitesPageState::sites() const
{
    for (const ContentCategory &category : m_feeds.topSites(m_locale.language())) {
        // The first category with the selected name supplies the sites; a later one with the same
        // name is never reached. If none matches, the list is empty.
        if (category.name != m_selected)
            continue;
        QVariantList out;
        for (const QVariant &entry : category.items) {
            const QVariantMap site = entry.toMap();
            out.append(QVariantMap{{QStringLiteral("title"), site.value(QStringLiteral("title")).toString()},
                                   {QStringLiteral("logo"), site.value(QStringLiteral("field_logo")).toString()},
                                   {QStringLiteral("link"), site.value(QStringLiteral("field_links")).toString()},
                                   {QStringLiteral("body"), site.value(QStringLiteral("body")).toString()}});
        }
        return out;
    }
    return {};
}

QString TopSitesPageState::hideLabel() const
{
    return m_locale.translate(m_shownOnConnect ? latin1("not_show_sites_again") : latin1("not_show_sites_again_on_connect"));
}

bool TopSitesPageState::countdownRunning() const
{
    // The timer is null until onStart() has run, so the pointer is tested first.
    return m_timer && m_timer->isActive();
}

QString TopSitesPageState::countdownText() const
{
    TrOptions options;
    // The unit is translated on its own and inserted into the sentence; a count of 5 is passed as
    // the text "5".
    options.params = {{QStringLiteral("seconds"), QString::number(m_countdown)},
                      {QStringLiteral("second_unit"), m_locale.translate(latin1("second_unit"))}};
    return m_locale.translate(latin1("seconds_till_dismiss"), options);
}

QString TopSitesPageState::moreLabel() const
{
    return m_locale.translate(latin1("top_sites_more"));
}

int TopSitesPageState::categoryAlignment() const
{
    return topSitesCategoryAlignment(m_configText(latin1(kConfigTopSitesCategoriesAlign)));
}

void TopSitesPageState::selectCategory(const QString &name)
{
    if (name == m_selected)
        return;
    // The name is not checked against the feed; an unknown one is kept and leaves sites() empty.
    m_selected = name;
    Q_EMIT changed();
}

void TopSitesPageState::toggleShowSitesOnConnect()
{
    // Flipped first, so the stored setting and the logged event both carry the new value.
    m_showSitesOnConnect = !m_showSitesOnConnect;
    m_settings.setShowSitesOnConnect(m_showSitesOnConnect);
    m_settings.logEvent(latin1(kEventShowSitesOnConnect), {{QStringLiteral("value"), m_showSitesOnConnect}});
    Q_EMIT changed();
}

void TopSitesPageState::toggleStayOpen()
{
    // Without a connect there is no countdown to control, so the setting is left untouched.
    if (!m_shownOnConnect)
        return;
    m_sitesStayOpen = !m_sitesStayOpen;
    if (m_sitesStayOpen)
        stopCountdown();
    else
        startCountdown();
    m_settings.setSitesStayOpen(m_sitesStayOpen);
    m_settings.logEvent(latin1(kEventSitesStayOpen), {{QStringLiteral("value"), m_sitesStayOpen}});
    Q_EMIT changed();
}

void TopSitesPageState::refresh()
{
    m_loaded = false;
    Q_EMIT changed();
    startDetached(thenOnPage<TopSitesPageState>(this, m_feeds.loadTopSites(m_locale.language(), true), [](TopSitesPageState &page) {
        page.m_loaded = true;
        Q_EMIT page.changed();
    }));
}

void TopSitesPageState::openMore()
{
    if (moreVisible())
        m_links.openLinkOrRoute(m_configText(latin1(kConfigTopSitesLink)), latin1(kEventLaunchUrlTopSiteMore));
}

void TopSitesPageState::openSite(int index)
{
    // QList::value() returns an invalid QVariant for an index out of range, which becomes an empty
    // map and an empty link, so nothing opens.
    const QVariantMap site = sites().value(index).toMap();
    const QString link = site.value(QStringLiteral("link")).toString();
    if (!link.isEmpty())
        m_links.openLinkOrRoute(link, latin1(kEventLaunchUrlTopSite),
                                {{QStringLiteral("title"), site.value(QStringLiteral("title"))}});
}

void TopSitesPageState::tick()
{
    // A tick that arrives after the page was disposed, closed or its countdown stopped must not
    // count or close.
    if (isDisposed() || m_closed || !countdownRunning())
        return;
    // Zero is shown for one full tick before closing: starting from 3, three ticks count down to 0
    // and the fourth closes.
    if (m_countdown > 0) {
        --m_countdown;
        Q_EMIT changed();
        return;
    }
    stopCountdown();
    // Set before the callback so that a further tick cannot close twice. The callback comes last,
    // so no member is touched after it returns.
    m_closed = true;
    Q_EMIT changed();
    if (m_close)
        m_close();
}

void TopSitesPageState::startCountdown()
{
    // Each start counts from the full time again; a stopped countdown is not resumed where it was.
    m_countdown = kTopSitesDismissSeconds;
    if (m_timer)
        m_timer->start();
}

void TopSitesPageState::stopCountdown()
{
    if (m_timer)
        m_timer->stop();
}

} // namespace vx
