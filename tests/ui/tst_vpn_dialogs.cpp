/*
 * Opens the dialogs of DialogRegionTestUi and DialogRepairUi on a DialogHost and checks what
 * closing them does to callbacks, answers and the AppRouter. Each test starts with a new host and
 * a new router on the home route. The tests play the user through the host: dismiss() is the
 * dialog's button, tapOutside() and back() are the other ways out, and close() can carry a result.
 * What follows a closed dialog may arrive through the event loop, so most outcomes are polled for.
 */
#include "support/task_runner.h"
#include "support/config_map.h"
#include "support/route_tables.h"
#include "support/test_main.h"

#include "ui/app_router.h"
#include "ui/sign_in_state.h"
#include "ui/vpn_dialogs.h"
#include "core/locale_model.h"
#include "core/logging.h"

#include <QFile>

using namespace vx;

// Lets UpsellOffer be a column of test data. The macro has to stand outside any namespace, which
// is why the type is written with its full name.
Q_DECLARE_METATYPE(vx::UpsellOffer)

namespace {

// Reports a valid account every time, so no route in these tests depends on being signed out.
class SignedIn final : public SignInState
{
public:
    bool isAccountValid() const override { return true; }
};

// Reads the app's own translation file from the source tree. A file that cannot be opened gives an
// empty array and no error here; the checks on dialog titles are where that would show.
QByteArray translationTable(const QString &lang)
{
    QFile file(QStringLiteral(VX_SOURCE_DIR "/lib/l10n/%1.json").arg(lang));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stores the answer where the test can poll it; it stays empty until the dialog is answered. Both
// pointers are used after the suspension, so the dialog object and the optional must outlive the
// task.
QCoro::Task<> askInto(DialogRepairUi *ui, std::optional<bool> *answer)
{
    *answer = co_await ui->askToRepair();
}

// The name of the last entry in the stack, which is the page the user sees, or an empty string
// when the stack is empty.
QString routeOnTop(const AppRouter &router)
{
    const QVariantList stack = router.stackForView();
    return stack.isEmpty() ? QString() : stack.constLast().toMap().value(QStringLiteral("name")).toString();
}

} // namespace

// The region test's and the repair's dialogs on the app's dialog host, without a window.
class TestVpnDialogs : public QObject
{
    Q_OBJECT

    SignedIn m_signIn;
    // Held by pointers so that init() can replace the host and the router for each test.
    std::unique_ptr<DialogHost> m_dialogs;
    std::unique_ptr<AppRouter> m_router;
    int m_trayRefreshes = 0;
    // Shared by all the tests and filled once in initTestCase(), as none of them changes the
    // texts.
    LocaleModel m_texts{QLocale(QLocale::English), std::make_shared<test::ConfigMap>()};

private Q_SLOTS:
    void initTestCase()
    {
        for (const QString lang : {"en", "zh_hans"})
            m_texts.mergeAssetTranslations(lang, translationTable(lang));
    }

    void init()
    {
        m_dialogs = std::make_unique<DialogHost>(nullptr);
        m_router = std::make_unique<AppRouter>(test::appRoutesWithoutPages(), m_signIn, &systemTime);
        // Startup is completed before going to "/", which leaves the router on "home"; the tests
        // on closing and leaving count on that.
        m_router->completeStartup();
        m_router->go(QStringLiteral("/"));
        m_trayRefreshes = 0;
    }

    // The test dialog's cancel button runs the cancel once; closing it from the test does not.
    void theCancelButtonCancelsTheTest_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("the cancel button") << true;
        QTest::newRow("closed by the test") << false;
    }

    void theCancelButtonCancelsTheTest()
    {
        QFETCH(bool, byButton);
        DialogRegionTestUi ui(*m_dialogs, *m_router, m_texts, [this] { ++m_trayRefreshes; });
        int cancels = 0;
        const int handle = ui.openTestDialog([&cancels] { ++cancels; });
        QVERIFY(m_dialogs->isOpen(handle));
        // Neither a tap outside nor going back may close this dialog. The running test ends only
        // through the button or through the code that opened it.
        QCOMPARE(m_dialogs->tapOutside(handle), false);
        QCOMPARE(m_dialogs->back(handle), false);
        if (byButton)
            m_dialogs->dismiss(handle);
        else
            ui.closeTestDialog(handle);
        QTRY_VERIFY(!m_dialogs->isOpen(handle));
        // One more round of events, so that a cancel arriving late, or a second one, is counted
        // before the check.
        QCoreApplication::processEvents();
        QCOMPARE(cancels, byButton ? 1 : 0);
    }

