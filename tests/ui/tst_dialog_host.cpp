/*
 * Opens dialogs on a host, closes them in various ways, and checks the value a waiting coroutine
 * receives. init() gives a test a new host, and cleanup() closes what the test left open. The
 * helpers awaitInto() and showInto() are started detached and report through an Outcome on the
 * test's stack, so the test has to see done before it ends. Where a close resumes a waiter, the
 * tests poll with QTRY_VERIFY, because the resume may need a turn of the event loop.
 */
#include "support/english_texts.h"
#include "support/test_main.h"

#include "ui/dialog_host.h"
#include "core/async.h"

using namespace vx;

namespace {

// done tells a coroutine still waiting from one that finished without a value; value is empty in
// both cases.
struct Outcome
{
    bool done = false;
    DialogHost::Result value;
};

// Waits for a dialog opened earlier. The coroutine frame copies the two pointers, not what they
// point to, so host and out must outlive the wait. value is set before done, so whoever sees done
// can read value.
QCoro::Task<> awaitInto(DialogHost *host, int handle, Outcome *out)
{
    out->value = co_await host->result(handle);
    out->done = true;
}

// Opens the dialog and waits for it in one go. The request is taken by value because a reference
// could dangle once the coroutine suspends.
QCoro::Task<> showInto(DialogHost *host, DialogRequest request, Outcome *out)
{
    out->value = co_await host->show(std::move(request));
    out->done = true;
}

} // namespace

class TestDialogHost : public QObject
{
    Q_OBJECT

    std::unique_ptr<DialogHost> m_host;
    DialogHost *host() { return m_host.get(); }

private Q_SLOTS:
    void init()
    {
        m_host = std::make_unique<DialogHost>(nullptr);
    }

    void cleanup()
    {
        // closeTop() also closes a busy dialog, which refuses back() and tapOutside(). The loop
        // ends only if the count drops to zero.
        while (host()->count() > 0)
            host()->closeTop();
    }

