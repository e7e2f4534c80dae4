#include "support/standin_process.h"
#include "support/config_map.h"
#include "support/task_runner.h"
#include "support/test_main.h"
#include "support/client_rig.h"
#include "support/config_fakes.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "config/config_endpoints.h"
#include "config/config_loader.h"
#include "config/translation_loader.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "core/app_statics.h"
#include "core/locale_model.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "platform/secure_store.h"
#include "core/service_locator.h"

#include <QJsonDocument>

using namespace vx;
using vx::test::StandinProcess;

namespace {

// The language is taken by value so that the coroutine frame owns it across the await. The model,
// endpoints and hosts are plain pointers and must outlive the task.
QCoro::Task<> loadTranslationsOf(LocaleModel *model, ConfigEndpoints *endpoints, const HostState *hosts,
                                 QString lang)
{
    test::FakeSession session;
    // Each call builds a new loader, so nothing carries over between two loads except what the
    // model, the endpoints and the host state remember.
    TranslationLoader loader(*model, *endpoints, *hosts, session, &systemTime);
    co_await loader.loadTranslations(lang);
}

// The error text of a refresh answer, for failure messages; "" for success.
QString failureText(const std::optional<std::optional<ConfigRefreshError>> &answer)
{
    // The outer optional is empty when the run gave no answer, the inner one when the refresh
    // succeeded. Both give an empty text here, so callers check the outer one first.
    return answer && *answer ? (*answer)->message : QString();
}

QJsonObject savedServerConfig(SecureValues &secure)
{
    // A missing value becomes a null JSON value, and toObject() turns anything that is not an
    // object into an empty one. Callers can therefore poll for a key before the first save.
    return test::runTaskFor(secure.readJsonValue(secure::serverConfig))
        .value_or(QJsonValue())
        .toObject();
}

} // namespace

// The configuration and translation loaders against the backend stand-in on loopback, over the
// real API client and both transports.
class TestConfigStandin : public QObject
{
    Q_OBJECT

private:
    // Null until a test calls startStandin(), which is why cleanup() checks it.
    std::unique_ptr<StandinProcess> m_standin;
    test::ClientRig m_clientRig{QStringLiteral("0123456789abcdef0123456789abcdef")};
    std::shared_ptr<ApiClient> m_client;
    std::unique_ptr<ApiConfigEndpoints> m_endpoints;
    test::FakeScreen m_screen;
    test::FakeSession m_session;
    test::RecordingConsumers m_consumers;
    // The loader's preferences, fresh for each test.
    std::unique_ptr<PreferenceStore> m_preferences;
    std::unique_ptr<LocaleModel> m_locale;
    std::unique_ptr<TranslationLoader> m_translations;
    RemoteConfig m_remoteConfig;
    // Built from most of the fields above, so it is declared last and destroyed first.
    std::unique_ptr<ConfigLoader> m_config;

    bool startStandin(const QStringList &arguments = {})
    {
        m_standin = std::make_unique<StandinProcess>();
        return m_standin->start(arguments);
    }

    QString hostFor(const QString &transport) const
    {
        return transport == QLatin1String("socket")
                   ? QStringLiteral("127.0.0.1:%1").arg(m_standin->socketPort())
                   : m_standin->baseUrl();
    }

    // As a discovery leaves it: answers from hosts outside the candidates are refused.
    void chooseHost(const QString &host)
    {
        m_clientRig.hosts.setChosenHost(host, true);
        m_clientRig.hosts.setCandidateHosts({host});
    }

    QList<QJsonObject> requestsOf(const QString &route) const
    {
        // Retries are separate log entries, so the size of the result counts attempts, not calls
        // to a loader.
        QList<QJsonObject> found;
        for (const QJsonObject &entry : m_standin->logEntries()) {
            if (entry.value("route").toString() == route)
                found << entry;
        }
        return found;
    }

