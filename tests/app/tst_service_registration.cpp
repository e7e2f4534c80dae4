/*
 * Builds AppServices roots and checks what registerServices and collectDeviceInfo leave behind:
 * trace lines in the log, entries in the ServiceLocator, the device identifier and the default
 * parameters in the analytics sink. init() resets the process state, removes the stored identifier
 * and points the machine id at a file of known content. A test then has to register first, since
 * that creates the m_services object on which collectDeviceInfo and the other helpers work. The
 * locator is shared by the whole process, so a second root replaces entries of the first.
 */
#include "support/build_files.h"
#include "support/test_main.h"
#include "api/country_settings.h"
#include "support/task_runner.h"

#include "api/api_client.h"
#include "api/host_state.h"
#include "api/signing.h"
#include "app/app_services.h"
#include "platform/analytics_service.h"
#include "core/app_statics.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "core/service_locator.h"
#include "app/service_registration.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "core/telemetry.h"
#include "core/telemetry_agent.h"
#include "platform/device_identity.h"
#include "platform/device_information.h"
#include "platform/in_app_purchase.h"
#include "vpn/vpn_controller.h"

#include <QRegularExpression>

using namespace vx;

namespace {
// Stands for a machine with a purchase store; a root made without one answers false in the last
// test.
class AvailableStore : public InAppPurchaseStore
{
public:
    QCoro::Task<bool> isAvailable() override { co_return true; }
};

// Key and value are taken by value because a coroutine may outlive the caller's temporaries; its
// frame then owns the copies. A nullopt value leaves the key without a stored value.
QCoro::Task<> storeSecure(SecureValues *secure, QString key, std::optional<QString> value)
{
    co_await secure->write(key, value);
}
} // namespace

class TestServiceRegistration : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_sinkPath;
    // The store of the default app word, as the roots made here have it.
    SecureStore m_secure{&createPlatformSecureStorage};

    void useMachineId(const QString &content) // null: no file at all
    {
        const QString path = m_dir.filePath(QStringLiteral("machine-id"));
        // Removed first, so that a null content really leaves no file behind from an earlier call.
        QFile::remove(path);
        // Null and empty differ here: QString() means no file, while "" makes an empty one.
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content.toUtf8());
        }
        // Set even when there is no file, so the lookup goes to this path and not to the id of the
        // machine running the test.
        qputenv(machineIdPathVariable, path.toLocal8Bit());
    }

    // Later records overwrite earlier ones, so after several collections this is the newest. It is
    // empty if nothing was sent.
    QVariantMap lastDefaults() const
    {
        QVariantMap last;
        for (const QVariantMap &r : test::readSinkRecords(m_sinkPath)) {
            if (r.value(QStringLiteral("kind")).toString() == QLatin1String("defaults"))
                last = r.value(QStringLiteral("parameters")).toMap();
        }
        return last;
    }

    std::unique_ptr<AppServices> m_services;

    // A new composition root registers its services.
    QCoro::Task<> registerServices(AppServices::Options options = {})
    {
        // The new root is complete before the assignment destroys the old one, so two roots exist
        // for a moment.
        m_services = std::make_unique<AppServices>(std::move(options));
        co_await m_services->registerServices();
    }

    // Needs a root: before the first registerServices the pointer is null.
    QCoro::Task<> collectDeviceInfo() { return m_services->collectDeviceInfo(); }
    QString deviceId() const { return m_services->deviceIdentity().deviceId(); }

