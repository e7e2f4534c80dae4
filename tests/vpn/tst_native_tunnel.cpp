#include "support/test_main.h"
#include "support/tunnel_rig.h"

#include "core/build_settings.h"
#include "core/logging.h"
#include "platform/preference_store.h"
#include "vpn/native_tunnel_library.h"

#include <dlfcn.h>

using namespace vx;
using vx::test::TunnelRig;

namespace {

QString stubPath(const QString &variant)
{
    return VpnController::nativeTunnelPathFor(TunnelRig::stubExecutableDir(variant));
}

// What the stand-in's TunnelInit last received.
QString stubInitArguments(const QString &variant)
{
    // RTLD_NOLOAD gives a handle only when the library is already in the process. The query
    // therefore reads the copy the controller filled and cannot load one itself.
    void *handle = ::dlopen(QFile::encodeName(stubPath(variant)).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return QStringLiteral("<not loaded>");
    using Fn = const char *(*)();
    auto fn = reinterpret_cast<Fn>(::dlsym(handle, "StubInitArguments"));
    // The text is copied into a QString before dlclose, because the returned pointer may point
    // into the library. The dlclose is needed even with RTLD_NOLOAD, as a successful dlopen still
    // adds a reference.
    const QString text = fn ? QString::fromUtf8(fn()) : QStringLiteral("<no symbol>");
    ::dlclose(handle);
    return text;
}

void plugDevice(TunnelRig &rig)
{
    // The capitals matter: the start tests expect "My-Desk" to arrive as "my-desk", which shows
    // that the values are lower-cased on the way.
    rig.device.device = TunnelDevice{"My-Desk", "ACME", "Book-Pro", "dev-1"};
}

} // namespace

class TestNativeTunnel : public QObject
{
    Q_OBJECT

    std::shared_ptr<PreferenceStore> m_prefs;

private Q_SLOTS:
    void initTestCase()
    {
        // The process id in the folder name keeps test runs at the same time from sharing a log,
        // which one test below reads back.
        createLoggers(QDir::tempPath() + QStringLiteral("/vx-native-") + QString::number(QCoreApplication::applicationPid()));
    }

    void init()
    {
        m_prefs = test::resetTunnelServices();
    }

    void libraryBinding_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("bound");
        // A piece the message must contain, such as the name of the missing function, not the
        // whole message.
        QTest::addColumn<QString>("error");
        QTest::newRow("both functions") << "full" << true << "";
        QTest::newRow("TunnelInit missing") << "missing_init" << false << "TunnelInit";
        QTest::newRow("no library") << "absent" << false << "absent";
    }

    void libraryBinding()
    {
        QFETCH(QString, variant);
        QFETCH(bool, bound);
        QFETCH(QString, error);
        NativeTunnelLibrary library;
        QString why;
        QCOMPARE(library.load(stubPath(variant), &why), bound);
        QCOMPARE(library.isBound(), bound);
        QVERIFY2(why.contains(error), qPrintable(why));
        // Binding is all or nothing. After a failed load both calls must still be possible and
        // report failure, even if only one function was missing.
        if (!bound) {
            QVERIFY(!library.tunnelInit("a", "b", "c", "d", "e"));
            QVERIFY(!library.tunnelProperty("k"));
        }
    }

    void propertiesAreCopiedAsStrictUtf8()
    {
        NativeTunnelLibrary full;
        QVERIFY(full.load(stubPath("full")));
        // The last two bytes are one UTF-8 character. Reading them as Latin-1 would give two
        // characters and fail here.
        QCOMPARE(full.tunnelProperty("k1"), std::optional<QString>(QString::fromUtf8("prop-k1-\xc3\xa9")));
        QVERIFY(!full.tunnelProperty("none")); // a null pointer
        NativeTunnelLibrary bad;
        QVERIFY(bad.load(stubPath("bad_utf8")));
        QVERIFY(!bad.tunnelProperty("k1"));
        // This byte opens a two-byte character that never ends, so the result is no value at all,
        // not a replacement character. An empty text is valid and stays distinct from no value.
        QVERIFY(!NativeTunnelLibrary::decodeUtf8("\xc3"));
        QCOMPARE(NativeTunnelLibrary::decodeUtf8(""), std::optional<QString>(QString()));
    }

    void theLibrarySitsInFrameworksBesideTheExecutablesFolder()
    {
        QCOMPARE(VpnController::nativeTunnelPathFor("/opt/app/MacOS/"), QStringLiteral("/opt/app/MacOS/../Frameworks/core.dylib"));
        // With or without the trailing slash the path comes out the same. The ".." stays in the
        // text, so the comparison is of strings, not of resolved folders.
        QCOMPARE(VpnController::nativeTunnelPathFor("/opt/app/MacOS"), QStringLiteral("/opt/app/MacOS/../Frameworks/core.dylib"));
        // The canonical path resolves symbolic links, so a start through a link still leads to the
        // real executable's folder.
        const QString exeDir = QFileInfo(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath()).absolutePath();
        QCOMPARE(VpnController::defaultNativeTunnelPath(), exeDir + QStringLiteral("/../Frameworks/core.dylib"));
        test::FakeTunnelDevice device;
        test::TunnelPages pages;
        test::TestAnalytics analytics;
        test::EnglishTexts texts;
        Telemetry telemetry;
        const vx::test::ConfigMap config;
        // Built by hand without a library folder, so the default path applies. The controller is
        // declared last and so is destroyed before the objects it was given.
        VpnController plain(*m_prefs, device, pages, analytics.service, texts, telemetry, config);
        QVERIFY(!plain.useNativeTunnel()); // no library beside the test executable
    }

