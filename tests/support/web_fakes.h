#pragma once

#include "content/content_feeds.h"
#include "screens/web/web_pages.h"
#include "screens/web/web_ports.h"
#include "support/config_fakes.h"
#include "api/host_state.h"
#include "core/async.h"
#include "core/locale_model.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <stdexcept>

namespace vx::test {

// Feeds the test sets: each fetch notes its language and answers the current list, or throws;
// a fetch can be held until released.
class FakeFeedSource : public ContentFeedSource
{
public:
    QCoro::Task<QList<QJsonObject>> fetchFaqFeed(QString language) override
    {
        faqFetches << language;
        co_return co_await answer(faq);
    }
    QCoro::Task<QList<QJsonObject>> fetchTopSitesFeed(QString language) override
    {
        siteFetches << language;
        co_return co_await answer(sites);
    }

    QList<QJsonObject> faq;
    QList<QJsonObject> sites;
    bool fail = false;
    bool hold = false;
    Notifier release;
    QStringList faqFetches;
    QStringList siteFetches;

private:
    // The list is copied when the fetch starts, so changing it during a hold does not alter that
    // answer. The fail flag is read after the wait, so it can still be set while the fetch is
    // held.
    QCoro::Task<QList<QJsonObject>> answer(QList<QJsonObject> items)
    {
        if (hold)
            co_await release.wait();
        if (fail)
            throw std::runtime_error("feed failed");
        co_return items;
    }
};

// Notes what the pages open.
class FakeContentLinks : public ContentLinks
{
public:
    QCoro::Task<bool> canOpenLink(QString link) override
    {
        checked << link;
        co_return openable.contains(link);
    }
    void openLinkOrRoute(const QString &link, const QString &event, const QVariantMap &extra) override
    {
        opened << QVariantMap{{QStringLiteral("link"), link}, {QStringLiteral("event"), event}, {QStringLiteral("extra"), extra}};
    }

    // Links match as whole strings, and by default none can be opened.
    QStringList openable;
    QStringList checked;
    QList<QVariantMap> opened;
};

class FakeSitesSettings : public SitesSettings
{
public:
    bool showSitesOnConnect() const override { return showSites; }
    void setShowSitesOnConnect(bool show) override { showSites = show; }
    bool sitesStayOpen() const override { return stayOpen; }
    void setSitesStayOpen(bool stay) override { stayOpen = stay; }
    void logEvent(const QString &name, const QVariantMap &parameters) override
    {
        events << QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("parameters"), parameters}};
    }

    bool showSites = true;
    bool stayOpen = false;
    QList<QVariantMap> events;
};

// The FAQ and top-sites pages over the fakes above.
class FakeWebScreens
{
public:
    // The callbacks look keys up in config at the time of the call, so a test may fill it after
    // construction. They capture this, so the object must stay where it was built.
    FakeWebScreens(LocaleModel &locale, HostState &hosts, AppRouter &router)
        : feeds({source, hosts, session, [] { return QDateTime::currentDateTime(); }, [] { return QStringLiteral("velmorix"); },
                 [] { return QString(); }, [this](const QString &key) { return config.value(key).toString(); }, {}}),
          pages({feeds, locale, links, settings, router, [this](const QString &key) { return config.value(key).toString(); }})
    {
    }

    // The feeds and pages come last because they are built from the members above and must be
    // destroyed before them.
    FakeFeedSource source;
    FakeSession session;
    FakeContentLinks links;
    FakeSitesSettings settings;
    QVariantMap config;
    ContentFeeds feeds;
    WebPages pages;
};

} // namespace vx::test
