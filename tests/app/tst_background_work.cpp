/*
 * Tests BackgroundWork with services whose answers are set by the test, an event log kept in
 * memory and a clock that moves when a test changes m_now. The expected run prepares the services,
 * records itself as an event and a last-run time and, if the stored next date has passed or can't
 * be used, tries the hosts in turn until one answers; if none does, it asks for a silent recheck.
 * The fixture is rebuilt for each row, and init also clears the stored keys, because the
 * preferences lie outside the test object.
 */
#include "support/task_runner.h"
#include "support/test_main.h"

#include "app/background_work.h"
#include "core/remote_config.h"
#include "platform/event_log.h"
#include "platform/preference_store.h"

#include <stdexcept>

using namespace vx;

namespace {

// The upper fields mix answers set before a run with notes on what was called, read afterwards.
// The coroutines here finish without suspending, so a test controls the outcome entirely through
// these fields.
class FakeServices : public BackgroundServices
{
public:
    bool prepareFails = false;
    // Stays without a value until prepare is called, which lets a test tell a call with false from
    // no call at all.
    std::optional<bool> preparedWithDefaultSchedule;
    QString chosen;
    QString admin;
    QStringList saved;
    // Hosts whose refresh succeeds; one missing from this list is still noted as tried, but fails.
    QStringList working;
    // Keeps call order and repeats, so a host asked twice would show.
    QStringList tried;
    QStringList stateCodes;
    bool rechecked = false;

    QCoro::Task<> prepare(bool useDefaultSchedule) override
    {
        // Noted before the throw, so a failing prepare still counts as called. The exception comes
        // out where the returned task is awaited, not at the call.
        preparedWithDefaultSchedule = useDefaultSchedule;
        if (prepareFails)
            throw std::runtime_error("no services");
        co_return;
    }
    QString chosenHost() const override { return chosen; }
    QString adminHost() const override { return admin; }
    QStringList savedHosts() const override { return saved; }
    // Host and code are taken by value: a coroutine keeps such parameters in its own frame,
    // whereas a reference could dangle after a suspension.
    QCoro::Task<bool> refreshConfig(QString host, QString stateCode) override
    {
        tried << host;
        stateCodes << stateCode;
        co_return working.contains(host);
    }
    QCoro::Task<> recheckHostsSilently() override
    {
        rechecked = true;
        co_return;
    }
};

class RecordingEvents : public EventLog
{
public:
    QList<QPair<QString, QVariantMap>> events;
    void logEvent(const QString &name, const QVariantMap &parameters) override { events.append({name, parameters}); }
};

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

} // namespace

// The work of a run without a window, over fake services and a clock of the test's own.
class TestBackgroundWork : public QObject
{
    Q_OBJECT

private:
    QDateTime m_now;
    std::unique_ptr<PreferenceStore> m_prefs;
    FakeServices m_services;
    RecordingEvents m_events;
    std::unique_ptr<BackgroundWork> m_work;

    // A missing key and an empty value both give an empty string. The name doesn't clash with the
    // pref namespace, because before :: the compiler looks up only namespaces and types.
    QString pref(const QString &key) const { return m_prefs->getPrefString(key).value_or(QString()); }

private Q_SLOTS:
    void init()
    {
        m_now = utc("2026-05-15T12:00:00Z");
        m_prefs = std::make_unique<PreferenceStore>(openPlatformPreferences());
        // Loading is asynchronous; the removals below wait for it, so they act on a loaded store.
        QTRY_VERIFY(m_prefs->isLoaded());
        // A last run or next date left by an earlier row would change whether the work is due and
        // what the event reports.
        for (const char *key : {"backgroundLastRun", "foregroundLastRun", pref::nextConfig.name})
            QVERIFY(test::runTask(m_prefs->removePref(QString::fromLatin1(key))));
        m_services = FakeServices();
        m_events.events.clear();
        // The lambda reads m_now at each call, so a test can move the clock after the work is
        // built. The fixed zone makes local times independent of the machine: 12:00 UTC is 14:00
        // in Berlin in May.
        m_work = std::make_unique<BackgroundWork>(m_services, *m_prefs, m_events, [this] { return m_now; },
                                                  QTimeZone("Europe/Berlin"));
    }

    void cleanup()
    {
        // The work goes first because it was built over the store that is released next.
        m_work.reset();
        m_prefs.reset();
    }

    void recordsFirstAndLaterRuns()
    {
        QVERIFY(test::runTask(m_work->logBackgroundRun(QStringLiteral(" Background "), QStringLiteral("headless"))));
        // The key comes from the source trimmed and in lower case: " Background " is stored under
        // backgroundLastRun, while the event below keeps the text as given, blanks included.
        QTRY_COMPARE(pref(QStringLiteral("backgroundLastRun")), QStringLiteral("2026-05-15 14:00:00.000"));
        QCOMPARE(m_events.events.size(), 1);
        QCOMPARE(m_events.events[0].first, QString::fromLatin1(kEventScheduledProcessRun));
        // A first run is marked by value 1, with duration 0 and an empty last_run because there is
        // nothing to measure from.
        QCOMPARE(m_events.events[0].second, (QVariantMap{{QStringLiteral("value"), 1},
                                                          {QStringLiteral("type"), QStringLiteral(" Background  - headless")},
                                                          {QStringLiteral("duration"), qint64(0)},
                                                          {QStringLiteral("last_run"), QString()}}));

        // 90 minutes and 30 seconds later; the event reports 90, so duration counts whole minutes
        // and drops the rest.
        m_now = m_now.addSecs(90 * 60 + 30);
        QVERIFY(test::runTask(m_work->logBackgroundRun(QStringLiteral("background"), QString())));
        // With an empty second argument the type ends after the blank, with no dash. The last_run
        // shown is the previous time cut to minutes, not the current one.
        QCOMPARE(m_events.events[1].second, (QVariantMap{{QStringLiteral("value"), 0},
                                                          {QStringLiteral("type"), QStringLiteral("background ")},
                                                          {QStringLiteral("duration"), qint64(90)},
                                                          {QStringLiteral("last_run"), QStringLiteral("2026-05-15 14:00")}}));
        QTRY_COMPARE(pref(QStringLiteral("backgroundLastRun")), QStringLiteral("2026-05-15 15:30:30.000"));
    }

