/*
 * Stands in for everything a home page works with, so a test can steer it and read back what it
 * did. Tests set public fields as the answers and look at lists and counters for the calls; the
 * fakes' signals are emitted by the test, as changing a field notifies nobody. HomeFakes gathers
 * the fakes and hands them out by role, and FakeHomeScreen adds texts, a clock and the simulated
 * tunnel to make whole pages. Most asynchronous calls finish at once, while the plan-expired
 * prompt and the popups wait on latches the test opens.
 */
#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "desktop/update_checks.h"
#include "screens/home/home_page_maker.h"
#include "screens/home/home_ports.h"
#include "screens/home/home_screen_state.h"
#include "screens/home/home_services.h"
#include "support/english_texts.h"
#include "support/tunnel_rig.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace vx::test {

// The user as the test sets it; refreshes are counted and may change the user.
class FakeHomeAccount final : public QObject, public HomeAccount
{
    Q_OBJECT
public:
    bool user = true;
    bool valid = true;
    std::chrono::milliseconds remaining{std::chrono::hours(5)};
    QString data = QStringLiteral("10 GB");
    // Independent of the data text above: a test for used-up data sets both if the page is to show
    // matching values.
    bool dataGone = false;
    std::optional<QString> order;
    std::optional<QString> plan = QStringLiteral("free");
    // Filled in step with refreshIntervals, so the same index in both lists belongs to the same
    // refresh.
    QList<std::optional<QString>> refreshNodes;
    QList<std::optional<std::chrono::milliseconds>> refreshIntervals;
    // Run inside a refresh (the refreshed record arriving).
    std::function<void()> onRefresh;

    bool hasUser() const override { return user; }
    bool isAccountValid() const override { return valid; }
    std::chrono::milliseconds remainingTime() const override { return remaining; }
    QString remainingDataText() const override { return data; }
    bool dataUsedUp() const override { return dataGone; }
    std::optional<QString> orderId() const override { return order; }
    // Without a user there is no plan, whatever the plan field holds.
    std::optional<QString> planType() const override { return user ? plan : std::nullopt; }
    QCoro::Task<> refreshUser(std::optional<QString> node, bool, std::optional<std::chrono::milliseconds> interval) override
    {
        refreshNodes << node;
        refreshIntervals << interval;
        // The call is already noted when the hook runs, so the hook can count refreshes and change
        // the user before the caller goes on.
        if (onRefresh)
            onRefresh();
        co_return;
    }
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        // The connection is tied to context, so the listener is dropped when that object is
        // destroyed.
        return connect(this, &FakeHomeAccount::changed, context, std::move(listener));
    }

Q_SIGNALS:
    // A test emits this itself after changing the fields, as a refresh does not; onRefresh is a
    // place to do it from.
    void changed();
};

// A node selection reduced to a flag and a type, with counters for what the page asked of it.
// Clearing the selection drops the flag but leaves the type, so setting selected again brings the
// former selection back.
class FakeHomeNodes final : public HomeNodes
{
public:
    bool selected = true;
    QString type = QStringLiteral("free");
    int clears = 0;
    bool hasSelection() const override { return selected; }
    QString selectedType() const override { return selected ? type : QString(); }
    std::optional<QString> selectionKey() const override
    {
        // With the default type the key is "Tokyo 1|free"; changing the type gives another key,
        // which looks like a different selection.
        return selected ? std::optional<QString>(QStringLiteral("Tokyo 1|") + type) : std::nullopt;
    }
    QCoro::Task<> clearNodeSelection() override
    {
        ++clears;
        selected = false;
        co_return;
    }

    // The node list after a reload, and the silent region tests asked for ("type region").
    bool testRunning = false;
    // The regions given out for the type "free"; another type gets an empty list.
    QList<QPair<QString, QList<NodePtr>>> freeRegions;
    int reloads = 0;
    QStringList silentTests;
    QCoro::Task<> refreshNodes(bool) override
    {
        // A reload is only counted: freeRegions stays as the test filled it, so new nodes after a
        // reload have to be put there by the test.
        ++reloads;
        co_return;
    }
    // Set by the test alone; selectRegionSilently() does not raise it, so a running test is
    // simulated by hand.
    bool regionTestRunning() const override { return testRunning; }
    QList<QPair<QString, QList<NodePtr>>> enabledRegions(const QString &t) const override
    {
        return t == QLatin1String("free") ? freeRegions : QList<QPair<QString, QList<NodePtr>>>{};
    }
    QCoro::Task<> selectRegionSilently(QString t, QString region, QList<NodePtr> nodes) override
    {
        // Two nodes of the region Japan in the type free are noted as "free Japan 2". The
        // selection itself is left alone.
        silentTests << t + QLatin1Char(' ') + region + QLatin1Char(' ') + QString::number(nodes.size());
        co_return;
    }
};

