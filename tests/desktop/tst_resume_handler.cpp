#include "support/task_runner.h"
#include "support/test_main.h"

#include "desktop/resume_handler.h"

using namespace vx;
using vx::test::runTask;

namespace {

// Records the resume work in order; the test sets the state it reads.
class RecordingResumeWork : public ResumeWork
{
public:
    // Arguments are part of an entry, as in "refreshUser 300", so a changed interval fails the
    // comparison just as a changed order does. The getters and takeInterstitialShownFlag() leave
    // no entry.
    QStringList calls;
    bool home = true;
    bool interstitialFlag = false;
    bool chosen = true;
    bool running = false;
    bool valid = true;
    // One hour, so a test that does not set it stays clear of the branch for no time left.
    std::chrono::milliseconds left{std::chrono::hours(1)};
    // The silent re-check finds a host.
    bool recheckFindsHost = false;
    bool onTop = true;
    bool popupOpen = false;
    // What the handler waited for before its popup check.
    QList<std::chrono::milliseconds> waits;

    bool homeShown() const override { return home; }
    QCoro::Task<bool> takeInterstitialShownFlag() override
    {
        // Read and clear in one step: a set flag suppresses the advert for one return only.
        const bool was = interstitialFlag;
        interstitialFlag = false;
        co_return was;
    }
    void showInterstitialAd(const QString &event) override { calls << QStringLiteral("interstitial ") + event; }
    QCoro::Task<> recordLaunchTime() override
    {
        calls << QStringLiteral("launchTime");
        co_return;
    }
    QCoro::Task<> refreshTunnelStatus() override
    {
        calls << QStringLiteral("tunnelStatus");
        co_return;
    }
    bool hostChosen() const override { return chosen; }
    QCoro::Task<> recheckHostsSilently() override
    {
        // Each search leaves one entry, which retryUntilAHostIsChosen() counts to see the timer
        // tick.
        calls << QStringLiteral("recheck");
        if (recheckFindsHost)
            chosen = true;
        co_return;
    }
    void logEvent(const QString &name) override { calls << name; }
    bool tunnelRunning() const override { return running; }
    std::chrono::milliseconds remainingTime() const override { return left; }
    void disconnectTunnel() override { calls << QStringLiteral("disconnect"); }
    bool isAccountValid() const override { return valid; }
    QCoro::Task<> refreshUser(std::chrono::seconds minimumInterval) override
    {
        calls << QStringLiteral("refreshUser %1").arg(minimumInterval.count());
        co_return;
    }
    QCoro::Task<> refreshConfig(std::chrono::seconds maxAge) override
    {
        calls << QStringLiteral("refreshConfig %1").arg(maxAge.count());
        co_return;
    }
    void checkDomainHealth() override { calls << QStringLiteral("domainHealth"); }
    bool homeOnTop() const override { return onTop; }
    bool homePopupOpen() const override { return popupOpen; }
    // The bool is formatted as a number, so the entry ends in 0 or 1: "homePopup 1" means a popup
    // was already open.
    void showHomePopup(bool alreadyShown) override { calls << QStringLiteral("homePopup %1").arg(alreadyShown); }

    // Records the wait and ends it at once.
    Sleep sleeper()
    {
        // The lambda captures this, so a handler built with it must not outlive this object. The
        // tests declare the work before the handler, which destroys the handler first.
        return [this](std::chrono::milliseconds delay) {
            waits << delay;
            return endAtOnce();
        };
    }
    // Static, so that a test with its own sleep lambda can return a finished wait as well.
    static QCoro::Task<> endAtOnce() { co_return; }
};

} // namespace