    void startWithoutTheLibrary_data()
    {
        QTest::addColumn<bool>("agreed");
        QTest::newRow("privacy policy agreed") << true;
        QTest::newRow("not agreed") << false;
    }

    void startWithoutTheLibrary()
    {
        QFETCH(bool, agreed);
        if (agreed)
            QCoro::waitFor(m_prefs->setPrefBool("privacyPolicyAgreed", true));
        TunnelRig rig;
        plugDevice(rig);
        rig.sim->setTunnelProperty(VpnController::securityVersionKey(), "sv-1");
        rig.sim->setTunnelProperty(VpnController::signKey(), "sg-1");
        QCoro::waitFor(rig.ctl->initTunnel());
        QVERIFY(rig.ctl->tunnelReady());
        // The signature is asked for after the security version, as the expected calls show.
        // Waiting for it therefore covers both, and the next line can compare at once.
        QTRY_COMPARE(rig.ctl->signProperty(), QStringLiteral("sg-1"));
        QCOMPARE(rig.ctl->securityVersionProperty(), QStringLiteral("sv-1"));
        QStringList expected;
        if (agreed)
            expected << "access";
        expected << "init {app=pirn, device_brand=acme, device_model=book-pro, device_name=my-desk, device_os_version="
                        + QSysInfo::prettyProductName().toLower() + "}"
                 << "tunnel_property {key=" + VpnController::securityVersionKey() + "}"
                 << "tunnel_property {key=" + VpnController::signKey() + "}";
        QCOMPARE(rig.rec->callLines(), expected);
        QCoro::waitFor(rig.ctl->refreshTunnelStatus());
        QCOMPARE(rig.rec->methods().last(), QStringLiteral("get_status"));
    }

    // The earlier value survives because a property that already has text is not asked for again:
    // the second fetch sends one call, for the sign key, and the simulator's null is not read.
    void aNullPropertyKeepsTheEarlierValue()
    {
        TunnelRig rig;
        plugDevice(rig);
        rig.sim->setTunnelProperty(VpnController::securityVersionKey(), "sv-1");
        QCoro::waitFor(rig.ctl->fetchTunnelProperties());
        QCOMPARE(rig.ctl->securityVersionProperty(), QStringLiteral("sv-1"));
        QCOMPARE(rig.ctl->signProperty(), QString());
        rig.rec->clear();
        rig.sim->setTunnelProperty(VpnController::securityVersionKey(), QVariant());
        rig.sim->setTunnelProperty(VpnController::signKey(), "sg-2");
        QCoro::waitFor(rig.ctl->fetchTunnelProperties());
        // Only the empty one is asked again.
        QCOMPARE(rig.rec->callLines(), QStringList{"tunnel_property {key=" + VpnController::signKey() + "}"});
        QCOMPARE(rig.ctl->securityVersionProperty(), QStringLiteral("sv-1"));
        QCOMPARE(rig.ctl->signProperty(), QStringLiteral("sg-2"));
    }

    void startWithTheLibrary()
    {
        TunnelRig rig(QStringLiteral("full"));
        plugDevice(rig);
        QCoro::waitFor(rig.ctl->initTunnel());
        QTRY_VERIFY(!rig.ctl->signProperty().isEmpty());
        QCOMPARE(rig.ctl->securityVersionProperty(),
                 QString::fromUtf8("prop-") + VpnController::securityVersionKey() + QString::fromUtf8("-\xc3\xa9"));
        // "access" is expected although this test sets no privacy agreement; without the library
        // that call depends on it.
        QCOMPARE(rig.rec->methods(), QStringList({"access", "init"})); // properties come from the library
        QCOMPARE(stubInitArguments("full"),
                 "pirn|my-desk|acme|book-pro|" + QSysInfo::prettyProductName().toLower());
        // Without the library a refresh sends get_status. Here none goes out, and the tunnel
        // counts as on after passing true.
        QCoro::waitFor(rig.ctl->refreshTunnelStatus(true));
        QVERIFY(!rig.rec->methods().contains("get_status"));
        QVERIFY(rig.ctl->tunneled());
    }

    void startWithALibraryMissingTunnelInit()
    {
        TunnelRig rig(QStringLiteral("missing_init"));
        plugDevice(rig);
        // True although the library cannot be bound. The controller stays on the library's side
        // and does not fall back to the channel for properties, so getTunnelVersion() gives no
        // value.
        QVERIFY(rig.ctl->useNativeTunnel());
        QCoro::waitFor(rig.ctl->initTunnel());
        QVERIFY(rig.settle());
        QCOMPARE(rig.rec->methods(), QStringList({"access", "init"}));
        QCOMPARE(QCoro::waitFor(rig.ctl->getTunnelVersion("k")), std::optional<QString>());
        QCOMPARE(rig.rec->methods(), QStringList({"access", "init"})); // no channel call either
        QFile log(logFilePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        // The failure goes to the debug log, which records in debug builds only.
        if (isDebugBuild())
            QVERIFY2(text.contains("[native] init error " + stubPath("missing_init") + " -> "), qPrintable(text.right(400)));
    }

    // Unlike the case above, this library binds; its answer is what fails. The bad bytes must end
    // as no value and leave the sign property empty.
    void aLibraryPropertyThatIsNoUtf8IsNull()
    {
        TunnelRig rig(QStringLiteral("bad_utf8"));
        plugDevice(rig);
        QCoro::waitFor(rig.ctl->initTunnel());
        QVERIFY(rig.settle());
        QCOMPARE(QCoro::waitFor(rig.ctl->getTunnelVersion("k")), std::optional<QString>());
        QCOMPARE(rig.ctl->signProperty(), QString());
    }
};

VX_TEST_MAIN(TestNativeTunnel)
#include "tst_native_tunnel.moc"