class FakeHomeInternetCheck final : public HomeInternetCheck
{
public:
    // A field rather than a constant, so a test can shorten the wait instead of sitting through 70
    // seconds.
    std::chrono::milliseconds bound{std::chrono::seconds(70)};
    std::chrono::milliseconds verdictWaitBound() const override { return bound; }
};

class FakeHomeHosts final : public HomeHosts
{
public:
    bool chosen = true;
    int rechecks = 0;
    bool hostChosen() const override { return chosen; }
    // A recheck leaves chosen as it is; a test that wants a host to be found sets the field.
    void recheckHostsSilently() override { ++rechecks; }
};

// Events as "name" or "name type" lines; telemetry records as "kind: message".
class FakeHomeEvents final : public HomeEvents, public HomeTelemetry
{
public:
    QStringList events;
    QStringList telemetry;
    void logEvent(const QString &name, const QVariantMap &parameters = {}) override
    {
        // Of the parameters only "type" is kept: an event "connect" with type "free" becomes
        // "connect free", and one with a missing or empty type is just "connect".
        const QString type = parameters.value(QStringLiteral("type")).toString();
        events << (type.isEmpty() ? name : name + QLatin1Char(' ') + type);
    }
    void recordTelemetry(const QString &kind, const QString &message) override { telemetry << kind + QStringLiteral(": ") + message; }
};

// Every dialog and navigation as one line.
class FakeHomeDialogs final : public HomeDialogs, public HomeNavigation, public HomeAdverts
{
public:
    // Dialogs, navigation and adverts share this list, so a test can check their order among each
    // other.
    QStringList shown;
    // The flag is written as a number: "planExpired 1" for a valid account, "planExpired 0"
    // otherwise.
    void showPlanExpired(bool accountValid) override { shown << QStringLiteral("planExpired %1").arg(accountValid); }
    void showNoLocation(std::optional<QString> planType) override
    {
        // A missing plan type shows as "-", which keeps it apart from an empty one.
        shown << QStringLiteral("noLocation ") + planType.value_or(QStringLiteral("-"));
    }
    void showConnectionFailed() override { shown << QStringLiteral("connectionFailed"); }
    void showFailure(const QString &message) override { shown << QStringLiteral("failure ") + message; }
    void showGuestStatus() override { shown << QStringLiteral("guestStatus"); }
    void promptAccountRequired(bool replace) override { shown << QStringLiteral("accountPrompt %1").arg(replace); }
    void offerGuestMode(bool connectAfterwards) override { shown << QStringLiteral("guestOffer %1").arg(connectAfterwards); }
    void showInterstitialAd(const QString &event) override { shown << QStringLiteral("interstitial ") + event; }
    void openTopSitesOnConnect() override { shown << QStringLiteral("topSites"); }
    // The parameters are dropped, so a test sees the route but not what was passed along.
    void dispatchAction(const QString &route, const QVariantMap & = {}) override { shown << QStringLiteral("route ") + route; }
    // The pages whose tours were asked for, apart from the dialogs.
    QStringList tours;
    void showPageTour(const QString &page) override { tours << page; }
    // The days of each plan-expiry notice shown.
    QList<int> expiryNotices;
    void showExpiryNotice(int days) override { expiryNotices << days; }

