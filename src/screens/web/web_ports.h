#pragma once

#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace vx {

// Opening the links of the FAQ and top-sites pages.
class ContentLinks
{
public:
    virtual ~ContentLinks() = default;
    // Whether the link could be opened at all (web, mail, or a scheme the desktop handles).
    virtual QCoro::Task<bool> canOpenLink(QString link) = 0;
    // Opens a backend link (as outside text) with its analytics event; not waited for.
    virtual void openLinkOrRoute(const QString &link, const QString &event, const QVariantMap &extra = {}) = 0;
};

// The top-sites preferences and events.
class SitesSettings
{
public:
    virtual ~SitesSettings() = default;
    // "showSitesOnConnect", true when unset.
    virtual bool showSitesOnConnect() const = 0;
    virtual void setShowSitesOnConnect(bool show) = 0;
    // "sitesStayOpen", false when unset.
    virtual bool sitesStayOpen() const = 0;
    virtual void setSitesStayOpen(bool stay) = 0;
    virtual void logEvent(const QString &name, const QVariantMap &parameters) = 0;
};

} // namespace vx
