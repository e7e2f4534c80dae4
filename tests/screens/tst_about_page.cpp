// The about page's state without a window: its version line and the update check it starts.
#include "support/english_texts.h"
#include "support/test_main.h"

#include "core/app_statics.h"
#include "desktop/update_checks.h"
#include "screens/about/about_page_state.h"
#include "ui/route_pages.h"

using namespace vx;

namespace {

// Stands in for the real update check and notes the options of a call. QCoro::Task runs its body
// at the call, so started is filled as soon as checkForUpdate returns, with no event loop needed.
class RecordedChecks final : public UpdateChecks
{
public:
    QList<UpdateCheckOptions> started;
    QCoro::Task<> checkForUpdate(UpdateCheckOptions options) override
    {
        started << options;
        co_return;
    }
};

} // namespace

class TestAboutPage : public QObject
{
    Q_OBJECT

private:
    vx::test::EnglishTexts m_texts;

private Q_SLOTS:
    void versionAndLogo()
    {
        RecordedChecks checks;
        AboutPageState page(checks, [](const QString &) {}, [] { return false; }, m_texts,
                            aboutArguments(RouteInput{{}, true, {}}), nullptr);
        QVERIFY(page.versionText().contains(appVersion()));
        // A "{{" left in the text would mean a placeholder of the translated version line was not
        // filled in. The logo path below is the opposite case: it must keep its placeholders.
        QVERIFY(!page.versionText().contains(QStringLiteral("{{")));
        QCOMPARE(page.logo(), QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png"));
    }

    void updateCheck_data()
    {
        QTest::addColumn<bool>("reviewMode");
        QTest::newRow("normal build") << false;
        QTest::newRow("under review: no check") << true;
    }
    void updateCheck()
    {
        QFETCH(bool, reviewMode);
        RecordedChecks checks;
        QStringList events;
        // The page's callback writes into events by reference, so checks and events are declared
        // before the page and outlive it.
        AboutPageState page(checks, [&events](const QString &name) { events << name; },
                            [reviewMode] { return reviewMode; }, m_texts, {}, nullptr);
        page.start();
        QCOMPARE(page.updateCheckShown(), !reviewMode);
        page.checkForUpdate();
        QCOMPARE(checks.started.size(), reviewMode ? 0 : 1);
        QCOMPARE(events, reviewMode ? QStringList() : QStringList{"check_update"});
        // Under review started is empty, so the return also keeps started[0] from being read out
        // of range.
        if (reviewMode)
            return;
        // Forced, whatever the channel's rule, with the configuration refreshed and the dialogs.
        QVERIFY(!checks.started[0].channelRule);
        QVERIFY(checks.started[0].refresh);
        QVERIFY(checks.started[0].interactive);
        // A disposed page must ignore the button: the count stays at the one check made before.
        page.dispose();
        page.checkForUpdate();
        QCOMPARE(checks.started.size(), 1);
    }
};

VX_TEST_MAIN(TestAboutPage)
#include "tst_about_page.moc"
