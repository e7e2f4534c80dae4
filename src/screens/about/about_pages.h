#pragma once

#include <QObject>
#include <QVariantMap>

namespace vx {

class AnalyticsService;
class Translator;
class UpdateChecks;

// Makes the about page's state for its view.
class AboutPageMaker
{
public:
    virtual ~AboutPageMaker() = default;
    virtual QObject *aboutPage(const QVariantMap &args, QObject *owner) = 0;
};

// The about page over the update check, analytics and the configuration.
class AboutPages final : public AboutPageMaker
{
public:
    AboutPages(UpdateChecks &updates, AnalyticsService &analytics, const Translator &texts)
        : m_updates(updates), m_analytics(analytics), m_texts(texts)
    {
    }

    QObject *aboutPage(const QVariantMap &args, QObject *owner) override;

private:
    UpdateChecks &m_updates;
    AnalyticsService &m_analytics;
    const Translator &m_texts;
};

} // namespace vx
