/*
 * Tests when an update is offered and how a check runs from start to end. Some tests pass plain
 * facts to the functions that decide on an offer and read the announced size and hash; the others
 * run an UpdateChecker with a fake host, a real DialogHost and a configuration whose update record
 * also carries the flag for a running check. Such a test fills the record, starts the check
 * detached, answers its dialogs as a user would, and waits for the task to end and the flag to
 * clear.
 */
#include "support/english_texts.h"
#include "support/loopback.h"
#include "support/test_main.h"

#include "ui/dialog_host.h"
#include "desktop/update_check.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "core/translation.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

using namespace vx;

namespace {

// Stands in for the page and the application around a check. Links and events are only collected
// in lists, so nothing is opened or sent.
class FakeUpdateHost : public UpdateHost
{
public:
    bool onScreen = true;
    bool refreshFails = false;
    // Runs when the configuration is refreshed (the page may go away meanwhile).
    std::function<void()> onRefresh;
    int refreshes = 0;
    QStringList events;
    QStringList opened;

    bool pageOnScreen() const override { return onScreen; }
    QCoro::Task<> refreshConfig(std::chrono::milliseconds) override
    {
        // Counted before anything can fail, so a failed refresh counts too. onRefresh runs next
        // and lets a test change the page state while the check is waiting for the refresh.
        ++refreshes;
        if (onRefresh)
            onRefresh();
        // Thrown inside the coroutine, so it reaches the checker where it awaits the refresh.
        if (refreshFails)
            throw std::runtime_error("configuration fetch failed");
        co_return;
    }
    void openLink(const QString &link, const QString &) override { opened << link; }
    void logEvent(const QString &name) override { events << name; }
};

// The flag sits in the update record itself, next to the version and the link. A record without
// the key reads as no check running.
bool updating(const RemoteConfig &config)
{
    return config.updateInfo().value(QString::fromLatin1(kUpdateIsUpdating)).toBool();
}

// The default force version 0 is below any version used here, so an offer can be declined unless a
// test says otherwise.
QVariantMap info(const QString &version, const QString &forceVersion = QStringLiteral("0"))
{
    return {{"version", version},
            {"force_version", forceVersion},
            {"message", "Faster"},
            {"url", "https://dl.example.test/app/manifest.plist"}};
}

// Swallows what the task throws, because the tests care only that it ended, and sets the flag on
// both paths. done must outlive the task, so a test has to wait for it before the local goes out
// of scope.
QCoro::Task<> runAndMark(QCoro::Task<> task, bool *done)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
    *done = true;
}

// The last entry is the topmost dialog. With none open the result is empty, so a test can start
// polling before a dialog appears.
QString topView(const DialogHost &dialogs)
{
    const QVariantList open = dialogs.dialogs();
    return open.isEmpty() ? QString() : open.last().toMap().value("view").toString();
}

QVariantMap topOptions(const DialogHost &dialogs)
{
    const QVariantList open = dialogs.dialogs();
    return open.isEmpty() ? QVariantMap() : open.last().toMap().value("options").toMap();
}

} // namespace

// When an update is offered, how it is answered, and that a check never blocks the next.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

    QNetworkAccessManager m_network;
    QTemporaryDir m_downloads;
    DialogHost m_dialogs{nullptr};
    FakeUpdateHost m_host;
    test::EnglishTexts m_texts;
    RemoteConfig m_config;
    // Declared last, so it is destroyed before the members that are passed to it.
    std::unique_ptr<UpdateChecker> m_checker;

    DialogHost &dialogs() { return m_dialogs; }
    // The leading :: picks the free function, which this member of the same name hides. The slots
    // below need vx:: for the same reason.
    QString topView() const { return ::topView(m_dialogs); }
    QVariantMap topOptions() const { return ::topOptions(m_dialogs); }

    bool start(UpdateCheckOptions options, bool *done)
    {
        *done = false;
        // Returns when the check first suspends, not when it ends. A check that has nothing to
        // wait for has already set done by then, which everyWayOutClearsTheFlag() uses for its
        // second check.
        startDetached(runAndMark(m_checker->checkForUpdate(options), done));
        return true;
    }

