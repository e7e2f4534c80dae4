/*
 * Turns words and links into navigation, app actions or launched links, and limits what a link
 * from outside may start. dispatchAction tries a word as a route or alias first, then as an
 * action, and last as a link when allowExternal is set. openLinkOrRoute works the other way round:
 * it launches what can be opened and hands the rest to dispatchAction with allowExternal off,
 * which keeps the two from calling each other forever. DesktopUrlLauncher finds out whether a
 * scheme has a handler and opens the link. The origin travels along, since outside links get fewer
 * schemes and actions.
 */
#include "ui/action_dispatcher.h"

#include "ui/app_router.h"
#include "ui/route_table.h"
#include "core/async.h"
#include "core/bounded_process.h"
#include "core/clock.h"
#include "core/remote_config.h"
#include "core/translation.h"

#include <QDesktopServices>
#include <QProcess>

namespace vx {

namespace {

using namespace std::chrono_literals;

const QString kHttps = QStringLiteral("https");
const QString kHttp = QStringLiteral("http");
const QString kMailto = QStringLiteral("mailto");

enum class Action { None, Logout, RepairNetwork, Notice, ToursReset, BackupDomain };

// Matching is exact and case-sensitive, hence the several spellings; "Logout" finds nothing and
// gives None, and dispatchAction may then try the word as a link.
Action actionOf(const QString &word)
{
    static const QHash<QString, Action> actions{
        {QStringLiteral("logout"), Action::Logout},
        {QStringLiteral("repairNetwork"), Action::RepairNetwork},
        {QStringLiteral("notice"), Action::Notice},
        {QStringLiteral("toursReset"), Action::ToursReset},
        {QStringLiteral("tours-reset"), Action::ToursReset},
        {QStringLiteral("toursreset"), Action::ToursReset},
        {QStringLiteral("tourReset"), Action::ToursReset},
        {QStringLiteral("tour-reset"), Action::ToursReset},
        {QStringLiteral("tourreset"), Action::ToursReset},
        {QStringLiteral("backupDomain"), Action::BackupDomain},
        {QStringLiteral("backupdomain"), Action::BackupDomain},
        {QStringLiteral("backup-domain"), Action::BackupDomain},
    };
    return actions.value(word, Action::None);
}

// Actions a link from outside may start: each only shows something or asks first.
bool allowedFromOutside(Action action)
{
    return action == Action::RepairNetwork || action == Action::Notice || action == Action::ToursReset
           || action == Action::BackupDomain;
}

// Name forms that also bring parameters (set only when the caller gave none).
struct Alias
{
    RouteId route;
    const char *type;
};

std::optional<Alias> aliasOf(const QString &word)
{
    static const QHash<QString, Alias> aliases{
        {QStringLiteral("nodesRegular"), {RouteId::Nodes, "regular"}},
        {QStringLiteral("nodesregular"), {RouteId::Nodes, "regular"}},
        {QStringLiteral("nodes-regular"), {RouteId::Nodes, "regular"}},
        {QStringLiteral("nodesVip"), {RouteId::Nodes, "vip"}},
        {QStringLiteral("nodesvip"), {RouteId::Nodes, "vip"}},
        {QStringLiteral("nodes-vip"), {RouteId::Nodes, "vip"}},
        {QStringLiteral("storeVip"), {RouteId::Store, "vip"}},
        {QStringLiteral("storevip"), {RouteId::Store, "vip"}},
        {QStringLiteral("store-vip"), {RouteId::Store, "vip"}},
    };
    const auto it = aliases.constFind(word);
    if (it == aliases.cend())
        return std::nullopt;
    return *it;
}

// The route a word navigates to, in any accepted name form; the start page is no destination.
// A route without a page yet is one too: it shows the not-found page.
std::optional<RouteId> navigatingRoute(const QString &word)
{
    const std::optional<RouteId> route = routeOfWord(word);
    // An unknown word and the start route both come out empty, so dispatchAction goes on to the
    // aliases and actions.
    return route == kStartRoute ? std::nullopt : route;
}

QCoro::Task<> awaitQuietly(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

} // namespace

// An empty scheme and "file" are refused before the origin is looked at. From outside "HTTPS"
// passes, as case is ignored, while an app-specific scheme does not; from the app it does.
bool schemeAllowedFor(const QString &scheme, LinkOrigin origin)
{
    const QString lower = scheme.toLower();
    if (lower.isEmpty() || lower == QLatin1String("file"))
        return false;
    if (origin == LinkOrigin::Outside)
        return lower == kHttps || lower == kHttp || lower == kMailto;
    return true;
}

// Keeps scheme, host and path and leaves out query, fragment and login part. An unset port is -1
// and is dropped like 80 and 443; 8443 stays.
QString linkForAnalytics(const QUrl &url)
{
    const int port = url.port();
    QString text = url.scheme() + QStringLiteral("://") + url.host();
    if (port > 0 && port != 80 && port != 443)
        text += QLatin1Char(':') + QString::number(port);
    return text + url.path();
}

DesktopUrlLauncher::DesktopUrlLauncher(HandlerQuery handlerQuery) : m_handlerQuery(std::move(handlerQuery)) {}

// Web links need a host and mailto links a path; these are judged without asking the desktop.
// Other schemes depend on m_handlerQuery, whose answer is kept per scheme, a no as well as a yes.
QCoro::Task<bool> DesktopUrlLauncher::canLaunch(QUrl url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || !schemeAllowedFor(scheme, LinkOrigin::App))
        co_return false;
    if (scheme == kHttps || scheme == kHttp)
        co_return !url.host().isEmpty();
    if (scheme == kMailto)
        co_return !url.path().isEmpty();
    // Another scheme opens only where the desktop names an application for it; a menu of many
    // such links asks once, and those asking meanwhile wait for that answer.
    std::shared_ptr<Answer> answer = m_answers.value(scheme);
    if (!answer) {
        answer = std::make_shared<Answer>();
        // Stored before the await, so a second caller for the scheme finds this entry and waits on
        // it instead of starting its own query.
        m_answers.insert(scheme, answer);
        try {
            answer->handled = co_await m_handlerQuery(scheme);
        } catch (...) {
            answer->handled = false;
        }
        // Opened after handled is set, and after a failed query too; otherwise the waiting callers
        // would hang. The first caller passes the wait below at once.
        answer->known.open();
    }
    co_await answer->known.wait();
    co_return answer->handled;
}

QCoro::Task<bool> DesktopUrlLauncher::desktopHandlesScheme(QString scheme)
{
    QProcess query;
    query.setProgram(QStringLiteral("xdg-mime"));
    query.setArguments({QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    // Two seconds to start and five to answer.
    SystemTimers timers;
    if (co_await runProcessWithin(query, timers, 7s) != ProcessEnd::Finished)
        co_return false;
    // An exit code of 0 is not enough: xdg-mime can end normally and print nothing when no
    // application is set, so blank output counts as no.
    co_return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0
        && !query.readAllStandardOutput().trimmed().isEmpty();
}

QCoro::Task<bool> DesktopUrlLauncher::launch(QUrl url)
{
    co_return QDesktopServices::openUrl(url);
}

ActionDispatcher::ActionDispatcher(AppRouter &router, DialogHost &dialogs, const LocaleModel &locale,
                                   UrlLauncher &launcher, DispatchOwners &owners)
    : m_router(router), m_dialogs(dialogs), m_locale(locale), m_launcher(launcher), m_owners(owners)
{
}

DispatchOutcome ActionDispatcher::dispatchAction(const QString &name, ActionOptions options)
{
    if (!m_router.hasMountedPage())
        return DispatchOutcome::Ignored;

    std::optional<RouteId> route = navigatingRoute(name);
    // An alias sets the route, and its type only when the caller gave no parameters: "storeVip"
    // alone opens the store with type "vip", while given parameters are kept as they are.
    if (const auto alias = aliasOf(name)) {
        route = alias->route;
        if (options.params.isEmpty())
            options.params = {{QStringLiteral("type"), QString::fromLatin1(alias->type)}};
    }

    if (route) {
        // Parameters from outside stay a link's on the page, as the same values in a query would.
        QVariant extra;
        if (!options.params.isEmpty())
            extra = options.origin == LinkOrigin::Outside ? QVariant::fromValue(LinkArguments{options.params})
                                                          : QVariant(options.params);
        // go wins over replace, and the root route is entered with go in any case.
        if (*route == kRootRoute || options.go)
            m_router.go(*route, extra);
        else if (options.replace)
            m_router.replace(*route, extra);
        else
            m_router.push(*route, extra);
        return DispatchOutcome::Navigated;
    }

    const Action action = actionOf(name);
    // Routes were settled above, so this concerns actions alone; with the present list only logout
    // is refused to an outside link.
    if (action != Action::None && options.origin == LinkOrigin::Outside && !allowedFromOutside(action))
        return DispatchOutcome::Refused;
    switch (action) {
    case Action::Logout:
        m_owners.signOut();
        if (options.replace && m_router.canPop())
            m_router.pop();
        return DispatchOutcome::ActionRun;
    case Action::RepairNetwork:
        m_owners.offerNetworkRepair();
        return DispatchOutcome::ActionRun;
    case Action::Notice:
        m_dialogs.open(buildNoticesPopup(m_owners.configText(QString::fromLatin1(kConfigHomePopup)),
                                         m_owners.configText(QString::fromLatin1(kConfigShopPopup))));
        m_owners.logEvent(QString::fromLatin1(kEventShowAllNotices), {});
        return DispatchOutcome::ActionRun;
    case Action::ToursReset:
        startDetached(runToursReset());
        return DispatchOutcome::ActionRun;
    case Action::BackupDomain:
        m_dialogs.open(buildBackupDomainPopup());
        return DispatchOutcome::ActionRun;
    case Action::None:
        break;
    }

    if (!options.allowExternal)
        return DispatchOutcome::Ignored;
    LinkOptions link;
    link.eventName = QString::fromLatin1(kEventLaunchUrlRoute);
    link.origin = options.linkOrigin.value_or(options.origin);
    // LinkStarted is returned without waiting for the result, so it does not tell whether the link
    // opened, and the page may be popped whatever comes of it.
    startDetached(awaitQuietly(openLinkOrRoute(name, std::move(link))));
    if (options.replace && m_router.canPop())
        m_router.pop();
    return DispatchOutcome::LinkStarted;
}

// The answer must hold a QString to be compared, since toString() would also convert other types.
// Anything but a confirm or the share word does nothing.
void ActionDispatcher::routeUpgradePromptAnswer(const DialogHost::Result &answer, const QVariantMap &params)
{
    if (dialogConfirmed(answer)) {
        ActionOptions options;
        options.params = params;
        dispatchAction(routeName(RouteId::Store), std::move(options));
    } else if (answer && answer->metaType().id() == QMetaType::QString
               && answer->toString() == QLatin1String(kShareAnswer)) {
        dispatchAction(routeName(RouteId::Share));
    }
}

// Returns the link to open and its form for events. A final link is already filled and goes
// through unchanged, so braces inside a user's value are not filled again. For "{{token}}" the
// first form holds the token and the second still reads "{{token}}".
ActionDispatcher::FilledLink ActionDispatcher::fill(const QString &link, bool final) const
{
    if (final)
        return {link, link};
    const LinkContext context = m_owners.linkContext();
    // The user's values stay as written in what analytics sees.
    const QVariantMap asWritten{{QStringLiteral("token"), QStringLiteral("{{token}}")},
                                {QStringLiteral("uid"), QStringLiteral("{{uid}}")},
                                {QStringLiteral("name"), QStringLiteral("{{name}}")}};
    return {m_locale.fillLinkPlaceholders(link, context), m_locale.fillLinkPlaceholders(link, context, asWritten)};
}

QCoro::Task<bool> ActionDispatcher::canOpenLink(QString link, bool final, LinkOrigin origin)
{
    try {
        const QString filled = fill(link, final).link;
        if (filled.isEmpty())
            co_return false;
        const QUrl url(filled);
        if (!url.isValid() || !schemeAllowedFor(url.scheme(), origin))
            co_return false;
        co_return co_await m_launcher.canLaunch(url);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> ActionDispatcher::openLink(QString link, LinkOptions options)
{
    try {
        co_return co_await launchFilled(fill(link, options.final), std::move(options));
    } catch (...) {
        co_return false;
    }
}

// Checks the scheme itself because openLink comes here without canOpenLink.
QCoro::Task<bool> ActionDispatcher::launchFilled(FilledLink link, LinkOptions options)
{
    if (link.link.isEmpty())
        co_return false;
    const QUrl url(link.link);
    if (!url.isValid() || !schemeAllowedFor(url.scheme(), options.origin))
        co_return false;
    // A QCoro task runs as soon as it is created, so the launch is under way before the event is
    // logged. The result is awaited last, and the event is logged even if that result is false.
    auto launch = m_launcher.launch(url);
    // No name means the default event; a name set to an empty text means no event at all.
    const QString event = options.eventName.value_or(QString::fromLatin1(kEventLaunchUrl));
    if (!event.isEmpty()) {
        QVariantMap parameters{{QStringLiteral("url"), linkForAnalytics(QUrl(link.forEvents))}};
        for (auto it = options.extraParams.cbegin(); it != options.extraParams.cend(); ++it)
            parameters.insert(it.key(), it.value());
        m_owners.logEvent(event, parameters);
    }
    co_return co_await std::move(launch);
}

QCoro::Task<bool> ActionDispatcher::openLinkOrRoute(QString link, LinkOptions options)
{
    try {
        const FilledLink filled = fill(link, options.final);
        // Passed as final since it was filled above. A bare word such as "store" has no scheme, so
        // the answer is no and it goes on as a route word.
        if (co_await canOpenLink(filled.link, true, options.origin)) {
            LinkOptions launch = options;
            launch.final = true;
            co_return co_await launchFilled(filled, std::move(launch));
        }
        QString word = filled.link;
        if (word.isEmpty())
            co_return false;
        // "#store" becomes "store"; only one leading mark is cut.
        if (word.startsWith(QLatin1Char('#')))
            word.remove(0, 1);
        ActionOptions dispatch;
        dispatch.allowExternal = false;
        dispatch.origin = options.origin;
        const DispatchOutcome outcome = dispatchAction(word, std::move(dispatch));
        co_return outcome == DispatchOutcome::Navigated || outcome == DispatchOutcome::ActionRun;
    } catch (...) {
    }
    co_return false;
}

// Home text comes before shop text and empty ones are left out; with both empty the "no_notice"
// text stands alone.
DialogRequest ActionDispatcher::buildNoticesPopup(const QString &homeText, const QString &shopText) const
{
    QStringList lines;
    for (const QString &text : {homeText, shopText})
        if (!text.isEmpty())
            lines << text;
    if (lines.isEmpty())
        lines << m_locale.translate(QStringLiteral("no_notice"));
    DialogRequest request;
    request.options = {{QStringLiteral("title"), m_locale.translate(QStringLiteral("notice_contact_title"))},
                       {QStringLiteral("lines"), lines},
                       {QStringLiteral("textAlign"), QVariant::fromValue(nullptr)}};
    return request;
}

DialogRequest ActionDispatcher::buildToursResetDialog() const
{
    TrOptions noDefault;
    noDefault.defaultText = QLatin1String("");
    const QString message = m_locale.translate(QStringLiteral("tours_reset_msg"), noDefault);
    QStringList body;
    if (!message.isEmpty())
        body << message;
    DialogRequest request = buildConfirmDialog(m_locale.translate(QStringLiteral("tours_reset")), body, true);
    request.options.insert(QStringLiteral("confirmLabel"), m_locale.translate(QStringLiteral("reset")));
    return request;
}

DialogRequest ActionDispatcher::buildBackupDomainPopup() const
{
    QString domain = m_owners.configText(QString::fromLatin1(kConfigBackupDomain));
    // The official domain stands in when no backup domain is configured.
    if (domain.isEmpty())
        domain = m_owners.configText(QString::fromLatin1(kConfigOfficialWebDomain));
    DialogRequest request;
    request.view = QString::fromLatin1(kBackupDomainDialogView);
    request.options = {{QStringLiteral("domain"), domain}, {QStringLiteral("appName"), m_locale.appDisplayName()}};
    return request;
}

QCoro::Task<> ActionDispatcher::runToursReset()
{
    const DialogHost::Result answer = co_await m_dialogs.show(buildToursResetDialog());
    if (!dialogConfirmed(answer))
        co_return;
    // Logged on the confirm, before the removal, so the event does not prove that the tours were
    // reset.
    m_owners.logEvent(QString::fromLatin1(kEventToursReset), {});
    bool removed = false;
    try {
        removed = co_await m_owners.forgetSeenTours();
    } catch (...) {
        removed = false;
    }
    // Only a removal that worked sends the user to the root page; after a failure the current page
    // stays.
    if (removed)
        m_router.go(kRootRoute);
}

} // namespace vx