    // The plan-expired prompt and the home popup stay open until the test answers them.
    std::optional<QString> planExpiredAnswer;
    // Holds back askPlanExpired() until opened. Set planExpiredAnswer first, since the answer is
    // read as soon as the wait ends.
    std::shared_ptr<Latch> planExpiredClosed = std::make_shared<Latch>();
    QCoro::Task<std::optional<QString>> askPlanExpired(bool accountValid) override
    {
        shown << QStringLiteral("askPlanExpired %1").arg(accountValid);
        // The local copy keeps this latch alive for the waiting coroutine even if the test puts a
        // new one in the field for the next prompt.
        const auto closed = planExpiredClosed;
        co_await closed->wait();
        co_return std::optional<QString>(planExpiredAnswer);
    }
    // One popup as it was asked for, with its answer. The list and the waiting coroutine share it,
    // so the test can still inspect it after it has closed.
    struct Popup
    {
        QString text;
        bool linkOpens = false;
        bool notShowAgain = false;
        // Kept but not called here; a test calls it to play the user ticking or clearing the box.
        std::function<void(bool)> onNotShowAgain;
        std::shared_ptr<Latch> closed = std::make_shared<Latch>();
        bool pressed = false;
    };
    QList<std::shared_ptr<Popup>> popups;
    // Notes a popup and returns its record without waiting. The popup counts as open from this
    // moment, until its latch opens.
    std::shared_ptr<Popup> addPopup(const QString &text, bool linkOpens, bool notShowAgain,
                                    std::function<void(bool)> onNotShowAgain)
    {
        auto popup = std::make_shared<Popup>();
        popup->text = text;
        popup->linkOpens = linkOpens;
        popup->notShowAgain = notShowAgain;
        popup->onNotShowAgain = std::move(onNotShowAgain);
        popups << popup;
        return popup;
    }
    QCoro::Task<bool> showHomePopup(QString text, bool linkOpens, bool notShowAgain,
                                    std::function<void(bool)> onNotShowAgain) override
    {
        // Noted before the wait, so the popup can be found in the list while the caller is still
        // suspended.
        const std::shared_ptr<Popup> popup = addPopup(text, linkOpens, notShowAgain, std::move(onNotShowAgain));
        co_await popup->closed->wait();
        co_return bool(popup->pressed);
    }
    bool homePopupOpen() const override { return openPopups() > 0; }
    // Closes the last popup opened, with its button or otherwise.
    void closePopup(bool pressed)
    {
        // Needs at least one popup in the list. The answer is set before the latch opens because
        // the waiting coroutine reads it on resuming.
        popups.last()->pressed = pressed;
        popups.last()->closed->open();
    }
    // Closed popups stay in the list, so the latches decide: after three popups and one
    // closePopup() the list still has three entries and this returns 2. A second closePopup()
    // would reach the same last popup again; earlier ones are closed through their own records.
    int openPopups() const
    {
        return int(std::count_if(popups.cbegin(), popups.cend(), [](const auto &p) { return !p->closed->isOpen(); }));
    }
};

// The configuration, the notices' records, the links and the texts as the test sets them.
class FakeHomeNoticeWorld final : public QObject,
                                  public HomeConfig,
                                  public HomeNoticeRecords,
                                  public ExpiryNoticeRecord,
                                  public HomeLinks,
                                  public HomeTexts
{
    Q_OBJECT
public:
    // Keys left out read as not configured, while a key with an empty text reads as a present,
    // empty value.
    QHash<QString, QString> config;
    int limit = 3;
    int count = 0;
    bool hidden = false;
    QString closedText;
    // Written by setNoticedOrder() and given back by noticedOrder(), so a test can preset it or
    // check what the page stored.
    QString noticedOrderId;
    // Links that can be opened, and what was opened: "event link".
    QStringList openableLinks;
    QStringList opened;

    std::optional<QString> configValue(const QString &key) const override
    {
        return config.contains(key) ? std::optional<QString>(config.value(key)) : std::nullopt;
    }
    int popupDisplayLimit() const override { return limit; }
    QString webSearchAddress() const override { return QStringLiteral("https://search.test/search?q="); }
    QMetaObject::Connection onApplied(QObject *context, std::function<void()> listener) override
    {
        // Configuration, hidden notice and texts have a signal each, so a test can announce one
        // change without waking the listeners of the others.
        return connect(this, &FakeHomeNoticeWorld::applied, context, std::move(listener));
    }

    int popupCount() const override { return count; }
    // Stores the count as given; comparing it with the limit is left to the caller.
    void setPopupCount(int value) override { count = value; }
    bool noticeHidden() const override { return hidden; }
    QMetaObject::Connection onNoticeHiddenChanged(QObject *context, std::function<void()> listener) override
    {
        return connect(this, &FakeHomeNoticeWorld::hiddenChanged, context, std::move(listener));
    }
    // Copies: a returned member would be moved from.
    QCoro::Task<QString> closedPopupText() override { co_return QString(closedText); }
    QCoro::Task<> setClosedPopupText(QString text) override
    {
        closedText = text;
        co_return;
    }
    QCoro::Task<QString> noticedOrder() override { co_return QString(noticedOrderId); }
    QCoro::Task<> setNoticedOrder(QString orderId) override
    {
        noticedOrderId = orderId;
        co_return;
    }

    // An exact match against the list. It does not restrict the open calls below, which note links
    // that are not in it as well.
    QCoro::Task<bool> canOpenLink(QString link) override { co_return bool(openableLinks.contains(link)); }
    void openLink(const QString &link, const QString &event) override { opened << event + QLatin1Char(' ') + link; }
    // Noted in the same form as openLink() and openTypedAddress(), so the list tells the event and
    // the target but not which of the three was called.
    void openLinkOrRoute(const QString &link, const QString &event) override { opened << event + QLatin1Char(' ') + link; }
    void openTypedAddress(const QString &address, const QString &event) override
    {
        opened << event + QLatin1Char(' ') + address;
    }

    // "key{name=value,...}": the test sees which text and which values were asked for.
    QString translateFirstOf(const QStringList &keys, const QVariantMap &params = {}) const override
    {
        // QVariantMap iterates in key order, so the text does not depend on how the parameters
        // were inserted: b=2 and a=1 give "{a=1,b=2}".
        QStringList values;
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            values << it.key() + QLatin1Char('=') + it.value().toString();
        // Needs a non-empty key list, of which the first entry alone is used. The key "left" with
        // days=3 gives "left{days=3}"; without parameters the braces are left out.
        return keys.first() + (values.isEmpty() ? QString() : QLatin1Char('{') + values.join(QLatin1Char(',')) + QLatin1Char('}'));
    }
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        return connect(this, &FakeHomeNoticeWorld::textsChanged, context, std::move(listener));
    }