private Q_SLOTS:
    void init()
    {
        // These members live as long as the test object, so they are put back for each row: an old
        // update record or onRefresh callback would change the next one.
        m_config = RemoteConfig();
        m_host = FakeUpdateHost{};
        // No native updater: an accepted offer never reaches a download in these tests.
        m_checker = std::make_unique<UpdateChecker>(dialogs(), m_host,
                                                    UpdateInstallSetup{[this]() -> QNetworkAccessManager & { return m_network; },
                                                                       nullptr, m_downloads.path()}, m_texts, m_config,
                                                    UpdateCheckWaits{std::chrono::milliseconds(10), 3,
                                                                     std::chrono::milliseconds(100)});
    }

    void cleanup()
    {
        // The order matters: closing the dialogs answers any check that still waits on one, only
        // then can the flag clear, and the checker goes last, when no check is running.
        while (dialogs().count() > 0)
            dialogs().closeTop();
        QTRY_VERIFY(!updating(m_config));
        m_checker.reset();
    }

    // The running version is 3.2.0 in all rows, so 3.3.0 is newer while 3.2.0 and 3.1.9 are not. A
    // row without an offer also expects no force and an empty link.
    void decideUpdate_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("channelRule");
        QTest::addColumn<QString>("allChannelMode");
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("offer");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("link");
        const QString link = QStringLiteral("https://dl.example.test/app/manifest.plist?v=3.3.0");
        QTest::newRow("same version") << "seo" << true << "" << info("3.2.0") << "en" << false << false << "";
        QTest::newRow("older announced") << "seo" << true << "" << info("3.1.9") << "en" << false << false << "";
        QTest::newRow("no record") << "seo" << true << "" << QVariantMap() << "en" << false << false << "";
        // The running 3.2.0 is below the force version 3.2.1, so the offer is forced.
        QTest::newRow("newer, seo forces") << "seo" << true << "" << info("3.3.0", "3.2.1") << "en" << true << true << link;
        QTest::newRow("seo ignores the channel mode")
            << "seo" << true << "off" << info("3.3.0", "3.2.1") << "en" << true << true << link;
        // Forcing needs a version strictly below the limit: 3.2.0 against 3.2.0 leaves the offer
        // optional.
        QTest::newRow("newer, not below the force version")
            << "seo" << true << "" << info("3.3.0", "3.2.0") << "en" << true << false << link;
        // The same record is forced on seo; on web the check mode turns it into an optional offer.
        QTest::newRow("check mode never forces")
            << "web" << true << "check" << info("3.3.0", "3.2.1") << "en" << true << false << link;
        // 3.3.0 is newer, yet web gets no offer while its mode is empty or, as in the next row,
        // unknown.
        QTest::newRow("other channel, no mode") << "web" << true << "" << info("3.3.0") << "en" << false << false << "";
        QTest::newRow("other channel, unknown mode")
            << "web" << true << "later" << info("3.3.0") << "en" << false << false << "";
        // With the rule off, web needs no mode. 3.2.0 is below 9.0.0, so the offer is forced as
        // well.
        QTest::newRow("channel rule off forces")
            << "web" << false << "" << info("3.3.0", "9.0.0") << "en" << true << true << link;
        // The language goes into the file name, so manifest.plist becomes manifest_zh_hans.plist,
        // and then the version is added. English keeps the plain name.
        QVariantMap chinese = info("3.3.0");
        QTest::newRow("manifest per language")
            << "seo" << true << "" << chinese << "zh_hans" << true << false
            << "https://dl.example.test/app/manifest_zh_hans.plist?v=3.3.0";
        // A link that names no manifest file keeps its path even for zh_hans. It already has a
        // query, so the version is joined with & instead of ?.
        QVariantMap query = info("3.3.0");
        query["url"] = "https://dl.example.test/get?os=mac";
        QTest::newRow("link with a query") << "seo" << true << "" << query << "zh_hans" << true << false
                                           << "https://dl.example.test/get?os=mac&v=3.3.0";
    }
    void decideUpdate()
    {
        QFETCH(QString, channel);
        QFETCH(bool, channelRule);
        QFETCH(QString, allChannelMode);
        QFETCH(QVariantMap, record);
        QFETCH(QString, language);
        QFETCH(bool, offer);
        QFETCH(bool, forced);
        QFETCH(QString, link);
        const UpdateDecision decision =
            vx::decideUpdate(UpdateFacts{QStringLiteral("3.2.0"), channel, allChannelMode, language, record, channelRule});
        QCOMPARE(decision.offer, offer);
        QCOMPARE(decision.forced, forced);
        QCOMPARE(decision.link, link);
    }

    void announcedIntegrity_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("sha");
        // A SHA-256 in hex has 64 digits. It is announced in upper case and expected back in lower
        // case.
        const QString sha(64, QLatin1Char('A'));
        QTest::newRow("none") << QVariantMap() << qint64(-1) << QByteArray();
        QTest::newRow("both") << QVariantMap{{"size", "1024"}, {"sha256", sha}} << qint64(1024)
                              << QByteArray(64, 'a');
        // "big" is not a number and "abc" is not 64 digits long. Both count as not announced, not
        // as an error.
        QTest::newRow("unreadable") << QVariantMap{{"size", "big"}, {"sha256", "abc"}} << qint64(-1) << QByteArray();
    }
    void announcedIntegrity()
    {
        QFETCH(QVariantMap, record);
        QFETCH(qint64, size);
        QFETCH(QByteArray, sha);
        const InstallerIntegrity integrity = vx::announcedIntegrity(record);
        // The table uses -1 for a size that is not announced, which keeps the optional out of the
        // columns.
        QCOMPARE(integrity.size.value_or(-1), size);
        QCOMPARE(integrity.sha256Hex, sha);
    }

    // However a check ends, the next one is not blocked.
    void everyWayOutClearsTheFlag_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("interactive");
        // Names what goes wrong on the way; empty means nothing does.
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("dialogTitle"); // the dialog the check waits on; empty: none
        // This row and the next differ only in interactive: a silent check with nothing to offer
        // ends without a dialog.
        QTest::newRow("no update, silent") << "3.2.0" << false << "" << "";
        QTest::newRow("no update, interactive") << "3.2.0" << true << "" << "You have the latest version";
        QTest::newRow("no page after the refresh") << "3.3.0" << false << "page leaves at refresh" << "";
        QTest::newRow("page leaves before the offer") << "3.3.0" << false << "page leaves before offer" << "";
        QTest::newRow("refresh fails") << "3.3.0" << true << "refresh fails" << "";
        QTest::newRow("offer dismissed") << "3.3.0" << true << "" << "New version";
    }
    void everyWayOutClearsTheFlag()
    {
        QFETCH(QString, version);
        QFETCH(bool, interactive);
        QFETCH(QString, event);
        QFETCH(QString, dialogTitle);
        m_config.updateInfo() = info(version);
        m_host.refreshFails = event == QLatin1String("refresh fails");
        // The page goes away inside the refresh itself, so it is already gone when the check
        // carries on.
        if (event == QLatin1String("page leaves at refresh"))
            m_host.onRefresh = [this] { m_host.onScreen = false; };
        if (event == QLatin1String("page leaves before offer"))
            // On the next turn of the loop: the check is then waiting out its offer delay.
            m_host.onRefresh = [this] { QTimer::singleShot(0, [this] { m_host.onScreen = false; }); };

        bool done = false;
        start(UpdateCheckOptions{true, true, interactive}, &done);
        if (!dialogTitle.isEmpty()) {
            QTRY_COMPARE(topOptions().value("title").toString(), dialogTitle);
            QVERIFY(updating(m_config));
            // A second check while this one runs returns at once and shows nothing.
            bool secondDone = false;
            start(UpdateCheckOptions{true, true, interactive}, &secondDone);
            QVERIFY(secondDone);
            QCOMPARE(dialogs().count(), 1);
            // Closing without confirm() is the dismissal that the first check is waiting for.
            dialogs().close(dialogs().topHandle());
        }
        QTRY_VERIFY(done);
        QVERIFY(!updating(m_config));
        QCOMPARE(dialogs().count(), 0); // the busy dialog too
        // One refresh in all: a failed one is not repeated, and the blocked second check must not
        // have fetched the configuration either.
        QCOMPARE(m_host.refreshes, 1);
    }

    void acceptedOfferOpensTheUpdater()
    {
        m_config.updateInfo() = info(QStringLiteral("3.3.0"));
        // A closed port on the local machine makes the download fail without any outside server.
        const QString url = QStringLiteral("http://127.0.0.1:%1/manifest.plist").arg(test::closedLoopbackPort());
        m_config.updateInfo().insert("url", url);
        bool done = false;
        start(UpdateCheckOptions{true, false, false}, &done);
        QTRY_COMPARE(topOptions().value("title").toString(), QStringLiteral("New version"));
        QCOMPARE(topOptions().value("leadingMessage").toString(), QStringLiteral("Version 3.3.0 is available.\nFaster"));
        // An optional offer may be dismissed by a click beside it; the forced one in
        // declinedForcedOfferComesBack() may not.
        QCOMPARE(dialogs().dialogs().last().toMap().value("barrierDismissible").toBool(), true);
        // Only answers the offer. The updater's own dialog follows later, so the next check polls
        // for it.
        QVERIFY(dialogs().confirm(dialogs().topHandle()));

        QTRY_COMPARE(topView(), QString::fromLatin1(kUpdateDialogView));
        QVERIFY(!updating(m_config)); // the answer ended the check
        QCOMPARE(m_host.events, QStringList{"in_app_update"});
        // The download of an unreachable link fails; the page opens once by itself.
        QTRY_COMPARE(m_host.opened, QStringList{url + "?v=3.3.0"});
        // The flag cleared with the answer, but the task may still be running. The updater dialog
        // is closed first, then the test waits for done, which is a local variable.
        dialogs().closeTop();
        QTRY_VERIFY(done);
    }

    void declinedForcedOfferComesBack()
    {
        m_config.updateInfo() = info(QStringLiteral("3.3.0"), QStringLiteral("3.2.1"));
        bool done = false;
        start(UpdateCheckOptions{false, false, false}, &done);
        QTRY_COMPARE(topOptions().value("title").toString(), QStringLiteral("New version"));
        QCOMPARE(dialogs().dialogs().last().toMap().value("barrierDismissible").toBool(), false);
        // The next offer has the same title, so only a different handle proves that it is a new
        // dialog.
        const int first = dialogs().topHandle();
        dialogs().close(first);
        // The first check ends even though its offer comes back: it does not wait for the round
        // that follows.
        QTRY_VERIFY(done);
        // The check starts again and offers once more.
        QTRY_VERIFY(dialogs().count() == 1 && dialogs().topHandle() != first
                    && topOptions().value("title").toString() == QLatin1String("New version"));
        QVERIFY(updating(m_config));
        // Once the running version is the newest, the next round finds nothing.
        m_config.updateInfo().insert("version", "3.2.0");
        // Declines the second offer as well, which starts another round that reads the changed
        // record.
        dialogs().closeTop();
        // The test started a check that was not interactive, yet the round after a declined forced
        // offer does tell the user that nothing is newer.
        QTRY_COMPARE(topOptions().value("title").toString(), QStringLiteral("You have the latest version"));
        dialogs().closeTop();
        // The repeated rounds set no done flag of this test, so the cleared update flag is the
        // sign that the last one has ended.
        QTRY_VERIFY(!updating(m_config));
    }
};

VX_TEST_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