    // One fetch from a healthy stand-in, so failures have a state to keep.
    void loadGoodConfiguration()
    {
        QVERIFY(startStandin());
        chooseHost(m_standin->baseUrl());
        const auto answer = test::runTaskFor(m_config->refreshConfig());
        QVERIFY(answer.has_value());
        QVERIFY2(!answer->has_value(), qPrintable(failureText(answer)));
        QCOMPARE(m_remoteConfig.value("support_email"), QStringLiteral("support@example.com"));
        // The save may finish after the refresh has answered, so it is polled for. Without this
        // wait a caller that copies the saved configuration next could copy an empty one.
        QTRY_VERIFY(savedServerConfig(m_clientRig.secure).contains("config"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When initTestCase() fails, Qt Test runs none of the test functions, so a missing program
        // is reported once and not by each of them.
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
    }

    void init()
    {
        auto &locator = ServiceLocator::instance();
        locator.reset();
        // Goes before its parts, since the lines below replace the preferences, endpoints and
        // locale it was built on.
        m_config.reset();
        // Must come before the PreferenceStore is built, or a key kept by an earlier test could
        // satisfy a check such as the one for pref::nextConfig.
        QVERIFY(test::runTaskFor(deleteSecureIn(*preferencesSecureStorage(), QStringLiteral("SharedPreferences")))
                    .value_or(false));
        // With the old value gone, a saved configuration found later can only come from the
        // running test.
        QVERIFY(test::runTaskFor(m_clientRig.secure.removeValue(secure::serverConfig)).value_or(false));
        m_preferences = std::make_unique<PreferenceStore>();
        m_client = m_clientRig.makeClient();
        locator.registerSingleton<ApiClient>(m_client);
        m_endpoints = std::make_unique<ApiConfigEndpoints>(*m_client);
        m_locale = std::make_unique<LocaleModel>(QLocale(QLocale::English), std::make_shared<test::ConfigMap>());
        m_translations = std::make_unique<TranslationLoader>(*m_locale, *m_endpoints, m_clientRig.hosts, m_session,
                                                             m_clientRig.clock);
        m_config = std::make_unique<ConfigLoader>(*m_endpoints, m_remoteConfig, m_clientRig.hosts, *m_locale, *m_translations,
                                                  m_screen, m_consumers, *m_preferences, m_clientRig.clock,
                                                  m_clientRig.secure);
        // Assigned in place: m_config was constructed with this very object, so its contents are
        // emptied while its address stays the same.
        m_remoteConfig = RemoteConfig();
        m_clientRig.hosts.reset();
        // The rig lives as long as the test class, so a fetch noted by the previous row would
        // otherwise still count as recent and could keep this one from sending.
        m_clientRig.hosts.freshness().clear();
    }

    void cleanup()
    {
        m_config->stopRefreshTimer();
        // A request the stand-in did not expect fails the test that caused it.
        if (m_standin)
            m_standin->verifyNothingUnexpected();
        // Only after the check above, which asks this object.
        m_standin.reset();
        m_clientRig.hosts.reset();
    }

    void configurationIsFetchedAppliedAndSaved_data()
    {
        // Qt Test runs the test once per row, with init() and cleanup() around each, so both
        // transports start from the same empty state.
        QTest::addColumn<QString>("transport");
        QTest::newRow("http") << "http";
        QTest::newRow("socket messages") << "socket";
    }

    void configurationIsFetchedAppliedAndSaved()
    {
        QFETCH(QString, transport);
        QVERIFY(startStandin());
        chooseHost(hostFor(transport));

        const auto answer = test::runTaskFor(m_config->refreshConfig());
        QVERIFY(answer.has_value());
        QVERIFY2(!answer->has_value(), qPrintable(failureText(answer)));

        // Applied: the seed's entries, the language, the derived values and the schedule.
        QCOMPARE(m_remoteConfig.value("support_email"), QStringLiteral("support@example.com"));
        QCOMPARE(m_remoteConfig.value("phone_prepend"), QStringLiteral("86"));
        QCOMPARE(m_remoteConfig.value(QString::fromLatin1(kConfigCurrentLang)), QStringLiteral("en"));
        QCOMPARE(m_clientRig.hosts.apiVersion(), QStringLiteral("3"));
        QCOMPARE(m_config->refreshMinutes(), 15);
        QVERIFY(m_config->refreshTimerActive());
        // init() emptied the stored preferences, so this refresh wrote the key.
        QVERIFY(m_preferences->has(pref::nextConfig));
        QVERIFY(m_remoteConfig.byLanguage().value("en").contains("config"));

        // Saved as fetched, for the next start.
        QTRY_COMPARE(savedServerConfig(m_clientRig.secure).value("config").toObject().value("support_email").toString(),
                     QStringLiteral("support@example.com"));

        const QList<QJsonObject> sent = requestsOf("configurations");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("transport").toString(), transport);
        QVERIFY(sent.first().value("signature_valid").toBool());
        QCOMPARE(sent.first().value("status").toInt(), 200);
        const QJsonObject body = sent.first().value("body").toObject();
        QCOMPARE(body.value("lang").toString(), QStringLiteral("en"));
        QCOMPARE(body.value("platform").toString(), QStringLiteral("macos"));

        // Fresh now: a refresh that accepts a minute's age sends nothing.
        RefreshConfigOptions withinAMinute;
        withinAMinute.maxAge = std::chrono::minutes(1);
        // The fetch above is moments old, well under the 60 seconds accepted, so the count stays
        // at 1. A refresh skipped this way answers like a successful one, with no error.
        const auto again = test::runTaskFor(m_config->refreshConfig(withinAMinute));
        QVERIFY(again.has_value() && !again->has_value());
        QCOMPARE(requestsOf("configurations").size(), 1);
    }

    void failedFetchKeepsTheConfiguration_data()
    {
        QTest::addColumn<QStringList>("failingArguments");  // empty: the stand-in is down
        QTest::addColumn<int>("loggedStatus");
        QTest::addColumn<int>("attempts");
        // The numbers of this row are not used: with no process running there is no log to
        // compare.
        QTest::newRow("stand-in down") << QStringList() << 0 << 0;
        // A server error is retried three times.
        QTest::newRow("server error") << QStringList{"--fail-route", "configurations=503"} << 503 << 4;
        // A refusal arrives with status 200 and still counts as a failed fetch, but unlike the
        // server error it is not sent again.
        QTest::newRow("refusal") << QStringList{"--fail-route", "configurations=refuse"} << 200 << 1;
    }

    void failedFetchKeepsTheConfiguration()
    {
        QFETCH(QStringList, failingArguments);
        QFETCH(int, loggedStatus);
        QFETCH(int, attempts);
        loadGoodConfiguration();
        // A failed check inside the helper returns from the helper alone, so the test has to stop
        // itself here.
        if (QTest::currentTestFailed())
            return;
        const QJsonObject saved = savedServerConfig(m_clientRig.secure);

        if (failingArguments.isEmpty()) {
            // The chosen host is left as it is, so the client calls an address where nothing
            // answers.
            m_standin->stop();
        } else {
            QVERIFY(startStandin(failingArguments));
            chooseHost(m_standin->baseUrl());
        }
        m_clientRig.hosts.freshness().clear();  // due again
        // The longer limit leaves room for the retries, which have all been made by the time the
        // error is answered.
        const auto answer = test::runTaskFor(m_config->refreshConfig(), 20000);
        QVERIFY(answer.has_value());
        QVERIFY2(answer->has_value(), "a failed fetch must answer its error");
        QVERIFY(!answer->value().message.isEmpty());

        QCOMPARE(m_remoteConfig.value("support_email"), QStringLiteral("support@example.com"));
        QCOMPARE(m_remoteConfig.value(QString::fromLatin1(kConfigCurrentLang)), QStringLiteral("en"));
        QCOMPARE(savedServerConfig(m_clientRig.secure), saved);
        // A failed fetch has to give up its in-flight mark just as a successful one does.
        QVERIFY(!m_clientRig.hosts.freshness().isInFlight(QString::fromLatin1(kConfigPath)));
        if (!failingArguments.isEmpty()) {
            const QList<QJsonObject> sent = requestsOf("configurations");
            QCOMPARE(sent.size(), attempts);
            for (const QJsonObject &entry : sent) {
                QCOMPARE(entry.value("status").toInt(), loggedStatus);
                QVERIFY(entry.value("signature_valid").toBool());
            }
        }

        // The next refresh from a healthy backend goes through.
        QVERIFY(startStandin());
        chooseHost(m_standin->baseUrl());
        // Freshness is not cleared this time. The one request counted below shows that the failed
        // fetch did not mark the configuration as fresh.
        const auto recovered = test::runTaskFor(m_config->refreshConfig());
        QVERIFY(recovered.has_value() && !recovered->has_value());
        QCOMPARE(requestsOf("configurations").size(), 1);
    }

    void translationsAreFetchedAndUsed_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("transport");
        // The greeting is served by the backend and absent from the assets, while the title is
        // already in the assets before the load. Together they show that the two sources are
        // merged.
        QTest::addColumn<QString>("greeting");
        QTest::addColumn<QString>("assetTitle");
        QTest::newRow("en") << "en" << "http" << "Hello from the local backend" << "Privacy policy";
        QTest::newRow("zh_hans") << "zh_hans" << "http" << "来自本地后端的问候" << "隐私政策";
        QTest::newRow("zh_hans over socket messages") << "zh_hans" << "socket" << "来自本地后端的问候" << "隐私政策";
    }

