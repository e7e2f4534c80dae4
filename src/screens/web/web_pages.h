#pragma once

#include <QObject>
#include <QVariantMap>

#include <functional>

namespace vx {

class AppRouter;
class ContentFeeds;
class ContentLinks;
class LocaleModel;
class SitesSettings;

// Makes the states of the FAQ and top-sites pages for their views.
class WebPageMaker
{
public:
    virtual ~WebPageMaker() = default;
    // arguments: "title" (text or none) and "contain".
    virtual QObject *faqPage(const QVariantMap &arguments, QObject *owner) = 0;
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

    explicit WebPages(Services services) : m_s(std::move(services)) {}

    QObject *faqPage(const QVariantMap &arguments, QObject *owner) override;
    QObject *topSitesPage(const QVariantMap &arguments, QObject *owner) override;

private:
    Services m_s;
};

} // namespace vx
