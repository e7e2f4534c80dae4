#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class ActionDispatcher;
class AppRouter;
class ConfigValues;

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

// The scheme of the client's own links, as the desktop hands them over.
inline constexpr auto kLinkScheme = "velmorix";

// The in-app form of the launch arguments: the first link of the client's scheme
// ("velmorix://open/store?type=vip" and "velmorix:/open/store?type=vip" both give
// "/open/store?type=vip"), else "--push WORD" as "/push?push=WORD"; none otherwise.
std::optional<QUrl> launchLinkFromArguments(const QStringList &arguments);
// A handed-over message as an in-app link: only a path with its query and fragment.
std::optional<QUrl> inAppLinkOf(const QString &message);

// Reads a link: the version gate with its fallback, the dropped "open"/"launch"/"launchapp"
// segment, "/push" and, at start-up, the start page going home; query and fragment are kept.
LinkTarget readIncomingLink(const QUrl &link, bool startup, const ConfigValues &config);

// Takes links that open the client to their page, then dispatches the words they push. Links
// come from outside: their words open routes and the allow-listed actions only.
class IncomingLinkHandler
{
public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds delay)>;

    // sleep: the pause between going home and going back to the page already shown.
    IncomingLinkHandler(AppRouter &router, ActionDispatcher &actions, const ConfigValues &config, Sleep sleep);

    // Goes to the link's location (at start-up with {"initialized": true}, which passes the
    // start-up gate), then dispatches its pushed words in order (at start-up once it has finished).
    QCoro::Task<> handle(QUrl link, bool startup = false);
    // A link received while running: handled once the start-up has finished, in arrival order.
    QCoro::Task<> receive(QUrl link);

private:
    AppRouter &m_router;
    ActionDispatcher &m_actions;
    const ConfigValues &m_config;
    Sleep m_sleep;
};

} // namespace vx
