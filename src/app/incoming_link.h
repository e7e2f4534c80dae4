#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

class AppRouter;

// Where a link leads: the location to go to (empty: no navigation) and the words it pushes,
// each with its parameters, in order.
struct LinkTarget
{
    struct Push
    {
        QString word;
        QVariantMap params;
        bool configuredLink = false;  // a contact word replaced by its configured link
    };
    QString location;
    QList<Push> pushes;
};

// Reads a link: the version gate with its fallback, the dropped "open"/"launch"/"launchapp"
// segment, "/push" and, at start-up, the start page going home; query and fragment are kept.
LinkTarget readIncomingLink(const QUrl &link, bool startup);

// Takes links that open the client to their page.
class IncomingLinkHandler
{
public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds delay)>;

    // sleep: the pause between going home and going back to the page already shown.
    IncomingLinkHandler(AppRouter &router, Sleep sleep);

    // Goes to the link's location (at start-up with {"initialized": true}, which passes the
    // start-up gate).
    QCoro::Task<> handle(QUrl link, bool startup = false);

private:
    AppRouter &m_router;
    Sleep m_sleep;
};

} // namespace vx