private Q_SLOTS:
    void init()
    {
        m_sinkPath = test::freshRootProcess(m_dir.path());
        // The identifier is kept in secure storage and not in the temporary folder, so without
        // this a value stored by one test would win in the next.
        QVERIFY(test::runTask(storeSecure(&m_secure, QStringLiteral("deviceID"), std::nullopt)));
        // The line end is part of the test: the identifier is expected to be made from the 32
        // digits alone.
        useMachineId(QStringLiteral("0123456789abcdef0123456789abcdef\n"));
    }

    void registersInOrderWithTraceLines()
    {
        // Taken before the registration, so that older lines in the log are left out.
        const qint64 offset = test::logSize();
        QVERIFY(test::runTask(registerServices()));
        const QStringList lines = test::logMessagesSince(offset);

        QStringList head{QStringLiteral("----------PROD LOGS----------")};
        if (isDebugBuild())
            head << QStringLiteral("----------DEBUG LOGS----------");
        head << QStringLiteral("SDpgc") << QStringLiteral("RSc");
        QCOMPARE(lines.mid(0, head.size()), head);

        // Services may become ready in any order, so the lines are compared as a set. The count
        // after it catches a repeated line, which a set would hide.
        const QStringList readiness = lines.filter(QRegularExpression(QStringLiteral("^ir ")));
        QCOMPARE(QSet<QString>(readiness.begin(), readiness.end()),
                 (QSet<QString>{"ir PS", "ir PI", "ir A", "ir FSS", "ir NRA"}));
        QCOMPARE(readiness.size(), 5);
        // A missing line gives -1 and fails here as well.
        QVERIFY(lines.indexOf(QStringLiteral("ir PS")) >= head.size());
        QCOMPARE(lines.last(), QStringLiteral("Iarc"));

        auto &locator = ServiceLocator::instance();
        // Unlike readiness, the order of registration is fixed, so this list is compared element
        // by element.
        const ServiceLocator::TypeList expected{typeid(PreferenceStore), typeid(PackageInfo),
                                                typeid(ApiClient),       typeid(VpnController),
                                                typeid(AnalyticsService), typeid(TelemetryAgent)};
        QCOMPARE(locator.registrationOrder(), expected);
        for (const std::type_index &type : expected)
            QVERIFY2(locator.isReadySync(type), type.name());
        QCOMPARE(locator.get<PackageInfo>()->version, appVersion());
        QCOMPARE(m_services->secureStore().account(), QStringLiteral("pirn_app_config_service"));
    }

    void registeringAgainKeepsLogAndPreferences()
    {
        QVERIFY(test::runTask(registerServices()));
        auto &locator = ServiceLocator::instance();
        const auto prefs = locator.get<PreferenceStore>();
        QCOMPARE(prefs, m_services->preferenceStore());
        const auto api = locator.get<ApiClient>();
        const auto analyticsBefore = locator.get<AnalyticsService>();
        const QString path = logFilePath();
        const qint64 offset = test::logSize();

        // A root made after another one in the process keeps its preferences.
        AppServices::Options again;
        // Handing over the old preferences is what keeps them: the locator must return the same
        // object afterwards, while the API client and the analytics service must be new ones.
        again.preferences = prefs;
        QVERIFY(test::runTask(registerServices(std::move(again))));
        QCOMPARE(logFilePath(), path);
        // The offset was measured before the second root, so a log that had been truncated would
        // not reach past it.
        QVERIFY(test::logSize() > offset); // appended, not truncated
        const QStringList lines = test::logMessagesSince(offset);
        QCOMPARE(lines.first(), QStringLiteral("----------PROD LOGS----------"));
        QCOMPARE(lines.last(), QStringLiteral("Iarc"));
        QCOMPARE(locator.get<PreferenceStore>(), prefs);
        QVERIFY(locator.get<ApiClient>() != api);
        QVERIFY(locator.get<AnalyticsService>() != analyticsBefore);
        QVERIFY(locator.isReadySync<TelemetryAgent>());
    }

    void deviceIdentifierPrecedence_data()
    {
        QTest::addColumn<QString>("stored");    // null: none stored
        QTest::addColumn<QString>("machineId"); // null: no file
        QTest::addColumn<QString>("expected");  // null: a generated one
        const QString guid = QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::newRow("stored wins") << "stored-id" << guid << "stored-id";
        // An empty stored value counts as none, so the machine id is used, as in the next row.
        QTest::newRow("empty stored falls to the guid") << "" << guid << md5Hex(guid);
        // The file content ends in a newline, but the expected hash is that of the bare id.
        QTest::newRow("guid") << QString() << (guid + "\n") << md5Hex(guid);
        QTest::newRow("no guid file") << QString() << QString() << QString();
        // An empty file is treated like a missing one: both lead to a generated identifier.
        QTest::newRow("empty guid file") << QString() << "" << QString();
    }

    void deviceIdentifierPrecedence()
    {
        QFETCH(QString, stored);
        QFETCH(QString, machineId);
        QFETCH(QString, expected);
        useMachineId(machineId);
        // A null value is not written, since init() has already removed the key.
        if (!stored.isNull())
            QVERIFY(test::runTask(storeSecure(&m_secure, QStringLiteral("deviceID"), stored)));
        QVERIFY(test::runTask(registerServices()));
        QString error;
        QVERIFY(test::runTask(collectDeviceInfo(), 10000, &error));
        QCOMPARE(error, QString());

        if (!expected.isNull()) {
            QCOMPARE(deviceId(), expected);
        } else {
            // A generated value cannot be known beforehand, so only its form is checked: 32
            // lower-case hex digits, as long as an MD5 hash.
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(deviceId()).hasMatch());
            QCOMPARE(m_services->deviceIdentity().systemGuid(), QString());
            // Kept for the next start: one machine stays one device.
            const QString first = deviceId();
            // A second collection that generated a new value would fail the next comparison.
            QVERIFY(test::runTask(collectDeviceInfo()));
            QCOMPARE(deviceId(), first);
        }
        QCOMPARE(lastDefaults().value(QStringLiteral("device")).toString(), deviceId());
    }

    void deviceRecordHasEveryField()
    {
        // Needs no root, only the machine id file set up by init().
        const QVariantMap info = queryComputerInfo();
        for (const char *key : {"computerName", "hostName", "arch", "model", "kernelVersion", "osRelease",
                                "majorVersion", "minorVersion", "patchVersion", "activeCPUs", "memorySize",
                                "cpuFrequency", "systemGUID"})
            QVERIFY2(info.contains(QString::fromLatin1(key)), key);
        QCOMPARE(info.value(QStringLiteral("systemGUID")).toString(),
                 QStringLiteral("0123456789abcdef0123456789abcdef"));
    }

    void defaultParameters_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("detected");
        QTest::addColumn<QString>("manual");
        QTest::addColumn<QVariant>("clipboardSource");
        QTest::addColumn<bool>("hasManual");
        // Two omissions in one row: the default alias is sent as null, and a manual country equal
        // to the detected one is left out.
        QTest::newRow("default alias is null") << "sorvek" << "cn" << "cn" << QVariant() << false;
        QTest::newRow("other alias sent") << "promo" << "cn" << "us" << QVariant(QStringLiteral("promo")) << true;
    }

    void defaultParameters()
    {
        QFETCH(QString, source);
        QFETCH(QString, detected);
        QFETCH(QString, manual);
        QFETCH(QVariant, clipboardSource);
        QFETCH(bool, hasManual);
        QVERIFY(test::runTask(registerServices()));
        // Alias and countries are set before the collection, which reads them when it builds the
        // record.
        QVERIFY(setClipboardSource(source));
        CountrySettings &countries = m_services->countrySettings();
        countries.setManualCountry(manual);
        countries.setDetectedCountry(detected);
        QVERIFY(test::runTask(collectDeviceInfo()));

        const QVariantMap sent = lastDefaults();
        QCOMPARE(sent.value(QStringLiteral("app")).toString(), QStringLiteral("pirn"));
        QCOMPARE(sent.value(QStringLiteral("version")).toString(), appVersion());
        QCOMPARE(sent.value(QStringLiteral("build")).toString(), buildNumber());
        // The same in both rows, so the alias "promo" shows up in clipboard_source and leaves this
        // field alone.
        QCOMPARE(sent.value(QStringLiteral("source")).toString(), QStringLiteral("sorvek"));
        QCOMPARE(sent.value(QStringLiteral("channel")).toString(), QStringLiteral("seo"));
        QCOMPARE(sent.value(QStringLiteral("platform")).toString(), QStringLiteral("macos"));
        QCOMPARE(sent.value(QStringLiteral("global_mode")).toInt(), 1);
        // A missing key also reads as null, so the first row accepts either form.
        QCOMPARE(sent.value(QStringLiteral("clipboard_source")).isNull(), clipboardSource.isNull());
        if (!clipboardSource.isNull())
            QCOMPARE(sent.value(QStringLiteral("clipboard_source")), clipboardSource);
        QVERIFY(sent.contains(QStringLiteral("is_physical_device")));
        // The country sent is the detected one: in the second row "cn", although "us" was chosen
        // by hand.
        QCOMPARE(sent.value(QStringLiteral("country")).toString(), detected);
        QCOMPARE(sent.contains(QStringLiteral("country_manual")), hasManual);
        // Telemetry has to name the same device as analytics.
        QCOMPARE(m_services->telemetry().attributes().value(QStringLiteral("device")).toString(), deviceId());
    }

    void testHubNamesATestersHost()
    {
        QVERIFY(test::runTask(registerServices()));
        QVERIFY(test::runTask(m_services->preferences().setPrefString(QStringLiteral("host"), QStringLiteral("https://own.test"))));
        // The chosen host is not among the candidates yet, which is why test_hub names it.
        m_services->hosts().setChosenHost(QStringLiteral("https://own.test"), true);
        QVERIFY(test::runTask(collectDeviceInfo()));
        QCOMPARE(lastDefaults().value(QStringLiteral("test_hub")).toString(), QStringLiteral("https://own.test"));

        // Now the same host is an ordinary candidate, so test_hub turns null although the choice
        // and the preference are unchanged.
        m_services->hosts().setCandidateHosts({QStringLiteral("https://own.test")});
        QVERIFY(test::runTask(collectDeviceInfo()));
        // The key is checked apart from its value, because reading a missing key would give null
        // too.
        QVERIFY(lastDefaults().contains(QStringLiteral("test_hub")));
        QVERIFY(lastDefaults().value(QStringLiteral("test_hub")).isNull());
    }

    void purchaseStoreAnswerIsCached()
    {
        QVERIFY(test::runTask(registerServices()));
        // No value means not asked yet, which is different from the answer false below.
        QVERIFY(!m_services->iapStoreEnabled().has_value());
        QVERIFY(test::runTask(collectDeviceInfo()));
        // The answer may arrive after the collection has ended, so it is waited for.
        QTRY_VERIFY(m_services->iapStoreEnabled().has_value());
        QCOMPARE(*m_services->iapStoreEnabled(), false);

        AppServices::Options options;
        options.purchases = std::make_shared<AvailableStore>();
        // The new root starts without the cached false, so the store given in the options is
        // asked.
        QVERIFY(test::runTask(registerServices(std::move(options))));
        QVERIFY(test::runTask(collectDeviceInfo()));
        // While the answer is unknown this reads false, so the check keeps trying until true
        // arrives.
        QTRY_COMPARE(m_services->iapStoreEnabled().value_or(false), true);
    }
};

VX_TEST_MAIN(TestServiceRegistration)
#include "tst_service_registration.moc"
