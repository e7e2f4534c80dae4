// The diagnostics panel's state without a window: probes and the needle test against a loopback
// server, the host lists refreshed on a stepped clock while probes run, and the role asked again
// at every action.
#include "support/config_map.h"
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
#include "screens/about/about_adapters.h"
#include "support/loopback.h"
#include "ui/snack_bar_host.h"
#include "platform/platform_secure_storage.h"
#include "platform/secure_store.h"
#include "screens/about/backend_switch.h"
#include "screens/about/diagnostics_panel_state.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "ui/sign_in_state.h"

#include <QCryptographicHash>
#include <QJsonArray>

using namespace vx;
using namespace vx::test;

namespace {

// The router takes a sign-in state when it is built, and here nobody is signed in. The panel's own
// role check does not use it; that comes from m_sources.
class SignedOut : public SignInState
{
public:
    bool isAccountValid() const override { return false; }
};

// The switch's services: counts its probes.
class ProbeCount : public FakeStartupWork
{
public:
    // Must stay 0 when a user without the role tries to change the backend, since a switch that
    // went ahead would probe the new host.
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
    // The built-in key is stored as base64 and must decode, as the result is used without a check.
    // The app reads pages with the same key, so the test needs none of its own.
    const QByteArray key = *decodeBase64Strict(builtInCipherKey());
    // The hosts are joined with a bar before they are sealed. The fixed initial vector makes the
    // page the same for the same hosts.
    const QString sealed =
        encryptWithKey(hosts.join(QLatin1Char('|')), key, QByteArray(cipherIvLength, '\x22'), CipherPadding::None);
    // The three parts are filled in by one arg call, so a percent sign inside one of them would
    // not be taken for a placeholder.
    return QStringLiteral("<html><body><p>%1%2%3</p></body></html>")
        .arg(QString::fromLatin1(kNeedleStartMarker), sealed, QString::fromLatin1(kNeedleEndMarker))
        .toUtf8();
}

// A needle page whose address carries a share token.
constexpr auto kSharedPagePath = "/shared?share_token=tok-5e5e5e";
// The same token appears in the page's address above and in the host its page names, so one search
// finds a leak from either place.
constexpr auto kShareToken = "tok-5e5e5e";

// Every text the panel shows of its own, rows and headings of the host lists included.
QStringList shownTexts(const DiagnosticsPanelState &panel)
{
    // Result lines and rows carry both a "text", the exact address used for matching and probing,
    // and a "label", the form shown. This reads the labels, since the exact text may hold a token.
    QStringList out = panel.infoLines() + panel.launchLines() + panel.deviceInfoLines();
    for (const QVariant &line : panel.probeResults())
        out << line.toMap().value(QStringLiteral("label")).toString();
    for (const QVariant &value : panel.hostSections()) {
        const QVariantMap section = value.toMap();
        out << section.value(QStringLiteral("note")).toString() << section.value(QStringLiteral("channel")).toString();
        for (const QVariant &row : section.value(QStringLiteral("rows")).toList())
            out << row.toMap().value(QStringLiteral("label")).toString();
    }
    return out;
}

// How many rows of the host lists show text.
int rowsOf(const DiagnosticsPanelState &panel, const QString &text)
{
    // Counts across all sections, so a host that stands in two lists gives 2.
    int count = 0;
    for (const QVariant &value : panel.hostSections())
        for (const QVariant &row : value.toMap().value(QStringLiteral("rows")).toList())
            if (row.toMap().value(QStringLiteral("text")).toString() == text)
                ++count;
    return count;
}

// Looks a result up by its exact address. An empty return means that the panel has no line for the
// host, which differs from a line whose probe is still running.
std::optional<QVariantMap> probeResultOf(const DiagnosticsPanelState &panel, const QString &host)
{
    for (const QVariant &value : panel.probeResults())
        if (value.toMap().value(QStringLiteral("text")).toString() == host)
            return value.toMap();
    return std::nullopt;
}

} // namespace

// The members are ordered by use: the panel refers to nearly all of those above it and comes last,
// so it is destroyed first. The rig must precede m_hosts, whose initializer takes the rig's host
// state.
class TestDiagnosticsPanel : public QObject
{
    Q_OBJECT

