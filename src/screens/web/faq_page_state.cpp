/*
 * Maps the FAQ feed of the current language into plain lists for the page, and passes the page's
 * actions on to the feed and the link opener. The getters read feed and locale anew on each call,
 * so the page keeps no copy of the questions and one changed signal covers its properties.
 * Starting launches a load and a check of the configured link; they finish independently, each
 * setting its own flag. Refreshing repeats only the load.
 */
#include "screens/web/faq_page_state.h"

#include "screens/web/web_page_tasks.h"
#include "screens/web/web_ports.h"
#include "content/content_feeds.h"
#include "core/async.h"
#include "core/latin1.h"
#include "core/locale_model.h"


namespace vx {

FaqPageState::FaqPageState(ContentFeeds &feeds, LocaleModel &locale, ContentLinks &links,
                           std::function<QString(const QString &key)> configText, QString title, bool contain,
                           QObject *parent)
    : PageState(parent), m_feeds(feeds), m_locale(locale), m_links(links), m_configText(std::move(configText)),
      m_title(std::move(title)), m_contain(contain)
{
}

// A missing "title" becomes an empty string and a missing "contain" becomes false, as
// QVariantMap::value() yields an invalid QVariant for an absent key.
FaqPageState::FaqPageState(ContentFeeds &feeds, LocaleModel &locale, ContentLinks &links,
                           const std::function<QString(const QString &key)> &configText, const QVariantMap &args,
                           QObject *parent)
    : FaqPageState(feeds, locale, links, configText, args.value(QStringLiteral("title")).toString(),
                   args.value(QStringLiteral("contain")).toBool(), parent)
{
}

void FaqPageState::onStart()
{
    trackConnection(connect(&m_feeds, &ContentFeeds::changed, this, &FaqPageState::changed));
    trackConnection(connect(&m_locale, &LocaleModel::changed, this, &FaqPageState::changed));
    const QString language = m_locale.language();
    // The language is captured by value so that the questions expanded are those of the language
    // that was loaded, even if the locale changes before the load ends.
    auto loaded = [language](FaqPageState &page) {
        page.m_loaded = true;
        page.m_feeds.expandFaqMatching(language, page.m_title, page.m_contain);
        Q_EMIT page.changed();
    };
    startDetached(thenOnPage<FaqPageState>(this, m_feeds.loadFaq(language, false), loaded));
    auto checked = [](FaqPageState &page, bool can) {
        page.m_moreAllowed = can;
        Q_EMIT page.changed();
    };
    startDetached(checkLinkForPage<FaqPageState>(this, m_links, m_configText(latin1(kConfigFaqLink)), checked));
}

bool FaqPageState::loading() const
{
    // m_loaded covers the time until this page's own load has ended; the feed's flag also covers
    // loads started elsewhere.
    return !m_loaded || m_feeds.faqLoading();
}

QVariantList FaqPageState::categories() const
{
    QVariantList out;
    for (const ContentCategory &category : m_feeds.faq(m_locale.language())) {
        QVariantList items;
        for (const QVariant &entry : category.items) {
            const QVariantMap item = entry.toMap();
            QString answer = item.value(QStringLiteral("field_app_content")).toString();
            // The app-specific text wins; "body" is used only when that text is missing or empty.
            if (answer.isEmpty())
                answer = item.value(QStringLiteral("body")).toString();
            QVariantList links;
            const QVariant feedLinks = item.value(QStringLiteral("field_links"));
            // Feed data is checked by type: if "field_links" is not a list, the question simply
            // gets no link buttons.
            if (feedLinks.typeId() == QMetaType::QVariantList) {
                for (const QVariant &link : feedLinks.toList()) {
                    if (link.typeId() != QMetaType::QVariantMap)
                        continue;
                    const QVariantMap map = link.toMap();
                    const QVariant title = map.value(QStringLiteral("title"));
                    // A button needs a non-empty text title, so a numeric title such as 5 is
                    // dropped too. A missing "uri" does not drop the link; it becomes an empty
                    // string, which openLink() ignores.
                    if (title.typeId() != QMetaType::QString || title.toString().isEmpty())
                        continue;
                    links.append(QVariantMap{{QStringLiteral("title"), title},
                                             {QStringLiteral("uri"), map.value(QStringLiteral("uri")).toString()}});
                }
            }
            items.append(QVariantMap{{QStringLiteral("title"), item.value(QStringLiteral("title")).toString()},
                                     {QStringLiteral("answer"), answer},
                                     {QStringLiteral("links"), links},
                                     {QStringLiteral("expanded"), item.value(QStringLiteral("expanded")).toBool()}});
        }
        out.append(QVariantMap{{QStringLiteral("name"), category.name}, {QStringLiteral("items"), items}});
    }
    return out;
}

bool FaqPageState::empty() const
{
    // The loading test keeps the page from reporting "empty" while questions may still arrive.
    return !loading() && m_feeds.faq(m_locale.language()).isEmpty();
}

QString FaqPageState::moreLabel() const
{
    return m_locale.translate(latin1("faq_more"));
}

void FaqPageState::setExpanded(int category, int item, bool expanded)
{
    // Both indexes are positions in categories(). They match the feed because categories() keeps
    // its order and skips no category or item; filtering there would expand the wrong question.
    m_feeds.setFaqExpanded(m_locale.language(), category, item, expanded);
}

void FaqPageState::refresh()
{
    // Cleared and signalled before the load starts, so loading() turns true at once. Unlike the
    // first load, this one does not expand questions by title again.
    m_loaded = false;
    Q_EMIT changed();
    startDetached(thenOnPage<FaqPageState>(this, m_feeds.loadFaq(m_locale.language(), true), [](FaqPageState &page) {
        page.m_loaded = true;
        Q_EMIT page.changed();
    }));
}

void FaqPageState::openMore()
{
    // Checked again here because QML can call this while the button is hidden; moreVisible() stays
    // false until the link check has reported success.
    if (moreVisible())
        m_links.openLinkOrRoute(m_configText(latin1(kConfigFaqLink)), latin1(kEventLaunchUrlFaqMore));
}

void FaqPageState::openLink(const QString &uri)
{
    if (!uri.isEmpty())
        m_links.openLinkOrRoute(uri, latin1(kEventLaunchUrlFaq));
}

} // namespace vx
