// The diagnostics panel's state without a window: the needle test against pages a loopback
// server serves, and the role asked again at every action.
#include "support/english_texts.h"
#include "support/fake_startup_work.h"
#include "support/host_selection_rig.h"
#include "support/recording_http_server.h"
#include "support/route_tables.h"
#include "support/settings_page_fakes.h"
#include "support/test_main.h"

#include "api/host_state.h"
#include "api/needle_page.h"
#include "core/app_cipher.h"
#include "core/app_statics.h"
#include "core/build_settings.h"
#include "platform/platform_secure_storage.h"
#include "platform/secure_store.h"
#include "screens/about/backend_switch.h"
#include "screens/about/diagnostics_panel_state.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "ui/sign_in_state.h"

#include <QCryptographicHash>

using namespace vx;
using namespace vx::test;

namespace {

class SignedOut : public SignInState
{
public:
    bool isAccountValid() const override { return false; }
};

// The switch's services: counts its probes.
class ProbeCount : public FakeStartupWork
{
public:
    int probes = 0;
    QCoro::Task<QVariantMap> probeHost(QString) override
    {
        ++probes;
        co_return QVariantMap{};
    }
};

// A needle page: the hosts sealed with the app's key between the page's markers.
QByteArray needlePage(const QStringList &hosts)
{
    const QByteArray key = *decodeBase64Strict(builtInCipherKey());
    const QString sealed =
        encryptWithKey(hosts.join(QLatin1Char('|')), key, QByteArray(cipherIvLength, '\x22'), CipherPadding::None);
    return QStringLiteral("<html><body><p>%1%2%3</p></body></html>")
        .arg(QString::fromLatin1(kNeedleStartMarker), sealed, QString::fromLatin1(kNeedleEndMarker))
        .toUtf8();
}

} // namespace

class TestDiagnosticsPanel : public QObject
{
    Q_OBJECT

    EnglishTexts m_texts;
    HostSelectionRig m_rig;
    RecordingHttpServer m_server;
    ProbeCount m_work;
    SignedOut m_signIn;
    SecureStore m_secure{&createPlatformSecureStorage};
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<DialogHost> m_dialogs;
    std::unique_ptr<FakeDiagnosticsSources> m_sources;
    std::unique_ptr<BackendSwitch> m_switch;
    std::unique_ptr<DiagnosticsPanelState> m_panel;

    QVariantMap topOptions() const
    {
        const QVariantList open = m_dialogs->dialogs();
        return open.isEmpty() ? QVariantMap{} : open.last().toMap().value(QStringLiteral("options")).toMap();
    }
    QString page(const char *path) const { return m_server.baseUrl() + QString::fromLatin1(path); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_server.setHandler([](const RecordedRequest &request) {
            if (request.path() == "/two") {
                HttpReply reply;
                reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
                reply.body = needlePage({QStringLiteral("https://a.test"), QStringLiteral("https://b.test:8443")});
                return reply;
            }
            return HttpReply::json(R"({"status":"ok"})", 404, "Not Found");
        });
    }

    void init()
    {
        m_work.probes = 0;
        m_server.clear();
        m_router = std::make_unique<AppRouter>(routesWithPagesToCome(), m_signIn, &systemTime);
        m_dialogs = std::make_unique<DialogHost>(nullptr);
        m_sources = std::make_unique<FakeDiagnosticsSources>();
        m_sources->admin = true;
        m_sources->pages = {page("/two")};
        // The pages are fetched for real, from the loopback server.
        m_sources->fetch = [api = m_rig.api](QString url) { return tryFetchNeedleHosts(*api, std::move(url)); };
        m_switch = std::make_unique<BackendSwitch>(m_work.roles(), m_rig.hosts(), *m_dialogs, *m_router, m_texts,
                                                   m_secure);
        m_panel = std::make_unique<DiagnosticsPanelState>(*m_sources, *m_switch, *m_dialogs, m_texts);
    }

    void cleanup()
    {
        m_panel.reset();
        m_switch.reset();
    }

