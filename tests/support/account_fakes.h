#pragma once

#include "core/async.h"
#include "screens/account/account_page_ports.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace vx::test {

// Records the routes an account page opens and how it leaves.
class FakeAccountNavigation final : public AccountNavigation
{
public:
    QList<QPair<QString, QVariantMap>> opened;
    int backs = 0;
    QStringList closedThrough;
    void openRoute(RouteId route, const QVariantMap &args) override { opened.append({routeName(route), args}); }
    void back() override { ++backs; }
    void closeThrough(const QString &prev) override { closedThrough << prev; }
    QList<RouteId> pages;  // the routes that have a page
    int homes = 0;
    bool hasPage(RouteId route) const override { return pages.contains(route); }
    void goHome() override { ++homes; }
};

// Records an account page's failures and messages and counts its busy popups still open.
class FakeAccountNotices final : public AccountNotices
{
public:
    QList<QPair<QString, QString>> failures;
    QList<QPair<QString, QString>> messages;
    int busyOpen = 0;
    int busyShown = 0;
    void showFailure(const QString &titleKey, const QString &message) override { failures.append({titleKey, message}); }
    void showMessage(const QString &titleKey, const QString &message) override { messages.append({titleKey, message}); }
    QList<QPair<QString, QString>> successes;
    QCoro::Task<> showSuccess(QString titleKey, QString message) override
    {
        successes.append({titleKey, message});
        co_return;
    }
    int showBusy() override
    {
        ++busyOpen;
        return ++busyShown;
    }
    void closeBusy(int) override { --busyOpen; }
};

// Records the signed-in pages' dialogs; the deletion's confirmation types answer.typed into the
// page and confirms when the phrase matches (or cancels when confirmDeletions is false).
class FakeAccountDialogs final : public AccountDialogs
{
public:
    QList<QPair<QString, QString>> successes;
    QList<QPair<QString, QString>> errors;
    QList<bool> prompts;  // replace flag of each account prompt
    int deletionAsks = 0;
    bool confirmDeletions = true;
    QString typed;

    QCoro::Task<> showSuccess(QString title, QString message, bool) override
    {
        successes.append({title, message});
        co_return;
    }
    void showError(const QString &title, const QString &message) override { errors.append({title, message}); }
    QCoro::Task<bool> confirmDeletion(QObject *page) override
    {
        ++deletionAsks;
        page->setProperty("confirmationText", typed);
        co_return confirmDeletions && page->property("phraseMatches").toBool();
    }
    void promptAccountRequired(bool replace) override { prompts << replace; }
    QStringList tours;  // pages whose guided tour was asked for
    void showPageTour(const QString &page) override { tours << page; }
};

// Records what the account pages ask to follow a sign-in; the reloads can be held open to
// see what a page does while it waits for them.
class FakeAccountFollowUp final : public AccountFollowUp
{
public:
    QStringList refreshedTokens;
    int refreshesDone = 0;
    int nodeRefreshes = 0;
    int selectionClears = 0;
    int homeNoticeResets = 0;
    int configRefreshes = 0;
    // Runs when a page reloads the configuration, as if a new one arrived.
    std::function<void()> configArrives;
    int countryDetections = 0;
    std::optional<qint64> lastCheck;
    bool known = false;
    QList<QPair<QString, QVariantMap>> events;

    // Reloads started after this wait for release().
    void hold() { m_gate = std::make_shared<Latch>(); }
    void release()
    {
        if (m_gate)
            m_gate->open();
    }

    QCoro::Task<> refreshConfigAndAccesses(QString token) override
    {
        refreshedTokens << token;
        if (const std::shared_ptr<Latch> gate = m_gate)
            co_await gate->wait();
        ++refreshesDone;
    }
    void refreshNodes() override { ++nodeRefreshes; }
    void clearNodeSelection() override { ++selectionClears; }
    void logEvent(const QString &name, const QVariantMap &parameters) override { events.append({name, parameters}); }
    void showHomeNoticesAgain() override { ++homeNoticeResets; }
    QCoro::Task<> refreshConfig() override
    {
        ++configRefreshes;
        if (configArrives)
            configArrives();
        co_return;
    }
    std::optional<qint64> lastCountryCheck() const override { return lastCheck; }
    bool countryKnown() const override { return known; }
    void detectCountry() override { ++countryDetections; }
    QStringList adverts;  // the interstitials asked for, by event
    void showInterstitialAd(const QString &event) override { adverts << event; }
    int quietUpdateChecks = 0;
    void checkForUpdateQuietly() override { ++quietUpdateChecks; }

private:
    std::shared_ptr<Latch> m_gate;
};

} // namespace vx::test
