#pragma once

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <tuple>

namespace vx {

class AppRouter;
class ContentFeeds;
class ContentLinks;
class LocaleModel;
class SitesSettings;

// What the web pages' states are made with; each state takes those its `Takes` names.
using WebPagePorts = std::tuple<ContentFeeds &, LocaleModel &, ContentLinks &, SitesSettings &,
                                const std::function<QString(const QString &key)> &>;

// Makes the states of the FAQ and top-sites pages for their views; the views own their states.
class WebPageMaker
{
public:
    static constexpr bool kStatesKeptByView = false;

    virtual ~WebPageMaker() = default;
    // The plain pages' collaborators.
    virtual const WebPagePorts *ports() const = 0;
    // arguments: "shownOnConnect".
    virtual QObject *topSitesPage(const QVariantMap &arguments, QObject *owner) = 0;
};

class WebPages final : public WebPageMaker
{
public:
    struct Services
    {
        ContentFeeds &feeds;
        LocaleModel &locale;
        ContentLinks &links;
        SitesSettings &settings;
        AppRouter &router;
        std::function<QString(const QString &key)> configText;
    };

    explicit WebPages(Services services)
        : m_s(std::move(services)), m_ports(m_s.feeds, m_s.locale, m_s.links, m_s.settings, m_s.configText)
    {
    }
    // The bundle refers to this maker's own services.
    WebPages(const WebPages &) = delete;
    WebPages &operator=(const WebPages &) = delete;

    const WebPagePorts *ports() const override { return &m_ports; }
    QObject *topSitesPage(const QVariantMap &arguments, QObject *owner) override;

private:
    Services m_s;
    const WebPagePorts m_ports;
};

} // namespace vx