    void closesByHandleWithTheirValue_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QVariant>("expected");  // invalid: no value
        QTest::newRow("dismiss") << "dismiss" << QVariant(true);
        QTest::newRow("confirm") << "confirm" << QVariant(true);
        QTest::newRow("footer value") << "share" << QVariant(QStringLiteral("share"));
        QTest::newRow("cancel") << "close" << QVariant();
        QTest::newRow("tap outside") << "outside" << QVariant();
        QTest::newRow("back") << "back" << QVariant();
        QTest::newRow("pop once") << "top" << QVariant();
    }
    void closesByHandleWithTheirValue()
    {
        QFETCH(QString, how);
        QFETCH(QVariant, expected);
        // A second dialog underneath shows that the close reaches its handle and not the whole
        // stack.
        const int below = host()->open(DialogRequest{});
        const int handle = host()->open(DialogRequest{});
        QCOMPARE(host()->topHandle(), handle);
        Outcome outcome;
        startDetached(awaitInto(host(), handle, &outcome));
        // startDetached() runs the coroutine up to its first suspension, so the wait is in place
        // before the close.
        QVERIFY(!outcome.done);

        if (how == "dismiss")
            host()->dismiss(handle);
        else if (how == "confirm")
            QVERIFY(host()->confirm(handle));
        else if (how == "share")
            host()->close(handle, QStringLiteral("share"));
        else if (how == "close")
            host()->close(handle);
        else if (how == "outside")
            QVERIFY(host()->tapOutside(handle));
        else if (how == "back")
            QVERIFY(host()->back(handle));
        else
            host()->closeTop();

        QTRY_VERIFY(outcome.done);
        // An empty result stands for a close without an answer, so presence is compared first and
        // the value is dereferenced only when one is expected.
        QCOMPARE(outcome.value.has_value(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(*outcome.value, expected);
        QVERIFY(!host()->isOpen(handle));
        QVERIFY(host()->isOpen(below));  // only that dialog closed
        QCOMPARE(host()->topHandle(), below);
    }

    void awaitingAClosedDialogAnswersAtOnce()
    {
        const int handle = host()->open(DialogRequest{});
        host()->dismiss(handle);
        Outcome outcome;
        startDetached(awaitInto(host(), handle, &outcome));
        // No event loop turn is allowed here: the answer of a closed handle is kept, and the
        // coroutine must finish within startDetached().
        QVERIFY(outcome.done);
        QCOMPARE(outcome.value, std::optional<QVariant>(true));
        // A second close of the same handle changes nothing.
        host()->close(handle, 5);
        Outcome again;
        startDetached(awaitInto(host(), handle, &again));
        QCOMPARE(again.value, std::optional<QVariant>(true));
    }

    void severalWaitersAllResume()
    {
        const int handle = host()->open(DialogRequest{});
        Outcome a, b;
        startDetached(awaitInto(host(), handle, &a));
        startDetached(awaitInto(host(), handle, &b));
        host()->dismiss(handle);
        QTRY_VERIFY(a.done && b.done);
        QCOMPARE(a.value, b.value);
    }

    void guardKeepsTheDialogOpen()
    {
        bool allow = false;
        int asked = 0;
        DialogRequest request = buildConfirmDialog(QStringLiteral("Sure?"), {QStringLiteral("Really?")}, false,
                                                   [&] { ++asked; return allow; });
        QCOMPARE(request.options.value("withCancel"), QVariant(false));
        Outcome outcome;
        startDetached(showInto(host(), request, &outcome));
        // show() has opened the dialog by the time startDetached() returns, so its handle is
        // already on top.
        const int handle = host()->topHandle();
        QVERIFY(!host()->confirm(handle));
        QVERIFY(host()->isOpen(handle));
        // Gives a wrongly queued resume the chance to run before done is checked.
        QCoreApplication::processEvents();
        QVERIFY(!outcome.done);
        allow = true;
        QVERIFY(host()->confirm(handle));
        QTRY_VERIFY(outcome.done);
        QCOMPARE(outcome.value, std::optional<QVariant>(true));
        // The guard ran once for the refused confirm and once for the allowed one.
        QCOMPARE(asked, 2);
    }

    void busyDialogRefusesEveryCloseButItsCaller()
    {
        const int handle = host()->open(buildBusyDialog());
        QVERIFY(!host()->tapOutside(handle));
        QVERIFY(!host()->back(handle));
        QVERIFY(host()->isOpen(handle));
        const QVariantMap shown = host()->dialogs().last().toMap();
        QCOMPARE(shown.value("options").toMap().value("hideDismiss"), QVariant(true));
        QCOMPARE(shown.value("options").toMap().value("header").toMap().value("kind"), QVariant("spinner"));
        host()->closeTop();
        QVERIFY(!host()->isOpen(handle));
    }

    void upgradeOrSharePopup()
    {
        const test::EnglishTexts texts;
        const DialogRequest request = buildUpgradeOrSharePopup(
            texts, {{"kind", "error"}}, QColor(Qt::red), QStringLiteral("T"), QStringLiteral("M"),
            QStringLiteral("upgrade_now"));
        QCOMPARE(request.options.value("leadingMessage"), QVariant("M"));
        QCOMPARE(request.options.value("dismissFullWidth"), QVariant(true));
        QCOMPARE(request.options.value("dismissLabel"), QVariant("upgrade_now"));
        QCOMPARE(request.options.value("footer").toMap().value("kind"), QVariant("share"));
        Outcome outcome;
        startDetached(showInto(host(), request, &outcome));
        host()->close(host()->topHandle(), QString::fromLatin1(kShareAnswer));
        QTRY_VERIFY(outcome.done);
        QCOMPARE(outcome.value, std::optional<QVariant>(QStringLiteral("share")));
    }

    void checkboxChangesReachTheCaller()
    {
        QList<bool> told;
        DialogRequest request;
        request.options = {{"checkboxValue", false}, {"checkboxLabel", "again"}};
        request.onCheckboxChanged = [&](bool v) { told << v; };
        const int handle = host()->open(request);
        // The request sets two options; the host adds this one because onCheckboxChanged is set.
        QCOMPARE(host()->dialogs().last().toMap().value("options").toMap().value("hasCheckboxHandler"), QVariant(true));
        host()->checkboxChanged(handle, true);
        host()->checkboxChanged(handle, false);
        QCOMPARE(told, (QList<bool>{true, false}));
        // Without a handler the view is told there is none, so it shows no checkbox.
        const int plain = host()->open(DialogRequest{});
        QVERIFY(!host()->dialogs().last().toMap().value("options").toMap().contains("hasCheckboxHandler"));
        // Reporting a change without a handler must not crash.
        host()->checkboxChanged(plain, true);
    }
};

VX_TEST_MAIN(TestDialogHost)
#include "tst_dialog_host.moc"
