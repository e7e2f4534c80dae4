#pragma once

#include "ui/dialog_host.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/storage_keys.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// The backup web address with its QR code, shown by the "backupDomain" action.
inline constexpr auto kBackupDomainDialogView = "qrc:/Velmorix/ui/BackupDomainDialog.qml";

class AppRouter;

// Analytics events of link opening and of the actions.
inline constexpr auto kEventLaunchUrl = "launch_url";
// Configuration keys: the notices of the home and shop pages and the backup domain.
inline constexpr auto kConfigHomePopup = "home_popup";
inline constexpr auto kConfigShopPopup = "shop_popup";
inline constexpr auto kConfigBackupDomain = "backup_domain";
inline constexpr auto kEventLaunchUrlRoute = "launch_url_route";
inline constexpr auto kEventShowAllNotices = "show_all_notices";
inline constexpr auto kEventToursReset = "tours_reset";
// The preference recording the guided tours already seen.

// Where a name or link comes from. Outside text (deep links, pushed words, backend texts,
// adverts) opens routes and the allow-listed actions only, and outside applications only for
// web and mail links: nobody outside may sign the user out or delete anything.
enum class LinkOrigin { App, Outside };

// What a dispatch did; never nothing without saying so.
enum class DispatchOutcome {
    Navigated,    // a route was opened
    ActionRun,    // an in-app action was started
    LinkStarted,  // handed to link opening (not waited for)
    Refused,      // an action that this origin may not run
    Ignored,      // no page to act on, or an unknown word with links not allowed
};

// The desktop's launcher of outside applications.
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    virtual QCoro::Task<bool> canLaunch(QUrl url) = 0;
    virtual QCoro::Task<bool> launch(QUrl url) = 0;
};

// Web and mail links always; a local file never; another scheme when the desktop names a
// handler for it, asked once per scheme for the life of the launcher.
class DesktopUrlLauncher final : public UrlLauncher
{
public:
    // Whether the desktop names an application for a scheme.
    using HandlerQuery = std::function<QCoro::Task<bool>(QString scheme)>;
    explicit DesktopUrlLauncher(HandlerQuery handlerQuery = &desktopHandlesScheme);

    QCoro::Task<bool> canLaunch(QUrl url) override;
    QCoro::Task<bool> launch(QUrl url) override;

    // Asks xdg-mime for the default application of the scheme.
    static QCoro::Task<bool> desktopHandlesScheme(QString scheme);

private:
    struct Answer
    {
        Latch known;
        bool handled = false;
    };
    HandlerQuery m_handlerQuery;
    QHash<QString, std::shared_ptr<Answer>> m_answers;
};

// The owners of the in-app actions.
class DispatchOwners
{
public:
    virtual ~DispatchOwners() = default;
    // Signs out; not waited for.
    virtual void signOut() = 0;
    // The network repair prompt and, when accepted, the repair; not waited for.
    virtual void offerNetworkRepair() = 0;
    // Removes the record of seen tours; false when the removal failed.
    virtual QCoro::Task<bool> forgetSeenTours() = 0;
    virtual QString configText(const QString &key) const = 0;
    // The chosen API host and the user, for the link placeholders.
    virtual LinkContext linkContext() const = 0;
    virtual void logEvent(const QString &name, const QVariantMap &parameters) = 0;
};

struct ActionOptions
{
    bool allowExternal = true;
    bool replace = false;
    QVariantMap params;
    bool go = false;
    LinkOrigin origin = LinkOrigin::App;
    // The origin of a link the word turns out to be, when not that of the word: a configured
    // menu item may sign out, yet opens only web and mail links.
    std::optional<LinkOrigin> linkOrigin;
};

struct LinkOptions
{
    // The text is final: no placeholder is filled.
    bool final = false;
    QVariantMap extraParams;
    // The analytics event; none: "launch_url"; "": no event.
    std::optional<QString> eventName;
    LinkOrigin origin = LinkOrigin::App;
};

// Whether an origin may open this scheme in an outside application at all.
bool schemeAllowedFor(const QString &scheme, LinkOrigin origin);
// The link as analytics names it: scheme, host, port unless 80, 443 or none, and path.
QString linkForAnalytics(const QUrl &url);

// The one entry through which pages, menus, notices, deep links and pushed words move the user:
// a route name opens its page, an action word runs its action, anything else is opened as a
// link; and the opening of links in outside applications.
class ActionDispatcher
{
public:
    ActionDispatcher(AppRouter &router, DialogHost &dialogs, const LocaleModel &locale, UrlLauncher &launcher,
                     DispatchOwners &owners);

    DispatchOutcome dispatchAction(const QString &name, ActionOptions options = {});
    // true -> "store" with params, "share" -> "share"; anything else does nothing.
    void routeUpgradePromptAnswer(const DialogHost::Result &answer, const QVariantMap &params = {});

    // Launches the link outside when it can be; otherwise tries the text, without a leading "#",
    // as an in-app route or action. False when nothing was opened: the launch failed, or the
    // text was no route or action this origin may run.
    QCoro::Task<bool> openLinkOrRoute(QString link, LinkOptions options = {});
    // Launches the link outside: the launcher's answer, false on any failure.
    QCoro::Task<bool> openLink(QString link, LinkOptions options = {});
    QCoro::Task<bool> canOpenLink(QString link, bool final = false, LinkOrigin origin = LinkOrigin::App);

    DialogRequest buildNoticesPopup(const QString &homeText, const QString &shopText) const;
    DialogRequest buildToursResetDialog() const;
    DialogRequest buildBackupDomainPopup() const;

private:
    struct FilledLink
    {
        QString link;       // as launched
        QString forEvents;  // with the user's placeholders left as written
    };
    FilledLink fill(const QString &link, bool final) const;
    QCoro::Task<bool> launchFilled(FilledLink link, LinkOptions options);
    QCoro::Task<> runToursReset();

    AppRouter &m_router;
    DialogHost &m_dialogs;
    const LocaleModel &m_locale;
    UrlLauncher &m_launcher;
    DispatchOwners &m_owners;
};

} // namespace vx