// A return to the foreground: its order of work, what it skips without a host or a home page,
// and the host retry that runs while no host is chosen.
class TestResumeHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The columns up to popupOpen are state given to the fake; the last two are the expected calls
    // and whether the host retry is left running.
    void resume_data()
    {
        QTest::addColumn<bool>("interstitialFlag");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("homeAfterwards");
        QTest::addColumn<bool>("onTop");
        QTest::addColumn<bool>("popupOpen");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("retrying");

        QTest::newRow("signed in with time")
            << true << true << false << true << 3600 << true << true << false
            << QStringList{"launchTime", "tunnelStatus", "app_open", "refreshUser 300", "refreshConfig 60", "homePopup 0",
                           "domainHealth"}
            << false;
        // The clear flag puts the advert first, and the account is not valid, so refreshUser is
        // missing from the list.
        QTest::newRow("advert after an ordinary return")
            << false << true << false << false << 3600 << true << true << false
            << QStringList{"interstitial wakeup", "launchTime", "tunnelStatus", "app_open", "refreshConfig 60",
                           "homePopup 0", "domainHealth"}
            << false;
        // With the tunnel running and 0 seconds left, the disconnect comes before the refreshes,
        // and the user refresh passes 15 seconds instead of 300.
        QTest::newRow("no time left while connected")
            << true << true << true << true << 0 << true << true << false
            << QStringList{"launchTime", "tunnelStatus", "app_open", "disconnect", "refreshUser 15", "refreshConfig 60",
                           "homePopup 0", "domainHealth"}
            << false;
        // The search finds nothing, so chosen stays false: both refreshes are skipped and the
        // retry is left running, while the popup and the domain check still happen.
        QTest::newRow("no host: silent search, no refreshes")
            << true << false << false << true << 3600 << true << true << false
            << QStringList{"launchTime", "tunnelStatus", "recheck", "app_open", "homePopup 0", "domainHealth"} << true;
        // The return is still logged, but everything after app_open needs the home page and is
        // dropped.
        QTest::newRow("home gone meanwhile")
            << true << true << false << true << 3600 << false << false << false
            << QStringList{"launchTime", "tunnelStatus", "app_open"} << false;
        // An open popup does not skip the step; showHomePopup() is called all the same and is told
        // so.
        QTest::newRow("popup open on return")
            << true << true << false << false << 3600 << true << true << true
            << QStringList{"launchTime", "tunnelStatus", "app_open", "refreshConfig 60", "homePopup 1", "domainHealth"}
            << false;
        // Only the popup entry goes. No wait is recorded either, which resume() checks by
        // comparing the two counts.
        QTest::newRow("another page over home: no popup check")
            << true << true << false << false << 3600 << true << false << false
            << QStringList{"launchTime", "tunnelStatus", "app_open", "refreshConfig 60", "domainHealth"} << false;
    }

    void resume()
    {
        RecordingResumeWork work;
        QFETCH(bool, homeAfterwards);
        QFETCH(int, secondsLeft);
        QFETCH(bool, interstitialFlag);
        work.interstitialFlag = interstitialFlag;
        QFETCH(bool, chosen);
        QFETCH(bool, running);
        QFETCH(bool, valid);
        work.chosen = chosen;
        work.running = running;
        work.valid = valid;
        work.left = std::chrono::seconds(secondsLeft);
        QFETCH(bool, popupOpen);
        work.popupOpen = popupOpen;
        ResumeHandler handler(work, std::chrono::seconds(60), work.sleeper());
        // Changed only after the handler is built with home still true, so the row covers a page
        // that goes away in between, not one that was never there.
        work.home = homeAfterwards;
        QFETCH(bool, onTop);
        work.onTop = onTop;
        QVERIFY(runTask(handler.onAppResumed()));
        // QTEST compares with the column of that name, so calls and retrying need no QFETCH.
        QTEST(work.calls, "calls");
        QTEST(handler.retryTimerActive(), "retrying");
        // Holds for both start values: a flag left set would swallow the advert of the next return
        // too.
        QVERIFY(!work.interstitialFlag);
        // The popup check comes 300 ms after the return.
        QCOMPARE(work.waits.size(), int(work.calls.filter(QStringLiteral("homePopup")).size()));
        for (auto wait : work.waits)
            QCOMPARE(wait, std::chrono::milliseconds(300));
    }

    // The user moves to another page during the wait: the popup does not open over it.
    void noPopupOverAPageOpenedMeanwhile()
    {
        RecordingResumeWork work;
        // Home is on top when the wait begins and covered when it ends, so the handler has to look
        // after the wait and cannot rely on an earlier answer.
        ResumeHandler handler(work, std::chrono::seconds(60), [&work](std::chrono::milliseconds) {
            work.onTop = false;
            return RecordingResumeWork::endAtOnce();
        });
        QVERIFY(runTask(handler.onAppResumed()));
        // Joined into one string because the entry ends in 0 or 1, and a search for a whole entry
        // would miss one of the two.
        QVERIFY(!work.calls.join(' ').contains(QStringLiteral("homePopup")));
        QVERIFY(work.calls.contains(QStringLiteral("domainHealth")));
    }

    void onlyTheActiveStateResumes_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("home");
        QTest::addColumn<bool>("resumed");
        QTest::newRow("active") << int(Qt::ApplicationActive) << true << true;
        QTest::newRow("inactive") << int(Qt::ApplicationInactive) << true << false;
        // The active state alone is not enough: without a home page nothing is called, not even
        // recordLaunchTime().
        QTest::newRow("active without home") << int(Qt::ApplicationActive) << false << false;
    }

    void onlyTheActiveStateResumes()
    {
        QFETCH(int, state);
        QFETCH(bool, home);
        QFETCH(bool, resumed);
        RecordingResumeWork work;
        work.home = home;
        // No sleep is passed, so the handler keeps its default one. The test looks for app_open,
        // which comes before the popup wait.
        ResumeHandler handler(work);
        handler.onApplicationStateChanged(Qt::ApplicationState(state));
        if (resumed)
            QTRY_VERIFY(work.calls.contains(QStringLiteral("app_open")));
        else
            QVERIFY(work.calls.isEmpty());
    }

    // The retry searches every interval until a host is chosen, then stops; a new start with a
    // host chosen starts nothing.
    void retryUntilAHostIsChosen()
    {
        RecordingResumeWork work;
        work.chosen = false;
        // A 20 ms interval lets several ticks fit easily into the time QTRY_VERIFY keeps polling.
        ResumeHandler handler(work, std::chrono::milliseconds(20));
        handler.startDomainRetryTimer();
        QVERIFY(handler.retryTimerActive());
        // A loaded machine may run several ticks between two looks.
        QTRY_VERIFY(work.calls.count(QStringLiteral("recheck")) >= 2);
        // Nothing tells the handler about this change; it can only find out by asking hostChosen()
        // again, which is why the next check polls.
        work.chosen = true;
        QTRY_VERIFY(!handler.retryTimerActive());
        handler.startDomainRetryTimer();
        QVERIFY(!handler.retryTimerActive());
    }
};

// Q_OBJECT is used inside a .cpp file here, so the moc output has to be included after the class
// definition.
VX_TEST_MAIN(TestResumeHandler)
#include "tst_resume_handler.moc"