    void showsTheIdentityToAnAdministrator()
    {
        QVERIFY(m_panel->shown());
        QCOMPARE(m_panel->initialHost(), QStringLiteral("https://api.test"));
        QCOMPARE(m_panel->needlePages(), QStringList{page("/two")});
        const QString lines = m_panel->infoLines().join(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("device-1")));
        QVERIFY(lines.contains(QStringLiteral("guid-1 / ") + QString::fromLatin1(QCryptographicHash::hash("guid-1", QCryptographicHash::Md5).toHex())));
        QVERIFY(!lines.contains(QStringLiteral("{{")));
        QCOMPARE(m_panel->deviceInfoLines(), QStringList{QStringLiteral("model ==> desk")});
    }

    // The panel hides and shows again as the user's role changes while the page is open.
    void followsTheRoleWhileOpen()
    {
        QSignalSpy shown(m_panel.get(), &DiagnosticsPanelState::shownChanged);
        m_sources->admin = false;
        m_sources->notifyUserChanged();
        QVERIFY(!m_panel->shown());
        m_sources->admin = true;
        m_sources->notifyUserChanged();
        QVERIFY(m_panel->shown());
        QCOMPARE(shown.count(), 2);
    }

    void needleTest_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fromRow");
        QTest::addColumn<QStringList>("hosts");
        const QStringList two{QStringLiteral("https://a.test"), QStringLiteral("https://b.test:8443")};
        QTest::newRow("typed page") << "/two" << false << two;
        QTest::newRow("listed page") << "/two" << true << two;
        QTest::newRow("page that is not there") << "/missing" << false << QStringList{};
    }
    void needleTest()
    {
        QFETCH(QString, path);
        QFETCH(bool, fromRow);
        QFETCH(QStringList, hosts);
        const QString url = m_server.baseUrl() + path;
        QSignalSpy busy(m_panel.get(), &DiagnosticsPanelState::busyChanged);
        if (fromRow) {
            m_panel->testNeedlePage(url);
            QCOMPARE(m_panel->testingPages(), QStringList{url});
        } else {
            m_panel->testNeedleField(QStringLiteral("  ") + url + QStringLiteral(" "));
            QVERIFY(m_panel->needleTesting());
        }
        QTRY_COMPARE(m_dialogs->count(), 1);
        QVERIFY(!m_panel->needleTesting());
        QVERIFY(m_panel->testingPages().isEmpty());
        QCOMPARE(busy.count(), 2);
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.lastRequest().path(), path.toUtf8());
        QCOMPARE(topOptions().value(QStringLiteral("title")).toString(), url);
        QCOMPARE(topOptions().value(QStringLiteral("lines")).toStringList(), hosts);
    }

    void emptyNeedleFieldAsksForAPage()
    {
        m_panel->testNeedleField(QStringLiteral("   "));
        QCOMPARE(m_dialogs->count(), 1);
        QCOMPARE(topOptions().value(QStringLiteral("title")).toString(),
                 m_texts.translate(QStringLiteral("needle_url_invalid_title")));
        QVERIFY(!m_panel->needleTesting());
        QCOMPARE(m_server.requestCount(), 0);
    }

    // A user who stops being an administrator while the page is open gets nothing: the panel
    // hides, and neither the backend form nor the needle test does anything.
    void roleIsAskedAgainAtEveryAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("backend change") << "change";
        QTest::newRow("typed needle page") << "needleField";
        QTest::newRow("listed needle page") << "needlePage";
    }
    void roleIsAskedAgainAtEveryAction()
    {
        QFETCH(QString, action);
        QVERIFY(m_panel->shown());
        QSignalSpy shown(m_panel.get(), &DiagnosticsPanelState::shownChanged);
        m_sources->admin = false;
        if (action == QLatin1String("change"))
            m_panel->changeBackend(QStringLiteral("https://other.test"), QStringLiteral("sorvek"));
        else if (action == QLatin1String("needleField"))
            m_panel->testNeedleField(page("/two"));
        else
            m_panel->testNeedlePage(page("/two"));
        QVERIFY(!m_panel->shown());
        QCOMPARE(shown.count(), 1);
        QVERIFY(!m_panel->switching());
        QVERIFY(!m_panel->needleTesting());
        QVERIFY(m_panel->testingPages().isEmpty());
        QCOMPARE(m_work.probes, 0);
        QCOMPARE(appWord(), QStringLiteral("pirn"));
        QCOMPARE(m_server.requestCount(), 0);
        QCOMPARE(m_dialogs->count(), 0);
        QVERIFY(m_panel->infoLines().isEmpty());
        QVERIFY(m_panel->needlePages().isEmpty());
    }

    // The role may go while a page is fetched: its hosts are then not shown.
    void roleGoneDuringTheFetchShowsNothing()
    {
        m_panel->testNeedlePage(page("/two"));
        m_sources->admin = false;
        QTRY_VERIFY(m_panel->testingPages().isEmpty());
        QCOMPARE(m_dialogs->count(), 0);
        QVERIFY(!m_panel->shown());
    }
};

VX_TEST_MAIN(TestDiagnosticsPanel)
#include "tst_diagnostics_panel.moc"
