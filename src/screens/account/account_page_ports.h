#pragma once

#include "ui/route_table.h"

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class ConfigValues;

// The interstitial adverts' events of a sign-in and a sign-up.
inline constexpr auto kLoginAdEvent = "login";
inline constexpr auto kSignUpAdEvent = "signup";

// What an account page does to the route stack.
class AccountNavigation
{
public:
    virtual ~AccountNavigation() = default;
    virtual void openRoute(RouteId route, const QVariantMap &args) = 0;
    virtual void back() = 0;
    // Pops pages until the route named prev is on top, then pops once more (that page too,
    // unless it is the first one).
    virtual void closeThrough(const QString &prev) = 0;
    // Whether the route has its page in this client.
    virtual bool hasPage(RouteId route) const = 0;
    // Home alone on the stack.
    virtual void goHome() = 0;
};

// The popups of the account pages.
class AccountNotices
{
public:
    virtual ~AccountNotices() = default;
    // The failure popup: the brand error image, the translated title in red, the message.
    virtual void showFailure(const QString &titleKey, const QString &message) = 0;
    // A popup with a translated title and a message.
    virtual void showMessage(const QString &titleKey, const QString &message) = 0;
    // The same with the check icon over it; completes when it closes.
    virtual QCoro::Task<> showSuccess(QString titleKey, QString message) = 0;
    // A busy popup the user cannot dismiss; closed by its handle.
    virtual int showBusy() = 0;
    virtual void closeBusy(int handle) = 0;
};

// The dialogs of the signed-in account's pages, with translated texts.
class AccountDialogs
{
public:
    virtual ~AccountDialogs() = default;
    // A success popup, with the check icon when checkIcon; completes when it closes.
    virtual QCoro::Task<> showSuccess(QString title, QString message, bool checkIcon) = 0;
    // The failure popup: the brand error image, the title in red, the message as text.
    virtual void showError(const QString &title, const QString &message) = 0;
    // The account deletion's typed-phrase confirmation over page (its confirmationText and
    // phraseMatches); true when confirmed.
    virtual QCoro::Task<bool> confirmDeletion(QObject *page) = 0;
    // Offers signing in or up; replace: a chosen page takes the caller's place and a dismissed
    // prompt closes the caller.
    virtual void promptAccountRequired(bool replace) = 0;
    // The page's pending guided tour, over it while it is on top.
    virtual void showPageTour(const QString &page) = 0;
};

// What the account pages ask of the other services: the configuration they read, the reloads
// that follow a sign-in, sign-up or password set, the analytics and the detected country.
class AccountFollowUp
{
public:
    virtual ~AccountFollowUp() = default;
    // Reloads the configuration when it is older than a minute.
    virtual QCoro::Task<> refreshConfig() = 0;
    // Reloads the configuration (when older than a minute) and the accesses of the account's
    // token; completes when both have, whatever their outcome.
    virtual QCoro::Task<> refreshConfigAndAccesses(QString token) = 0;
    // Started, not awaited: the node list follows the new account.
    virtual void refreshNodes() = 0;
    virtual void clearNodeSelection() = 0;
    virtual void logEvent(const QString &name, const QVariantMap &parameters) = 0;
    // Another account signs in on this device: the home notices it had hidden show again.
    virtual void showHomeNoticesAgain() = 0;
    // When the country was last detected (ms since the epoch) and whether one is known.
    virtual std::optional<qint64> lastCountryCheck() const = 0;
    virtual bool countryKnown() const = 0;
    // Started, not awaited: detects the country from the network address.
    virtual void detectCountry() = 0;
    // Not awaited: the interstitial advert of the event ("login", "signup").
    virtual void showInterstitialAd(const QString &event) = 0;
    // Not awaited: the update check without a configuration fetch and without dialogs unless
    // there is an update.
    virtual void checkForUpdateQuietly() = 0;
};

// Whether a registration detects the country again: none known, never checked, or the last
// check more than a day before now.
bool countryCheckDue(std::optional<qint64> lastCheckMs, bool known, qint64 nowMs);

// The sign-in method an analytics event names for an account name, followed by suffix.
QString signInMethodOf(const ConfigValues &config, const std::optional<QString> &name, const QString &suffix = {});

} // namespace vx