    void translationsAreFetchedAndUsed()
    {
        QFETCH(QString, lang);
        QFETCH(QString, transport);
        QFETCH(QString, greeting);
        QFETCH(QString, assetTitle);
        QVERIFY(startStandin());
        chooseHost(hostFor(transport));

        LocaleModel model{QLocale(QLocale::English), std::make_shared<test::ConfigMap>()};
        // The asset tables arrive on their own; the server's entries go over them.
        QTRY_VERIFY(model.tables().value(lang).contains("privacy_policy_title"));
        // Read before the server load, so that the asset's own text is at hand when the served one
        // has taken its place.
        const QString assetOnly = model.tables().value(lang).value("error_404_body");
        QVERIFY(!assetOnly.isEmpty());

        QVERIFY(test::runTask(loadTranslationsOf(&model, m_endpoints.get(), &m_clientRig.hosts, lang)));
        QVERIFY(model.isReady());

        // The model was built for English, so the lookups name the language they want; the zh_hans
        // rows depend on it.
        TrOptions inLang;
        inLang.lang = lang;
        QCOMPARE(model.translate("standin_greeting", inLang), greeting);
        QCOMPARE(model.translate("privacy_policy_title", inLang), assetTitle);
        QCOMPARE(model.serverTables().value(lang).value("standin_greeting"), greeting);
        // A key of both: the server's text wins.
        const QString served = model.serverTables().value(lang).value("error_404_body");
        // Were the served text empty or equal to the asset's, the comparison below could not tell
        // which of the two had won.
        QVERIFY(!served.isEmpty());
        QVERIFY(served != assetOnly);
        QCOMPARE(model.translate("error_404_body", inLang), served);

        const QList<QJsonObject> sent = requestsOf("translations");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("transport").toString(), transport);
        QVERIFY(sent.first().value("signature_valid").toBool());
        QCOMPARE(sent.first().value("body").toObject().value("lang").toString(), lang);
    }

    void failedTranslationsKeepTheTables_data()
    {
        QTest::addColumn<QStringList>("failingArguments");  // empty: the stand-in is down
        QTest::newRow("stand-in down") << QStringList();
        QTest::newRow("server error") << QStringList{"--fail-route", "translations=500"};
    }

    void failedTranslationsKeepTheTables()
    {
        QFETCH(QStringList, failingArguments);
        QVERIFY(startStandin());
        chooseHost(m_standin->baseUrl());
        LocaleModel model{QLocale(QLocale::English), std::make_shared<test::ConfigMap>()};
        QVERIFY(test::runTask(loadTranslationsOf(&model, m_endpoints.get(), &m_clientRig.hosts, QStringLiteral("zh_hans"))));
        // Held as values, not references, so the second load cannot change what it is compared
        // with.
        const LocaleModel::Tables tables = model.tables();
        const LocaleModel::Tables serverTables = model.serverTables();
        // Shows that the first load did bring server entries; otherwise two empty tables would
        // pass as unchanged.
        QCOMPARE(serverTables.value("zh_hans").value("standin_greeting"), QStringLiteral("来自本地后端的问候"));

        if (failingArguments.isEmpty()) {
            m_standin->stop();
        } else {
            QVERIFY(startStandin(failingArguments));
            chooseHost(m_standin->baseUrl());
        }
        // Freshness is kept in the host state, not in the loader, so the new loader below would
        // still see the first load as recent.
        m_clientRig.hosts.freshness().clear();
        // The task carries no result, so this shows only that the load ended. The failure itself
        // is seen in the log and in the unchanged tables.
        QVERIFY(test::runTask(loadTranslationsOf(&model, m_endpoints.get(), &m_clientRig.hosts, QStringLiteral("zh_hans")), 20000));

        QCOMPARE(model.tables(), tables);
        QCOMPARE(model.serverTables(), serverTables);
        QVERIFY(!m_clientRig.hosts.freshness().isInFlight(QString::fromLatin1(kTranslationPath)));
        if (!failingArguments.isEmpty()) {
            const QList<QJsonObject> sent = requestsOf("translations");
            // The loop below would pass on an empty list, so at least one request is required
            // first. The number of attempts is left open.
            QVERIFY(!sent.isEmpty());
            for (const QJsonObject &entry : sent)
                QCOMPARE(entry.value("status").toInt(), 500);
        }
    }

    // A model whose first load fails is still ready, and holds its asset tables.
    void firstLoadFailingStillCompletesReady()
    {
        QVERIFY(startStandin({"--fail-route", "translations=503"}));
        chooseHost(m_standin->baseUrl());
        LocaleModel model{QLocale(QLocale::English), std::make_shared<test::ConfigMap>()};
        QVERIFY(!model.isReady());
        QVERIFY(test::runTask(loadTranslationsOf(&model, m_endpoints.get(), &m_clientRig.hosts, QStringLiteral("en"))));
        // Ready means that the first load has ended, not that it brought anything: the server
        // tables are still empty on the next line.
        QVERIFY(model.isReady());
        QVERIFY(model.serverTables().isEmpty());
        QTRY_COMPARE(model.tables().value("en").value("privacy_policy_title"), QStringLiteral("Privacy policy"));
        // A key found in no table is translated to itself, and this one comes from the server
        // alone.
        QCOMPARE(model.translate("standin_greeting"), QStringLiteral("standin_greeting"));
    }
};

VX_TEST_MAIN(TestConfigStandin)
#include "tst_config_standin.moc"
