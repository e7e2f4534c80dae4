#include "support/client_rig.h"
#include "support/standin_process.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "api/api_client.h"
#include "api/api_exception.h"
#include "api/host_state.h"
#include "core/launch_params.h"
#include "core/remote_config.h"

using namespace vx;
using vx::test::StandinProcess;

namespace {

QCoro::Task<QString> changePasswordAndSignIn(ApiClient *client, QString password)
{
    try {
        const User user = co_await client->setPasswordWithCode(QStringLiteral("demo@example.com"),
                                                               QStringLiteral("246810"), password);
        co_return user.token;
    } catch (const ApiException &e) {
        co_return QStringLiteral("api: ") + e.message();
    } catch (const MessageError &e) {
        co_return QStringLiteral("message: ") + e.message().value_or(QString());
    }
}

} // namespace

// Values with reserved characters through the real API client, in both GET modes, to the backend
// stand-in: it decodes them and accepts the signatures made over the query as sent.
class TestQueryStandin : public QObject
{
    Q_OBJECT

private:
    StandinProcess m_standin;
    test::ClientRig m_clientRig{QStringLiteral("0123456789abcdef0123456789abcdef")};
    std::shared_ptr<ApiClient> m_clientRef = m_clientRig.makeClient();
    ApiClient &m_client = *m_clientRef;

    QJsonObject lastEntryOf(const QString &route) const
    {
        const QList<QJsonObject> entries = m_standin.logEntries();
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            if (it->value("route").toString() == route)
                return *it;
        }
        return {};
    }

private Q_SLOTS:
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_standin.verifyNothingUnexpected(); }

    void initTestCase()
    {
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
        QVERIFY(m_standin.start());
        m_clientRig.hosts.setChosenHost(m_standin.baseUrl(), true);
        m_clientRig.hosts.setCandidateHosts({m_standin.baseUrl()});
    }

    void cleanupTestCase()
    {
        m_clientRig.config.values.clear();
        launchParams().clear();
        m_clientRig.hosts.reset();
    }

    void reservedCharactersSignIn_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("password");
        QTest::newRow("legacy GET") << "1" << "pa+ss=12";
        QTest::newRow("GET") << "get" << "100% sure?/x";
    }

    void reservedCharactersSignIn()
    {
        QFETCH(QString, mode);
        QFETCH(QString, password);
        m_clientRig.hosts.setApiMode(mode);
        // A launch source pasted from a link, sent with every request.
        m_clientRig.config.values.insert(QStringLiteral("req_append_clipboard_data"), QStringLiteral("source"));
        launchParams() = {{QStringLiteral("source"), QStringLiteral("spring+sale & more")}};

        const std::optional<QString> token = test::runTaskFor(changePasswordAndSignIn(&m_client, password));
        QVERIFY(token.has_value());
        QVERIFY2(token->startsWith(QLatin1String("tk")), qPrintable(*token));

        for (const char *route : {"password_change", "signin"}) {
            const QJsonObject entry = lastEntryOf(QString::fromLatin1(route));
            // Requests with a password go as a POST body in every API mode: nothing of it in a URL.
            QCOMPARE(entry.value("method").toString(), QStringLiteral("POST"));
            QVERIFY(!entry.value("query").toString().contains(QLatin1String("password")));
            QVERIFY2(entry.value("signature_valid").toBool(), route);
            QCOMPARE(entry.value("status").toInt(), 200);
            QCOMPARE(entry.value("body").toObject().value("source").toString(), QStringLiteral("spring+sale & more"));
        }
    }
};

VX_TEST_MAIN(TestQueryStandin)
#include "tst_query_standin.moc"
