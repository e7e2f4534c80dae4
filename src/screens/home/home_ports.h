#pragma once

#include "vpn/node.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// What the home screen asks of the user of this client.
class HomeAccount
{
public:
    virtual ~HomeAccount() = default;
    virtual bool hasUser() const = 0;
    virtual bool isAccountValid() const = 0;
    virtual std::chrono::milliseconds remainingTime() const = 0;
    virtual QString remainingDataText() const = 0;
    // No data is left: no record, or an allowance of zero or less. A count that could not be
    // written out is not an empty allowance.
    virtual bool dataUsedUp() const = 0;
    // The record's order id ("oid"); none without one.
    virtual std::optional<QString> orderId() const = 0;
    // The record's plan type; none without a record.
    virtual std::optional<QString> planType() const = 0;
    // Refreshes the record; failures are handled (and shown) by the account itself.
    virtual QCoro::Task<> refreshUser(std::optional<QString> node, bool used,
                                      std::optional<std::chrono::milliseconds> minimumInterval) = 0;
    // Runs `listener` (with `context` alive) whenever the user changes.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The node selection as the home screen sees it.
class HomeNodes
{
public:
    virtual ~HomeNodes() = default;
    virtual bool hasSelection() const = 0;
    // Type of the selection, "" without one.
    virtual QString selectedType() const = 0;
    // "name|type" of the selected node when it has a name or a type, else none.
    virtual std::optional<QString> selectionKey() const = 0;
    virtual QCoro::Task<> clearNodeSelection() = 0;
    // Reloads the node list for the current user.
    virtual QCoro::Task<> refreshNodes(bool retestSelection) = 0;
    // A region test runs, silent or interactive.
    virtual bool regionTestRunning() const = 0;
    // The regions of a type with enabled nodes, in list order.
    virtual QList<QPair<QString, QList<NodePtr>>> enabledRegions(const QString &type) const = 0;
    // Tests the region's nodes and selects one, without dialogs.
    virtual QCoro::Task<> selectRegionSilently(QString type, QString region, QList<NodePtr> nodes) = 0;
};

// The API hosts: whether one has answered, and a silent re-check.
class HomeHosts
{
public:
    virtual ~HomeHosts() = default;
    virtual bool hostChosen() const = 0;
    virtual void recheckHostsSilently() = 0;
};

// The internet check after switching on, as the connect procedure waits for it.
class HomeInternetCheck
{
public:
    virtual ~HomeInternetCheck() = default;
    // The longest a check started now can take: the bound of the wait for its verdict.
    virtual std::chrono::milliseconds verdictWaitBound() const = 0;
};

// Analytics events of the home screen.
class HomeEvents
{
public:
    virtual ~HomeEvents() = default;
    virtual void logEvent(const QString &name, const QVariantMap &parameters = {}) = 0;
};

// The telemetry agent's records.
class HomeTelemetry
{
public:
    virtual ~HomeTelemetry() = default;
    // Hands {"message": message} to the telemetry agent when its switch `kind` is on.
    virtual void recordTelemetry(const QString &kind, const QString &message) = 0;
};

// What the home screen shows over itself. Every dialog returns at once;
// the answers are routed by the implementation.
class HomeDialogs
{
public:
    virtual ~HomeDialogs() = default;
    virtual void showPlanExpired(bool accountValid) = 0;
    virtual void showNoLocation(std::optional<QString> planType) = 0;
    virtual void showConnectionFailed() = 0;
    // A failure the user must read (a translated message).
    virtual void showFailure(const QString &message) = 0;
    virtual void showGuestStatus() = 0;
    virtual void promptAccountRequired(bool replace) = 0;
    // The guest-mode offer; with connectAfterwards the connection follows an accepted guest mode.
    virtual void offerGuestMode(bool connectAfterwards) = 0;
    // The plan-expired prompt, waited for: the route its answer leads to, if any.
    virtual QCoro::Task<std::optional<QString>> askPlanExpired(bool accountValid) = 0;
    // The configured home popup (text may be HTML) with its "not show again" box starting at
    // notShowAgain; linkOpens names its button "go". True when closed with its button.
    virtual QCoro::Task<bool> showHomePopup(QString text, bool linkOpens, bool notShowAgain,
                                            std::function<void(bool)> onNotShowAgain) = 0;
    // A home popup is open, from whichever home page opened it.
    virtual bool homePopupOpen() const = 0;
    // The guided tours of the page the user has still to see, over it; returns at once.
    virtual void showPageTour(const QString &page) = 0;
    // A short notice at the foot of the window that the plan ends in `days` whole days.
    virtual void showExpiryNotice(int days) = 0;
};

// Where the home screen leads.
class HomeNavigation
{
public:
    virtual ~HomeNavigation() = default;
    // The top-sites page as a sheet, in its shown-on-connect form.
    virtual void openTopSitesOnConnect() = 0;
    // Opens a route or action by name.
    virtual void dispatchAction(const QString &route, const QVariantMap &params = {}) = 0;
};

// The interstitial adverts shown at the home screen's events.
class HomeAdverts
{
public:
    virtual ~HomeAdverts() = default;
    virtual void showInterstitialAd(const QString &event) = 0;
};

// The guest mode's offer, which decides between the trial and the account prompt.
class HomeGuestOffer
{
public:
    virtual ~HomeGuestOffer() = default;
    virtual QCoro::Task<> offerGuestMode(bool fromConnectButton) = 0;
};

// The configured menus.
class HomeMenus
{
public:
    virtual ~HomeMenus() = default;
    // The side menu's sections: nested lists of item maps.
    virtual QVariantList sideMenuSections() const = 0;
    // The app bar's action items.
    virtual QVariantList appBarMenuItems() const = 0;
    // Runs `listener` (with `context` alive) whenever a menu changes.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The configuration as the home screen reads it, at the moment of use, and the build's settings.
class HomeConfig
{
public:
    virtual ~HomeConfig() = default;
    // The value of key; none when absent or null.
    virtual std::optional<QString> configValue(const QString &key) const = 0;
    virtual int popupDisplayLimit() const = 0;
    // The search engine's query address; the search words go at its end.
    virtual QString webSearchAddress() const = 0;
    // Runs `listener` (with `context` alive) after each application of a configuration.
    virtual QMetaObject::Connection onApplied(QObject *context, std::function<void()> listener) = 0;
};

// What the notice bar and the home popup keep between runs.
class HomeNoticeRecords
{
public:
    virtual ~HomeNoticeRecords() = default;
    // How often the current popup text was closed (the limit once "not show again" was ticked).
    virtual int popupCount() const = 0;
    virtual void setPopupCount(int count) = 0;
    // The notice was hidden and stays so.
    virtual bool noticeHidden() const = 0;
    virtual QMetaObject::Connection onNoticeHiddenChanged(QObject *context, std::function<void()> listener) = 0;
    // The popup text last closed; "" when none.
    virtual QCoro::Task<QString> closedPopupText() = 0;
    virtual QCoro::Task<> setClosedPopupText(QString text) = 0;
};

// The order whose plan-expired prompt was last closed, kept across runs.
class ExpiryNoticeRecord
{
public:
    virtual ~ExpiryNoticeRecord() = default;
    // "" when none.
    virtual QCoro::Task<QString> noticedOrder() = 0;
    virtual QCoro::Task<> setNoticedOrder(QString orderId) = 0;
};

// Links the home screen opens. Configured links come from the backend: they open what outside
// text may; typed addresses open as written, with nothing filled in.
class HomeLinks
{
public:
    virtual ~HomeLinks() = default;
    virtual QCoro::Task<bool> canOpenLink(QString link) = 0;
    virtual void openLink(const QString &link, const QString &event) = 0;
    virtual void openLinkOrRoute(const QString &link, const QString &event) = 0;
    virtual void openTypedAddress(const QString &address, const QString &event) = 0;
};

// The texts the home screen writes itself, in the current language.
class HomeTexts
{
public:
    virtual ~HomeTexts() = default;
    virtual QString translateFirstOf(const QStringList &keys, const QVariantMap &params = {}) const = 0;
    // Runs `listener` (with `context` alive) whenever the language or its texts change.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The preferences the connect procedure reads.
class HomeConnectPreferences
{
public:
    virtual ~HomeConnectPreferences() = default;
    // "showSitesOnConnect", true when unset.
    virtual bool showSitesOnConnect() const = 0;
};

} // namespace vx