    EnglishTexts m_texts;
    HostSelectionRig m_rig;
    RecordingHttpServer m_server;
    ProbeCount m_work;
    SignedOut m_signIn;
    SecureStore m_secure{&createPlatformSecureStorage};
    ConfigMap m_config;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<DialogHost> m_dialogs;
    std::unique_ptr<FakeDiagnosticsSources> m_sources;
    std::unique_ptr<BackendSwitch> m_switch;
    // The host lists and probes are the client's own, over the rig's host state.
    ServiceDiagnosticsHosts m_hosts{m_rig.hosts(), m_rig.selection};
    // Made anew for each test, because its latch and its counts of questions and answers cannot be
    // carried over.
    std::unique_ptr<FakeTunnelVersion> m_tunnel;
    FakeLaunchParameters m_launch;
    // Waits on this clock end when a test calls tick(), so the refresh can be stepped through
    // without real seconds passing.
    SteppedClock m_clock;
    SnackBarHost m_snackBar{nullptr};
    // Stands where the clipboard would be: the panel's copy port appends here.
    QStringList m_copied;
    std::unique_ptr<DiagnosticsPanelState> m_panel;

    // Tests call this again after they change hosts, build settings or sources, so that the panel
    // starts from the new values. On assignment to m_panel the new panel is built before the old
    // one is destroyed.
    std::unique_ptr<DiagnosticsPanelState> makePanel()
    {
        return std::make_unique<DiagnosticsPanelState>(
            DiagnosticsPanelState::Ports{*m_sources, m_hosts, *m_tunnel, m_launch,
                                         [this](const QString &text) { m_copied << text; }, m_snackBar, m_clock},
            *m_switch, *m_dialogs, m_texts);
    }
    // An address on a loopback port that nothing listens on, so a probe of it fails without
    // leaving the machine.
    QString deadHost() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_deadPort); }
    quint16 m_deadPort = 0;

    // The last dialog in the list is the one on top. With none open the map is empty, so a lookup
    // gives an empty value and the comparison fails in the ordinary way.
    QVariantMap topOptions() const
    {
        const QVariantList open = m_dialogs->dialogs();
        return open.isEmpty() ? QVariantMap{} : open.last().toMap().value(QStringLiteral("options")).toMap();
    }
    QString page(const char *path) const { return m_server.baseUrl() + QString::fromLatin1(path); }
    // One field of each host row of the needle result on top.
    QStringList dialogHosts(const char *field) const
    {
        // The field is "text" for the exact hosts or "label" for what the dialog shows of them.
        QStringList out;
        for (const QVariant &row : topOptions().value(QStringLiteral("hosts")).toList())
            out << row.toMap().value(QString::fromLatin1(field)).toString();
        return out;
    }