Q_SIGNALS:
    void applied();
    void hiddenChanged();
    void textsChanged();
};

class FakeHomeSettings final : public HomeMenus, public HomeConnectPreferences
{
public:
    QVariantList menu;
    QVariantList appBar;
    bool showSites = true;
    QVariantList sideMenuSections() const override { return menu; }
    QVariantList appBarMenuItems() const override { return appBar; }
    // The listener is not kept and the connection is an empty one, so later edits of the menus are
    // not announced. Fill them before the page reads them.
    QMetaObject::Connection onChanged(QObject *, std::function<void()>) override { return {}; }
    bool showSitesOnConnect() const override { return showSites; }
};

// The update checks started, with their options.
class FakeUpdateChecks final : public UpdateChecks
{
public:
    QList<UpdateCheckOptions> started;
    QCoro::Task<> checkForUpdate(UpdateCheckOptions options) override
    {
        // The check ends at once with no outcome; a test sees how many were started and with which
        // options.
        started << options;
        co_return;
    }
};

// The fakes a home page is built over, and the role each plays in it.
struct HomeFakes
{
    // The order follows the fields of Collaborators, and a fake repeats once for each role it
    // plays: dialogs, for instance, serves as dialogs, navigation and adverts. The tunnel
    // controller, texts and clock come from the caller; world is a HomeTexts too and can be passed
    // as texts when a test wants to see keys instead of English. The page works on these very
    // objects, so they must outlive it.
    HomeScreenState::Collaborators collaborators(VpnController &vpn, HomeTexts &texts, Clock &clock)
    {
        return {vpn, account, nodes, hosts, events, events, dialogs, dialogs, dialogs, settings, settings, updates,
                internet, world, world, world, world, texts, clock};
    }

    FakeHomeAccount account;
    FakeHomeNodes nodes;
    FakeHomeHosts hosts;
    FakeHomeEvents events;
    FakeHomeDialogs dialogs;
    FakeHomeSettings settings;
    FakeUpdateChecks updates;
    FakeHomeInternetCheck internet;
    FakeHomeNoticeWorld world;
};

// Home pages over the simulated tunnel with these fakes, for views loaded without the client.
class FakeHomeScreen final : public HomePageMaker, public HomeFakes
{
public:
    HomeScreenState *makeHomePage(QObject *owner) override;

    // Declared before texts, which is built over it; swapping the two would hand texts a model not
    // yet constructed.
    EnglishTexts englishTexts;
    LocaleHomeTexts texts{englishTexts};
    SystemClock clock;
    // Supplies the controller given to the pages, so a test drives the connection they see through
    // this rig.
    TunnelRig tunnel;
};

} // namespace vx::test
