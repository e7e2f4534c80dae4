/*
 * Drives the shared service locator through registrations that are delayed, self-signalling,
 * replaced, failing or absent. Coroutine factories wait on a Latch held by the test body, so a
 * test can start a waiter while a service is still pending and then let the factory finish.
 * Detached waiters report through pointers to the test's locals, and the tests that start them
 * poll those locals until the result arrives.
 */
#include "support/test_main.h"

#include "core/async.h"
#include "core/service_locator.h"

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

// Factories that finish once the test opens their latch.
QCoro::Task<std::shared_ptr<Alpha>> alphaWhenOpen(Latch *open, QStringList *order)
{
    // The entry is added after the wait, so the list records when factories finish, not when they
    // were called.
    co_await open->wait();
    *order << QStringLiteral("alpha");
    co_return std::make_shared<Alpha>();
}

QCoro::Task<std::shared_ptr<Alpha>> failWhenOpen(Latch *open)
{
    // The waiter is already suspended when the latch opens, so the exception has to travel through
    // the task to reach it.
    co_await open->wait();
    throw std::runtime_error("no store");
}
} // namespace

class TestServiceLocator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The instance outlives a test, so without this a registration such as Alpha would leak into
    // the next one.
    void init() { ServiceLocator::instance().reset(); }

    void dependentFactoryWaitsForItsDependency()
    {
        auto &locator = ServiceLocator::instance();
        QStringList order;
        // Beta is registered before the Alpha it depends on, so the expected order cannot come
        // from registration order alone.
        locator.registerSingletonWithDependencies<Beta>(
            [&] { order << QStringLiteral("beta"); return std::make_shared<Beta>(); },
            {typeid(Alpha)});
        Latch alphaMade;
        locator.registerSingletonAsync<Alpha>([&alphaMade, &order] { return alphaWhenOpen(&alphaMade, &order); });
        QVERIFY(!locator.isReadySync<Beta>());
        bool done = false;
        startDetached(awaitAll(&done));
        alphaMade.open();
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
        // The instance can be fetched before it counts as ready: here creation and readiness are
        // separate steps.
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
        Latch attempted;
        locator.registerSingletonAsync<Alpha>([&attempted] { return failWhenOpen(&attempted); });
        QString error;
        startDetached(awaitAlpha(&error));
        attempted.open();
        QTRY_COMPARE(error, QStringLiteral("no store"));
    }

    void unregisteredTypeIsAnError()
    {
        QVERIFY_THROWS_EXCEPTION(std::logic_error, ServiceLocator::instance().get<Beta>());
    }
};

VX_TEST_MAIN(TestServiceLocator)
#include "tst_service_locator.moc"