    void run_data()
    {
        QTest::addColumn<QString>("nextConfig");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("admin");
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QStringList>("working");
        QTest::addColumn<QStringList>("tried");
        QTest::addColumn<bool>("rechecked");

        const QStringList none;
        // The clock stands at 12:00 UTC, so a date ten minutes ahead stops the run before any host
        // is tried, and no recheck is asked for either.
        QTest::newRow("not due yet") << "2026-05-15T12:10:00.000Z" << "a" << "" << QStringList{"b"} << QStringList{"a"}
                                     << none << false;
        // The first host answers, so b is never asked.
        QTest::newRow("due") << "2026-05-15T11:50:00.000Z" << "a" << "" << QStringList{"a", "b"} << QStringList{"a"}
                             << QStringList{"a"} << false;
        QTest::newRow("an unreadable date counts as due") << "soon" << "a" << "" << none << QStringList{"a"}
                                                          << QStringList{"a"} << false;
        // The order is chosen, admin, then saved hosts. Here a and h fail, the saved a is skipped
        // as already tried, b answers and c is left alone.
        QTest::newRow("hosts in turn, each once") << "" << "a" << "h" << QStringList{"a", "b", "c"} << QStringList{"b", "c"}
                                                  << QStringList{"a", "h", "b"} << false;
        QTest::newRow("none answers") << "" << "" << "" << QStringList{"b", "c"} << none << QStringList{"b", "c"} << true;
        // With no host to try, the run goes straight to the recheck, just as when all have failed.
        QTest::newRow("no host known") << "" << "" << "" << none << none << none << true;
    }

    void run()
    {
        QFETCH(QString, nextConfig);
        QFETCH(QString, chosen);
        QFETCH(QString, admin);
        QFETCH(QStringList, saved);
        QFETCH(QStringList, working);
        QFETCH(QStringList, tried);
        QFETCH(bool, rechecked);
        // An empty cell leaves the date unset, which counts as due.
        if (!nextConfig.isEmpty())
            QVERIFY(test::runTask(m_prefs->set(pref::nextConfig, nextConfig)));
        m_services.chosen = chosen;
        m_services.admin = admin;
        m_services.saved = saved;
        m_services.working = working;

        QVERIFY(test::runTask(m_work->backgroundFetchHeadlessTask(QStringLiteral("t1"), false)));
        // Holds for the row that isn't due as well: the services are prepared whatever the date
        // says.
        QCOMPARE(m_services.preparedWithDefaultSchedule, std::optional<bool>(true));
        QCOMPARE(m_services.tried, tried);
        QCOMPARE(m_services.rechecked, rechecked);
        for (const QString &code : m_services.stateCodes)
            QCOMPARE(code, QStringLiteral("bh"));
        // Every run is recorded, due or not.
        QCOMPARE(m_events.events.size(), 1);
    }

    // The same work started from the foreground: the default schedule isn't requested, and the
    // state code is fh where the headless task sends bh.
    void foregroundRun()
    {
        m_services.saved = {QStringLiteral("a")};
        QVERIFY(test::runTask(m_work->runBackgroundWork(QString::fromLatin1(kSourceForeground), false)));
        QCOMPARE(m_services.preparedWithDefaultSchedule, std::optional<bool>(false));
        QCOMPARE(m_services.stateCodes, QStringList{QStringLiteral("fh")});
        QCOMPARE(m_events.events[0].second.value(QStringLiteral("type")).toString(),
                 QStringLiteral("foreground - headless"));
        // The foreground has a last-run key of its own, so its runs don't alter the duration
        // reported for background ones.
        QTRY_VERIFY(!pref(QStringLiteral("foregroundLastRun")).isEmpty());
    }

    void endsWithoutItsServices_data()
    {
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<bool>("prepareFails");
        QTest::newRow("timed-out task") << true << false;
        QTest::newRow("services fail") << false << true;
    }

    void endsWithoutItsServices()
    {
        QFETCH(bool, timedOut);
        QFETCH(bool, prepareFails);
        m_services.prepareFails = prepareFails;
        // With a saved host and no next date, a normal run would try a; the empty lists below
        // therefore show that the work really stopped early.
        m_services.saved = {QStringLiteral("a")};
        // Both cases must still finish as a completed task: the exception from prepare may not
        // reach the caller.
        QVERIFY(test::runTask(m_work->backgroundFetchHeadlessTask(QStringLiteral("t2"), timedOut)));
        // This tells the two cases apart: a timed-out task ends before prepare is called, the
        // other one during it. Neither records an event.
        QCOMPARE(m_services.preparedWithDefaultSchedule.has_value(), !timedOut);
        QVERIFY(m_services.tried.isEmpty());
        QVERIFY(!m_services.rechecked);
        QVERIFY(m_events.events.isEmpty());
    }
};

VX_TEST_MAIN(TestBackgroundWork)
#include "tst_background_work.moc"
