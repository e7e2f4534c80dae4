#include "support/test_main.h"

#include "core/async.h"
#include "core/service_locator.h"

#include <qcoro/qcorotimer.h>

using namespace vx;

namespace {
struct Alpha { int value = 1; };
struct Beta { int value = 2; };
struct Gamma { int value = 3; };

QCoro::Task<> awaitAll(bool *done)
{
    co_await ServiceLocator::instance().allReady();
    *done = true;
}

QCoro::Task<> awaitAlpha(QString *error)
{
    try {
        co_await ServiceLocator::instance().isReady<Alpha>();
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
    }
}

QCoro::Task<> sleepMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}
} // namespace

class TestServiceLocator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { ServiceLocator::instance().reset(); }

    void dependentFactoryWaitsForItsDependency()
    {
        auto &locator = ServiceLocator::instance();
        QStringList order;
        locator.registerSingletonWithDependencies<Beta>(
            [&] { order << QStringLiteral("beta"); return std::make_shared<Beta>(); },
            {typeid(Alpha)});
        locator.registerSingletonAsync<Alpha>([order = &order]() -> QCoro::Task<std::shared_ptr<Alpha>> {
            co_await sleepMs(20);
            *order << QStringLiteral("alpha");
            co_return std::make_shared<Alpha>();
        });
        QVERIFY(!locator.isReadySync<Beta>());
        bool done = false;
        startDetached(awaitAll(&done));
        QTRY_VERIFY(done);
        QCOMPARE(order, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
        QCOMPARE(locator.get<Beta>()->value, 2);
    }

    void selfSignallingRegistrationWaitsForSignal()
    {
        auto &locator = ServiceLocator::instance();
        locator.registerSingletonAsync<Gamma>(
            []() -> QCoro::Task<std::shared_ptr<Gamma>> { co_return std::make_shared<Gamma>(); }, {},
            true);
        QCoreApplication::processEvents();
        QVERIFY(locator.tryGet<Gamma>());
        QVERIFY(!locator.isReadySync<Gamma>());
        locator.signalReady<Gamma>();
        QVERIFY(locator.isReadySync<Gamma>());
    }

    void reassignmentReplacesTheInstance()
    {
        auto &locator = ServiceLocator::instance();
        auto first = std::make_shared<Alpha>();
        locator.registerSingleton<Alpha>(first);
        auto second = std::make_shared<Alpha>();
        second->value = 9;
        locator.registerSingleton<Alpha>(second);
        QCOMPARE(locator.get<Alpha>()->value, 9);

        locator.setAllowReassignment(false);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, locator.registerSingleton<Alpha>(first));
        locator.setAllowReassignment(true);
    }

    void failedFactoryFailsItsWaiters()
    {
        auto &locator = ServiceLocator::instance();
        locator.registerSingletonAsync<Alpha>([]() -> QCoro::Task<std::shared_ptr<Alpha>> {
            co_await sleepMs(5);
            throw std::runtime_error("no store");
        });
        QString error;
        startDetached(awaitAlpha(&error));
        QTRY_COMPARE(error, QStringLiteral("no store"));
    }

    void unregisteredTypeIsAnError()
    {
        QVERIFY_THROWS_EXCEPTION(std::logic_error, ServiceLocator::instance().get<Beta>());
    }
};

VX_TEST_MAIN(TestServiceLocator)
#include "tst_service_locator.moc"
