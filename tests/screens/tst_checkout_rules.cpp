// The checkout rules the store page and the upgrade page share: how many devices a plan is
// bought for, and the choice of a payment method.
#include "support/store_fakes.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "api/plan.h"
#include "screens/store/checkout_rules.h"

#include <QTest>

#include <limits>
#include <optional>

// QTest keeps table cells by metatype, so the optional string is declared as one before addColumn
// and QFETCH use it as a column type.
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace vx;
using namespace vx::test;

namespace {

Plan planOfLink(qint64 link)
{
    Plan plan;
    plan.link = link;
    return plan;
}

} // namespace

class TestCheckoutRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Text that is absent or no number falls back to kDefaultMaxExtraDevices, while a number below
    // zero is raised to 0: "-3" gives 0, "many" gives the default.
    void maxExtraDevicesComeFromTheConfiguration_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<qint64>("extra");
        QTest::newRow("absent") << QString() << qint64(kDefaultMaxExtraDevices);
        QTest::newRow("configured") << "4" << qint64(4);
        QTest::newRow("none allowed") << "0" << qint64(0);
        QTest::newRow("below zero") << "-3" << qint64(0);
        QTest::newRow("no number") << "many" << qint64(kDefaultMaxExtraDevices);
    }
    void maxExtraDevicesComeFromTheConfiguration()
    {
        QFETCH(QString, configured);
        QFETCH(qint64, extra);
        QCOMPARE(configuredMaxExtraDevices(configured), extra);
    }

    // The count may move between the plan's own devices and that number plus maxExtra. With link 2
    // and maxExtra 2 a count of 3 can go both ways, 4 can only go down and 2 can only go up.
    void deviceCountStaysWithinThePlan_data()
    {
        QTest::addColumn<qint64>("link");
        QTest::addColumn<qint64>("maxExtra");
        QTest::addColumn<qint64>("devices");
        QTest::addColumn<bool>("canAdd");
        QTest::addColumn<bool>("canRemove");
        QTest::newRow("the plan's own") << qint64(2) << qint64(2) << qint64(2) << true << false;
        QTest::newRow("between") << qint64(2) << qint64(2) << qint64(3) << true << true;
        QTest::newRow("at the most") << qint64(2) << qint64(2) << qint64(4) << false << true;
        QTest::newRow("no extra allowed") << qint64(2) << qint64(0) << qint64(2) << false << false;
        // A link of 0 counts as 1, so with one extra allowed a count of 1 may grow to 2 but may
        // not fall to 0.
        QTest::newRow("a plan naming no devices covers one") << qint64(0) << qint64(1) << qint64(1) << true << false;
        // The largest qint64 plus 1 has no value in the type, so the upper bound cannot be formed
        // by plain addition. Adding is refused here, and removing too, as the count equals the
        // plan's own.
        QTest::newRow("bound does not fit") << std::numeric_limits<qint64>::max() << qint64(1)
                                            << std::numeric_limits<qint64>::max() << false << false;
    }
    void deviceCountStaysWithinThePlan()
    {
        QFETCH(qint64, link);
        QFETCH(qint64, maxExtra);
        QFETCH(qint64, devices);
        QFETCH(bool, canAdd);
        QFETCH(bool, canRemove);
        const Plan plan = planOfLink(link);
        QCOMPARE(canAddDevice(plan, devices, maxExtra), canAdd);
        QCOMPARE(canRemoveDevice(plan, devices), canRemove);
    }

    void paymentMethodChoice_data()
    {
        QTest::addColumn<std::optional<QString>>("choice");
        QTest::addColumn<bool>("pageAlive");
        QTest::addColumn<std::optional<QString>>("chosen");
        QTest::addColumn<QStringList>("events");
        const std::optional<QString> none;
        const std::optional<QString> usdt = QStringLiteral("usdt");
        QTest::newRow("chosen") << usdt << true << usdt << QStringList{kEventPaymentSelected};
        QTest::newRow("dialog closed") << none << true << none << QStringList();
        // The picker still answers "usdt", but the answer is dropped and no event is logged,
        // because the page that asked is no longer there.
        QTest::newRow("page gone meanwhile") << usdt << false << none << QStringList();
    }
    void paymentMethodChoice()
    {
        QFETCH(std::optional<QString>, choice);
        QFETCH(bool, pageAlive);
        QFETCH(std::optional<QString>, chosen);
        QFETCH(QStringList, events);
        FakePaymentMethodPicker picker;
        picker.choice = choice;
        RecordedEvents log;
        // The result is nested: the outer optional must hold a value before the inner one, empty
        // when nothing was chosen, can be compared.
        const auto result = runTaskFor(choosePaymentMethod(
            picker, log, {QStringLiteral(" USDT | creditcard |usdt"), QStringLiteral("creditcard|paypal")},
            [pageAlive] { return pageAlive; }));
        QVERIFY(result);
        QCOMPARE(*result, chosen);
        QCOMPARE(picker.offered.size(), 1);
        // Each configured text is split at the bar, trimmed, lowered and rid of repeats in
        // first-seen order: " USDT | creditcard |usdt" becomes usdt, creditcard.
        QCOMPARE(picker.offered.first().first, (QStringList{"usdt", "creditcard"}));
        QCOMPARE(picker.offered.first().second, (QStringList{"creditcard", "paypal"}));
        QCOMPARE(log.names(), events);
    }
};

VX_TEST_MAIN(TestCheckoutRules)
#include "tst_checkout_rules.moc"