    // Closing the test's dialog never closes another one opened above it.
    void onlyItsOwnDialogCloses()
    {
        DialogRegionTestUi ui(*m_dialogs, *m_router, m_texts, {});
        const int test = ui.openTestDialog({});
        const int other = m_dialogs->open(buildErrorPopup(QStringLiteral("other")));
        ui.closeTestDialog(test);
        // The second close uses a handle that is already closed. It must do nothing, and above all
        // not fall through to the dialog that is now on top.
        ui.closeTestDialog(test);
        QVERIFY(!m_dialogs->isOpen(test));
        QVERIFY(m_dialogs->isOpen(other));

        DialogRepairUi repair(*m_dialogs, m_texts);
        const int busy = repair.showBusy();
        // The same rule for the repair's busy dialog, now with one dialog beneath it and one
        // above; both must stay open.
        const int above = m_dialogs->open(buildErrorPopup(QStringLiteral("above")));
        repair.closeBusy(busy);
        repair.closeBusy(busy);
        QVERIFY(!m_dialogs->isOpen(busy));
        QVERIFY(m_dialogs->isOpen(above));
        QVERIFY(m_dialogs->isOpen(other));
    }

    void theOffersLeadToTheStoreOrSharing_data()
    {
        QTest::addColumn<UpsellOffer>("offer");
        QTest::addColumn<QString>("answer"); // "button", "share" or "" (closed another way)
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("title");
        QTest::newRow("VIP, to the store") << UpsellOffer::Vip << "button" << "store" << "A VIP location";
        QTest::newRow("SVIP, to the store") << UpsellOffer::Svip << "button" << "store" << "An SVIP location";
        QTest::newRow("VIP, to sharing") << UpsellOffer::Vip << "share" << "share" << "A VIP location";
        // The empty answer is played as a tap outside. It closes the offer and leaves the user on
        // "home".
        QTest::newRow("SVIP, closed") << UpsellOffer::Svip << "" << "home" << "An SVIP location";
    }

    void theOffersLeadToTheStoreOrSharing()
    {
        QFETCH(UpsellOffer, offer);
        QFETCH(QString, answer);
        QFETCH(QString, route);
        QFETCH(QString, title);
        DialogRegionTestUi ui(*m_dialogs, *m_router, m_texts, {});
        ui.showUpsell(offer, QStringLiteral("free"));
        // The handle is read from the host, because the offer is the only dialog open and so the
        // top one.
        const int handle = m_dialogs->topHandle();
        const QVariantMap options = m_dialogs->dialogs().constLast().toMap().value("options").toMap();
        QCOMPARE(options.value("title").toString(), title);
        QVERIFY(options.value("leadingMessage").toString().contains(QStringLiteral("free"), Qt::CaseInsensitive));
        if (answer == QLatin1String("button"))
            m_dialogs->dismiss(handle);
        else if (answer == QLatin1String("share"))
            m_dialogs->close(handle, QStringLiteral("share"));
        else
            m_dialogs->tapOutside(handle);
        // The route changes only after the offer has closed, so it is waited for.
        QTRY_COMPARE(routeOnTop(*m_router), route);
        if (route == QLatin1String("store")) {
            const QVariantMap arguments = m_router->stack().constLast().page.arguments;
            // The Svip offer opens the store with type "vip". For the Vip offer the argument is
            // absent or empty, and both read as an empty string.
            QCOMPARE(arguments.value("type").toString(),
                     offer == UpsellOffer::Svip ? QStringLiteral("vip") : QString());
        }
    }

    void thePromptAnswers_data()
    {
        QTest::addColumn<bool>("pressed");
        QTest::newRow("its button") << true;
        QTest::newRow("closed another way") << false;
    }

    void thePromptAnswers()
    {
        QFETCH(bool, pressed);
        DialogRepairUi ui(*m_dialogs, m_texts);
        std::optional<bool> answer;
        // The task runs up to the open dialog and waits there, while the test goes on and plays
        // the user.
        QCoro::Task<> asking = askInto(&ui, &answer);
        QTRY_COMPARE(m_dialogs->count(), 1);
        const QVariantMap options = m_dialogs->dialogs().constLast().toMap().value("options").toMap();
        QCOMPARE(options.value("title").toString(), QStringLiteral("Repair the network?"));
        QCOMPARE(options.value("dismissLabel").toString(), QStringLiteral("Repair network"));
        if (pressed)
            m_dialogs->dismiss(m_dialogs->topHandle());
        else
            m_dialogs->tapOutside(m_dialogs->topHandle());
        // Checked before the value is read: an empty optional means that nobody has answered yet,
        // which is not the same as false.
        QTRY_VERIFY(answer.has_value());
        // Closing the prompt another way is a clear no, so the caller gets false and is not left
        // waiting.
        QCOMPARE(*answer, pressed);
    }

    void leavingTheRegionPageReturnsBeneathIt()
    {
        DialogRegionTestUi ui(*m_dialogs, *m_router, m_texts, [this] { ++m_trayRefreshes; });
        m_router->pushNamed(QStringLiteral("nodes"));
        QCOMPARE(routeOnTop(*m_router), QStringLiteral("nodes"));
        // Takes away only the page on top: "nodes" was pushed over "home", so "home" shows again.
        ui.leaveRegionPage();
        QCOMPARE(routeOnTop(*m_router), QStringLiteral("home"));
        ui.leaveRegionPage(); // nothing beneath home
        QCOMPARE(routeOnTop(*m_router), QStringLiteral("home"));
        ui.refreshTrayMenu();
        QCOMPARE(m_trayRefreshes, 1);
    }
};

VX_TEST_MAIN(TestVpnDialogs)
#include "tst_vpn_dialogs.moc"