private Q_SLOTS:
    // The server and its handler serve the whole run, and init merely clears what was recorded.
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_server.setHandler([](const RecordedRequest &request) {
            // This answer is what makes the loopback server count as a live host when it is
            // probed.
            if (request.path() == "/api/v3/ping")
                return HttpReply::json(R"({"mark":1})");
            // The path is compared without the query, so the address with the share token arrives
            // here as well.
            if (request.path() == "/shared") {
                HttpReply reply;
                reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
                reply.body = needlePage({QStringLiteral("https://c.test/?token=tok-5e5e5e")});
                return reply;
            }
            if (request.path() == "/two") {
                HttpReply reply;
                reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
                reply.body = needlePage({QStringLiteral("https://a.test"), QStringLiteral("https://b.test:8443")});
                return reply;
            }
            // Any other path gets a 404 without needle markers, which is how "/missing" yields no
            // hosts.
            return HttpReply::json(R"({"status":"ok"})", 404, "Not Found");
        });
    }

    void init()
    {
        m_work.probes = 0;
        m_server.clear();
        // Asked for again before each test, as a port that was free earlier may have been taken
        // since.
        m_deadPort = closedLoopbackPort();
        m_rig.hosts().reset();
        m_tunnel = std::make_unique<FakeTunnelVersion>();
        m_launch.params.clear();
        m_copied.clear();
        m_snackBar.hide();
        // The overrides last beyond a single panel, so cleanup reloads the settings. They are set
        // before the panel is built because it lists these hosts.
        BuildSettings::overrideValue("hub_builtin_hosts", QJsonArray{QStringLiteral("https://hub.test")});
        BuildSettings::overrideValue("hub_channel_hosts", QJsonObject{{QStringLiteral("seo"), QJsonArray{QStringLiteral("https://seo.test")}}});
        BuildSettings::overrideValue("hub_builtin_needles", QJsonArray{QStringLiteral("https://needle.test/default")});
        m_router = std::make_unique<AppRouter>(appRoutesWithoutPages(), m_signIn, &systemTime);
        m_dialogs = std::make_unique<DialogHost>(nullptr);
        m_sources = std::make_unique<FakeDiagnosticsSources>();
        // Tests start with an administrator and take the role away where they need to.
        m_sources->admin = true;
        m_sources->pages = {page("/two")};
        // The pages are fetched for real, from the loopback server.
        m_sources->fetch = [api = m_rig.api](QString url) { return tryFetchNeedleHosts(*api, std::move(url)); };
        // Built after the dialogs and the router it refers to, and before the panel, which refers
        // to it in turn. The previous switch is already gone, as cleanup resets it before those
        // two are replaced here.
        m_switch = std::make_unique<BackendSwitch>(m_work.roles(), m_rig.hosts(), *m_dialogs, *m_router, m_texts,
                                                   m_secure, m_config);
        m_panel = makePanel();
    }

    // The panel goes before the switch it refers to. Opening the latch and ticking the clock then
    // release tasks that still wait, so they end with this test and do not wake in the next one.
    void cleanup()
    {
        m_panel.reset();
        m_switch.reset();
        m_tunnel->answered.open();
        m_clock.tick();
        BuildSettings::reload();
    }

    void showsTheIdentityToAnAdministrator()
    {
        QVERIFY(m_panel->shown());
        QCOMPARE(m_panel->initialHost(), QStringLiteral("https://api.test"));
        QCOMPARE(m_panel->needlePages(), QStringList{page("/two")});
        const QString lines = m_panel->infoLines().join(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("device-1")));
        // The identifier is followed by the hex form of its MD5 digest; both are expected on the
        // same line.
        QVERIFY(lines.contains(QStringLiteral("guid-1 / ") + QString::fromLatin1(QCryptographicHash::hash("guid-1", QCryptographicHash::Md5).toHex())));
        // Double braces left in the text would mean that a translation parameter was not filled
        // in.
        QVERIFY(!lines.contains(QStringLiteral("{{")));
        QCOMPARE(m_panel->deviceInfoLines(), QStringList{QStringLiteral("model ==> desk")});
    }

    // The panel hides and shows again as the user's role changes while the page is open.
    void followsTheRoleWhileOpen()
    {
        // Changing the flag does nothing by itself here; the notice makes the panel ask again. Off
        // and on again are two changes, hence the count of 2.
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
        // A page that cannot be read still ends in a dialog, titled with its address and listing
        // no hosts.
        QTest::newRow("page that is not there") << "/missing" << false << QStringList{};
    }
    void needleTest()
    {
        QFETCH(QString, path);
        QFETCH(bool, fromRow);
        QFETCH(QStringList, hosts);
        const QString url = m_server.baseUrl() + path;
        QSignalSpy busy(m_panel.get(), &DiagnosticsPanelState::busyChanged);
        // The two ways in keep separate busy states: a listed page appears in testingPages, the
        // typed one sets needleTesting. Both are visible at once after the call, before any answer
        // can arrive.
        if (fromRow) {
            m_panel->testNeedlePage(url);
            QCOMPARE(m_panel->testingPages(), QStringList{url});
        } else {
            // The blanks around the address must be dropped: the dialog's title is compared with
            // the bare address.
            m_panel->testNeedleField(QStringLiteral("  ") + url + QStringLiteral(" "));
            QVERIFY(m_panel->needleTesting());
        }
        QTRY_COMPARE(m_dialogs->count(), 1);
        QVERIFY(!m_panel->needleTesting());
        QVERIFY(m_panel->testingPages().isEmpty());
        // One signal for the start and one for the end, so the view is not told of changes in
        // between.
        QCOMPARE(busy.count(), 2);
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(m_server.lastRequest().path(), path.toUtf8());
        QCOMPARE(topOptions().value(QStringLiteral("title")).toString(), url);
        QCOMPARE(dialogHosts("text"), hosts);
        // Its rows copy and probe through this panel.
        QCOMPARE(topOptions().value(QStringLiteral("panel")).value<QObject *>(), m_panel.get());
    }

    void emptyNeedleFieldAsksForAPage()
    {
        // Blanks count as an empty field. The dialog is there when the call returns, since nothing
        // has to be fetched first.
        m_panel->testNeedleField(QStringLiteral("   "));
        QCOMPARE(m_dialogs->count(), 1);
        QCOMPARE(topOptions().value(QStringLiteral("title")).toString(),
                 m_texts.translate(QStringLiteral("needle_url_invalid_title")));
        QVERIFY(!m_panel->needleTesting());
        QCOMPARE(m_server.requestCount(), 0);
    }


    // The core's version is asked once; until it is known, or when the tunnel gives no text,
    // the line says "N/A".
    void tunnelVersionLine_data()
    {
        QTest::addColumn<QVariant>("version");
        QTest::addColumn<QString>("line");
        QTest::newRow("a version") << QVariant(QStringLiteral("core-1.2.3")) << QStringLiteral("Core ==> core-1.2.3");
        // A number could be turned into the text "7", but the panel accepts an actual string
        // alone.
        QTest::newRow("not a text") << QVariant(7) << QStringLiteral("Core ==> N/A");
        QTest::newRow("channel fails") << QVariant() << QStringLiteral("Core ==> N/A");
    }
    void tunnelVersionLine()
    {
        QFETCH(QVariant, version);
        QFETCH(QString, line);
        QCOMPARE(m_panel->infoLines().first(), QStringLiteral("Core ==> N/A"));
        QSignalSpy info(m_panel.get(), &DiagnosticsPanelState::infoChanged);
        // Set before the latch opens, because the fake holds its answer back until then. Up to
        // that point the line reads "N/A".
        m_tunnel->version = version;
        m_tunnel->answered.open();
        QTRY_COMPARE(m_tunnel->answers, 1);
        // The signal is sent when the line really changes. An unusable answer leaves "N/A" in
        // place and so gives 0.
        QCOMPARE(info.count(), line.endsWith(QLatin1String("N/A")) ? 0 : 1);
        QCOMPARE(m_panel->infoLines().first(), line);
        QCOMPARE(m_panel->infoLines().size(), 9);
        QCOMPARE(m_tunnel->asked, 1);
    }

    // Nobody but an administrator makes the panel ask the tunnel.
    void tunnelIsAskedOnlyForAnAdministrator()
    {
        // The old panel is destroyed first, since it holds a reference to the tunnel that the next
        // line replaces.
        m_panel.reset();
        m_tunnel = std::make_unique<FakeTunnelVersion>();
        m_sources->admin = false;
        m_panel = makePanel();
        QCOMPARE(m_tunnel->asked, 0);
        m_sources->admin = true;
        m_sources->notifyUserChanged();
        // Gaining the role is what triggers the question. The second notice below finds it already
        // asked and adds none.
        QCOMPARE(m_tunnel->asked, 1);
        m_sources->notifyUserChanged();
        QCOMPARE(m_tunnel->asked, 1);
    }

    void launchLines_data()
    {
        // Keys and values alternate in one flat list, since a single column then holds any number
        // of parameters.
        QTest::addColumn<QStringList>("keysAndValues");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("none") << QStringList{} << QStringList{QStringLiteral("-- No Data --")};
        QTest::newRow("plain") << QStringList{QStringLiteral("channel"), QStringLiteral("mail"), QStringLiteral("source"), QStringLiteral("ad7")}
                               << QStringList{QStringLiteral("channel ==> mail"), QStringLiteral("source ==> ad7")};
        QTest::newRow("token value masked")
            << QStringList{QStringLiteral("token"), QStringLiteral("tok-5e5e5e")}
            << QStringList{QStringLiteral("token ==> ***")};
        // Inside a link the masking ends at the next ampersand: the token's value becomes three
        // stars and "a=1" after it stays readable.
        QTest::newRow("token inside a link masked")
            << QStringList{QStringLiteral("next"), QStringLiteral("https://x.test/?token=tok-5e5e5e&a=1")}
            << QStringList{QStringLiteral("next ==> https://x.test/?token=***&a=1")};
    }
    void launchLines()
    {
        QFETCH(QStringList, keysAndValues);
        QFETCH(QStringList, lines);
        // Steps by two and needs a value after each key, so an empty list adds nothing. The order
        // is kept, as the lines are expected in the order given.
        for (qsizetype i = 0; i + 1 < keysAndValues.size(); i += 2)
            m_launch.params.append({keysAndValues.at(i), keysAndValues.at(i + 1)});
        // The panel was built in init, before these parameters were added, so the lines must be
        // read at the call and not at construction.
        QCOMPARE(m_panel->launchLines(), lines);
    }

    // Every list shows its hosts; the channel table comes with the channel line and its names.
    void hostLists()
    {
        // The panel is rebuilt after the candidates are set, and its first section must list both
        // in this order.
        m_rig.hosts().setCandidateHosts({QStringLiteral("https://api.test"), QStringLiteral("https://b.test")});
        m_panel = makePanel();
        QStringList headings;
        QStringList channels;
        QList<QStringList> rows;
        for (const QVariant &value : m_panel->hostSections()) {
            const QVariantMap section = value.toMap();
            headings << section.value(QStringLiteral("heading")).toString();
            channels << section.value(QStringLiteral("channel")).toString();
            QStringList texts;
            for (const QVariant &row : section.value(QStringLiteral("rows")).toList())
                texts << row.toMap().value(QStringLiteral("text")).toString();
            rows << texts;
        }
        // The fourth section has no heading because it continues the channel part begun by the
        // third: the third carries the note and no rows, the fourth the channel's name and its
        // hosts.
        QCOMPARE(headings, (QStringList{"domain_list", "needle_list", "domain_list_channel_default", "",
                                        "domain_list_default", "needle_list_default"}));
        QCOMPARE(channels, (QStringList{"", "", "", "seo", "", ""}));
        QCOMPARE(rows, (QList<QStringList>{{"https://api.test", "https://b.test"},
                                           {page("/two")},
                                           {},
                                           {"https://seo.test"},
                                           {"https://hub.test"},
                                           {"https://needle.test/default"}}));
        QCOMPARE(m_panel->hostSections().at(2).toMap().value(QStringLiteral("note")).toString(),
                 QStringLiteral("Channel ==> ") + channel());
        QCOMPARE(m_panel->hostHint(), QStringLiteral("https://api.test"));
    }

    // Without a channel table there is no channel section at all.
    void noChannelSectionWithoutTable()
    {
        // Replaces the table set in init. Of the six sections the two for channels fall away,
        // which leaves 4.
        BuildSettings::overrideValue("hub_channel_hosts", QJsonObject{});
        m_panel = makePanel();
        for (const QVariant &value : m_panel->hostSections())
            QVERIFY(value.toMap().value(QStringLiteral("heading")).toString() != QLatin1String("domain_list_channel_default"));
        QCOMPARE(m_panel->hostSections().size(), 4);
    }

    // A row's probe runs against the host for real: while it runs, the host shows a spinner in
    // every list holding it and a result line with its start and no duration; a failure says
    // why in a dialog titled with the host. The chosen host never moves.
    void probeOfAListedHost_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("host answers") << true;
        QTest::newRow("host is down") << false;
    }
    void probeOfAListedHost()
    {
        QFETCH(bool, live);
        const QString host = live ? m_server.baseUrl() : deadHost();
        m_rig.hosts().setCandidateHosts({host});
        // The host now stands both among the candidates and among the built-in hosts, so it must
        // appear in 2 rows, and one probe marks it busy in both.
        BuildSettings::overrideValue("hub_builtin_hosts", QJsonArray{host});
        // A host other than the probed one is chosen, so the check at the end would notice a probe
        // that moved the choice.
        m_rig.hosts().setChosenHost(QStringLiteral("https://api.test"), false);
        m_panel = makePanel();
        QCOMPARE(rowsOf(*m_panel, host), 2);
        // Probe state and list content have separate signals. That lets a probe update its spinner
        // and result while the rows stay as they are.
        QSignalSpy probes(m_panel.get(), &DiagnosticsPanelState::probesChanged);
        QSignalSpy lists(m_panel.get(), &DiagnosticsPanelState::hostsChanged);

        m_panel->probeHost(host);
        QCOMPARE(probes.count(), 1);
        QCOMPARE(m_panel->busyTexts(), QStringList{host});
        std::optional<QVariantMap> result = probeResultOf(*m_panel, host);
        QVERIFY(result);
        // The status is 0 while a probe runs, then 1 for an answer or -1 for a failure.
        QCOMPARE(result->value(QStringLiteral("status")).toInt(), 0);
        QCOMPARE(result->value(QStringLiteral("duration")).toString(), QString());
        QVERIFY(QDateTime::fromString(result->value(QStringLiteral("started")).toString(),
                                      QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
        QVERIFY(m_panel->refreshing());

        // The first signal came with the start, so the second one marks the end. No tick is given:
        // a probe started by this panel reports its end without waiting for the refresh.
        QTRY_COMPARE(probes.count(), 2);
        QVERIFY(m_panel->busyTexts().isEmpty());
        // The lists themselves stay as they were read: their rows are not made anew.
        QCOMPARE(lists.count(), 0);
        // Read again, because the earlier value is a copy made while the probe was running.
        result = probeResultOf(*m_panel, host);
        QCOMPARE(result->value(QStringLiteral("status")).toInt(), live ? 1 : -1);
        QVERIFY(result->value(QStringLiteral("duration")).toString().endsWith(QLatin1String("ms")));
        QCOMPARE(m_dialogs->count(), live ? 0 : 1);
        if (!live) {
            QCOMPARE(topOptions().value(QStringLiteral("title")).toString(), host);
            QVERIFY(!topOptions().value(QStringLiteral("leadingMessage")).toString().isEmpty());
        }
        QCOMPARE(m_rig.hosts().chosenHost(), QStringLiteral("https://api.test"));
        // The dead host has another port, so its probe must not show up at this server.
        QCOMPARE(m_server.requestCount(), live ? 1 : 0);
    }

    // Every third second the lists are read again while any probe runs, whoever started it;
    // once none runs the refresh stops, and the next probe starts it again.
    void refreshesWhileProbesRun()
    {
        const QString host = QStringLiteral("https://slow.test");
        // This merely records a probe as begun and sends nothing, so it counts as running until
        // the test writes its end.
        m_rig.hosts().beginProbe(host, QDateTime::currentDateTime());
        m_panel = makePanel();
        QCOMPARE(m_panel->busyTexts(), QStringList{host});
        QSignalSpy probes(m_panel.get(), &DiagnosticsPanelState::probesChanged);
        // Building a panel while a probe is running is enough to start the refresh: one wait of
        // 3000 ms is pending.
        QCOMPARE(m_clock.pending(), (QList<std::chrono::milliseconds>{std::chrono::milliseconds(3000)}));

        // A probe started elsewhere (a discovery) shows at the next refresh, not before.
        const QString other = QStringLiteral("https://other.test");
        m_rig.hosts().beginProbe(other, QDateTime::currentDateTime());
        QVERIFY(!probeResultOf(*m_panel, other));
        m_clock.tick();
        QTRY_COMPARE(probes.count(), 1);
        QVERIFY(probeResultOf(*m_panel, other));
        QCOMPARE(m_panel->busyTexts(), (QStringList{host, other}));
        // After a refresh there is again exactly one wait, so refreshes follow one another and do
        // not pile up.
        QCOMPARE(m_clock.pending().size(), 1);
        QVERIFY(m_panel->refreshing());

        // Ends both probes by hand. Each record is copied, changed and written back, and it exists
        // because beginProbe was called for that host.
        for (const QString &done : {host, other}) {
            HostProbeRecord record = *m_rig.hosts().probeRecord(done);
            record.status = 1;
            record.duration = 42;
            m_rig.hosts().setProbeRecord(done, record);
        }
        // The panel still shows what it last read: the finished record is in the host state, but
        // no tick has passed.
        QCOMPARE(probeResultOf(*m_panel, host)->value(QStringLiteral("duration")).toString(), QString());
        m_clock.tick();
        QTRY_COMPARE(probes.count(), 2);
        QCOMPARE(probeResultOf(*m_panel, host)->value(QStringLiteral("duration")).toString(), QStringLiteral("42ms"));
        QVERIFY(m_panel->busyTexts().isEmpty());
        // This refresh found no running probe, so it was the last, and no wait may be left on the
        // clock.
        QVERIFY(!m_panel->refreshing());
        QVERIFY(m_clock.pending().isEmpty());

        // The next probe starts the refresh again.
        m_panel->probeHost(m_server.baseUrl());
        QVERIFY(m_panel->refreshing());
        QCOMPARE(m_clock.pending().size(), 1);
        QTRY_COMPARE(probeResultOf(*m_panel, m_server.baseUrl())->value(QStringLiteral("status")).toInt(), 1);
        // The probe has ended, but the refresh it started is still waiting. It takes this tick to
        // notice that none is running and to stop.
        m_clock.tick();
        QTRY_VERIFY(!m_panel->refreshing());
        QVERIFY(m_clock.pending().isEmpty());
    }

    // A panel that is gone is not touched by its refresh or by a probe that ends after it.
    void closedPanelIsLeftAlone()
    {
        // Keeps a refresh waiting on the clock, so the panel is destroyed with both that wait and
        // a real probe still open.
        m_rig.hosts().beginProbe(QStringLiteral("https://slow.test"), QDateTime::currentDateTime());
        m_panel = makePanel();
        m_panel->probeHost(deadHost());
        m_panel.reset();
        // Wakes the refresh after its panel has gone; it must end without reading the panel.
        m_clock.tick();
        // The outcome belongs to the host state, which outlives the panel, so the failure is still
        // recorded. The dialog that would have reported it must not open.
        QTRY_COMPARE(m_rig.hosts().probeRecord(deadHost())->status, -1);
        QCOMPARE(m_dialogs->count(), 0);
    }

    // Copying puts the exact text on the clipboard; the snack bar names it with its token masked.
    void copyPutsTheTextOnTheClipboard()
    {
        const QString text = m_server.baseUrl() + QString::fromLatin1(kSharedPagePath);
        m_panel->copyText(text);
        // The copy has to be the address unmasked, or it would be of no use when pasted; masking
        // applies to the message alone.
        QCOMPARE(m_copied, QStringList{text});
        QVERIFY(m_snackBar.shown());
        QVERIFY(m_snackBar.text().startsWith(QStringLiteral("Copied ")));
        QVERIFY(m_snackBar.text().contains(m_server.baseUrl()));
        QVERIFY(!m_snackBar.text().contains(QLatin1String(kShareToken)));
    }

    // No token reaches a shown text: not a launch parameter's, not a needle page's address, not a
    // host read out of a needle page.
    void noTokenInAnyShownText()
    {
        const QString shared = m_server.baseUrl() + QString::fromLatin1(kSharedPagePath);
        // The token is planted in each source at once: two launch parameters here, then the listed
        // needle page, the built-in one and a probed host.
        m_launch.params = {{QStringLiteral("token"), QString::fromLatin1(kShareToken)},
                           {QStringLiteral("link"), QStringLiteral("https://x.test/?token=") + QString::fromLatin1(kShareToken)}};
        m_sources->pages = {shared};
        BuildSettings::overrideValue("hub_builtin_needles", QJsonArray{shared});
        m_rig.hosts().beginProbe(shared, QDateTime::currentDateTime());
        m_panel = makePanel();
        const QString shown = shownTexts(*m_panel).join(QLatin1Char('\n'));
        // The masked address must be there as well. Without this check, an empty panel would pass
        // the search for the token.
        QVERIFY(shown.contains(m_server.baseUrl() + QStringLiteral("/shared?share_token=***")));
        QVERIFY2(!shown.contains(QLatin1String(kShareToken)), qPrintable(shown));

        m_panel->testNeedlePage(shared);
        QTRY_COMPARE(m_dialogs->count(), 1);
        // The dialog is checked by its title and labels. The host it names also carried the token
        // in its query, so the host must still be readable once that is masked.
        const QString dialog = topOptions().value(QStringLiteral("title")).toString() + QLatin1Char('\n')
            + dialogHosts("label").join(QLatin1Char('\n'));
        QVERIFY(dialog.contains(QStringLiteral("https://c.test/")));
        QVERIFY2(!dialog.contains(QLatin1String(kShareToken)), qPrintable(dialog));
    }

    // A user who stops being an administrator while the page is open gets nothing: the panel
    // hides, and neither the backend form nor the needle test does anything.
    void roleIsAskedAgainAtEveryAction_data()
    {
        QTest::addColumn<QString>("action");
        // These words are matched in the chain of the test below, whose last branch takes whatever
        // is left, here "copy".
        QTest::newRow("backend change") << "change";
        QTest::newRow("typed needle page") << "needleField";
        QTest::newRow("listed needle page") << "needlePage";
        QTest::newRow("host probe") << "probe";
        QTest::newRow("copy") << "copy";
    }
    void roleIsAskedAgainAtEveryAction()
    {
        QFETCH(QString, action);
        QVERIFY(m_panel->shown());
        QSignalSpy shown(m_panel.get(), &DiagnosticsPanelState::shownChanged);
        // No notice is sent, so the panel still believes that it is shown. The action itself has
        // to ask for the role, and it hides the panel when the answer is no.
        m_sources->admin = false;
        if (action == QLatin1String("change"))
            m_panel->changeBackend(QStringLiteral("https://other.test"), QStringLiteral("sorvek"));
        else if (action == QLatin1String("needleField"))
            m_panel->testNeedleField(page("/two"));
        else if (action == QLatin1String("needlePage"))
            m_panel->testNeedlePage(page("/two"));
        else if (action == QLatin1String("probe"))
            m_panel->probeHost(m_server.baseUrl());
        else
            m_panel->copyText(m_server.baseUrl());
        QVERIFY(!m_panel->shown());
        QCOMPARE(shown.count(), 1);
        QVERIFY(!m_panel->switching());
        QVERIFY(!m_panel->needleTesting());
        QVERIFY(m_panel->testingPages().isEmpty());
        QCOMPARE(m_work.probes, 0);
        // The app word is part of what a backend change would set, so it must still have its
        // former value.
        QCOMPARE(appWord(), QStringLiteral("pirn"));
        QCOMPARE(m_server.requestCount(), 0);
        QCOMPARE(m_dialogs->count(), 0);
        // The lists empty themselves too, so a view that is still reading them gets nothing to
        // show.
        QVERIFY(m_panel->infoLines().isEmpty());
        QVERIFY(m_panel->needlePages().isEmpty());
        QVERIFY(m_panel->hostSections().isEmpty());
        QVERIFY(m_panel->launchLines().isEmpty());
        // The probe must be stopped before it begins: even a record of it in the host state would
        // be too much.
        QVERIFY(m_rig.hosts().probedHosts().isEmpty());
        QVERIFY(m_copied.isEmpty());
        QVERIFY(!m_snackBar.shown());
    }

    // The role may go while a page is fetched: its hosts are then not shown.
    void roleGoneDuringTheFetchShowsNothing()
    {
        m_panel->testNeedlePage(page("/two"));
        // The role goes after the request has started, again without a notice, so the check has to
        // be repeated when the answer arrives.
        m_sources->admin = false;
        // The page leaves the busy list even though its result is dropped, so the row does not
        // keep spinning.
        QTRY_VERIFY(m_panel->testingPages().isEmpty());
        QCOMPARE(m_dialogs->count(), 0);
        QVERIFY(!m_panel->shown());
    }
};

VX_TEST_MAIN(TestDiagnosticsPanel)
#include "tst_diagnostics_panel.moc"
