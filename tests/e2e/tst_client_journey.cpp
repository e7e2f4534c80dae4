// A new user's whole journey through the client, offscreen, through the entry point the
// executable runs, against the backend stand-in on loopback and the simulated tunnel: the first
// start with its privacy dialog, registering, signing in, a region, connecting and disconnecting,
// the store and a payment the backend marks paid while the payment page polls, the new plan on
// the account page, another language, the other brand look through the about page's backend
// switch once the back office has made the account an administrator, signing out, a second
// account signed up by phone, and an account that allows one device signed out and in again. Each step is used with the mouse and the
// keys in the window. After every step: no failure popup was shown, and every request that must
// be signed reached the stand-in signed. A QML warning anywhere fails the step.
#include "support/build_files.h"
#include "support/node_tls_server.h"
#include "support/standin_process.h"
#include "support/signed_in_client.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "app/app_main.h"
#include "app/app_services.h"
#include "core/app_statics.h"
#include "core/build_settings.h"
#include "core/locale_model.h"
#include "core/theme_flavor.h"
#include "platform/preference_store.h"
#include "ui/adverts_host.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "vpn/node_service.h"
#include "vpn/vpn_controller.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

using namespace vx;
using vx::test::NodeTlsServer;
using vx::test::SignedInClient;
using vx::test::StandinProcess;

namespace {

constexpr int kStepTimeoutMs = 30000;
constexpr int kStartTimeoutMs = 60000;
const QString kMail = QStringLiteral("journey.user@example.com");
const QString kPassword = QStringLiteral("journey-pass-26");
const QString kPhone = QStringLiteral("13912345678");
// The seed's account that allows one device.
const QString kFreeMail = QStringLiteral("free@example.com");
const QString kFreePassword = QStringLiteral("standin-free-2026");

// A node of every plan's type in one region, all answering on the test's node server.
QJsonArray journeyNodes(const QString &port)
{
    QJsonArray nodes;
    for (const char *type : {"free", "free_signup", "regular", "vip"}) {
        const QString id = QStringLiteral("sg-") + QLatin1String(type);
        nodes.append(QJsonObject{{"type", type},          {"id", id},
                                 {"name", id},            {"host", "node1.test"},
                                 {"ip", "127.0.0.1"},     {"status_ip", "127.0.0.1"},
                                 {"port", port},          {"region", "sg_central"},
                                 {"provider", "standin"}, {"status", "online"}});
    }
    return nodes;
}

// Takes the addresses the client hands to the desktop's browser.
class JourneyBrowser : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

void collectTextInputs(QQuickItem *item, QList<QQuickItem *> &found)
{
    if (!item || !item->isVisible())
        return;
    if (item->inherits("QQuickTextInput") && item->isEnabled())
        found << item;
    for (QQuickItem *child : item->childItems())
        collectTextInputs(child, found);
}

// The text fields of the page on top of the stack, from top to bottom.
QList<QQuickItem *> pageTextFields()
{
    QList<QQuickItem *> found;
    collectTextInputs(SignedInClient::findItem(QStringLiteral("pageStack")), found);
    std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    return found;
}

// Whether a visible text under item reads exactly text.
bool showsText(QQuickItem *item, const QString &text)
{
    if (!item || !item->isVisible())
        return false;
    if (item->inherits("QQuickText") && item->property("text").toString() == text)
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem *child) { return showsText(child, text); });
}

} // namespace

class TestClientJourney : public QObject
{
    Q_OBJECT

    using Step = void (TestClientJourney::*)();
    struct NamedStep
    {
        const char *name;
        Step run;
    };

    // The journey, in order; each step starts where the one before it ended.
    static const QList<NamedStep> &journey()
    {
        static const QList<NamedStep> steps{
            {"first start asks for consent", &TestClientJourney::firstStartAsksForConsent},
            {"register", &TestClientJourney::registerWithACode},
            {"sign in", &TestClientJourney::signIn},
            {"pick a region", &TestClientJourney::pickARegion},
            {"connect and disconnect", &TestClientJourney::connectAndDisconnect},
            {"open the store", &TestClientJourney::openTheStore},
            {"pay while the payment page polls", &TestClientJourney::payWhileThePagePolls},
            {"see the new plan", &TestClientJourney::seeTheNewPlan},
            {"check in", &TestClientJourney::checkIn},
            {"switch the language", &TestClientJourney::switchTheLanguage},
            {"switch the flavour", &TestClientJourney::switchTheFlavour},
            {"sign out", &TestClientJourney::signOut},
            {"sign up with a phone", &TestClientJourney::signUpWithAPhone},
            {"sign out and in again at the device limit", &TestClientJourney::signInAgainAtTheDeviceLimit},
        };
        return steps;
    }

    QTemporaryDir m_dir;
    StandinProcess m_standin;
    std::unique_ptr<NodeTlsServer> m_node;
    std::unique_ptr<AppServices> m_services;
    JourneyBrowser m_browser;
    // The titles of the failure popups shown so far.
    QStringList m_failures;
    QSet<int> m_seenDialogs;
    bool m_stopped = false;
    QString m_oid;

    AppRouter &router() { return m_services->router(); }
    DialogHost &dialogs() { return m_services->dialogs(); }
    QString topPage() { return router().stack().last().page.name; }
    QString text(const char *key) { return m_services->locale().translate(QString::fromLatin1(key)); }

    void noteFailurePopups()
    {
        for (const QVariant &open : dialogs().dialogs()) {
            const QVariantMap dialog = open.toMap();
            const int handle = dialog.value(QStringLiteral("handle")).toInt();
            if (m_seenDialogs.contains(handle))
                continue;
            m_seenDialogs.insert(handle);
            const QVariantMap options = dialog.value(QStringLiteral("options")).toMap();
            if (options.value(QStringLiteral("header")).toMap().value(QStringLiteral("kind")) == QLatin1String("error"))
                m_failures << options.value(QStringLiteral("title")).toString();
        }
    }

    // Opens the side menu from home, where the step before ended, and presses its entry.
    bool openFromMenu(const QString &entry) { return SignedInClient::openFromMenu(router(), entry); }

    // Puts the keyboard's focus in the field, as Tab would, and types the text over what it held.
    bool replaceFieldText(const QString &objectName, const QString &text)
    {
        QQuickItem *field = SignedInClient::waitForItem(objectName);
        if (!field)
            return false;
        field->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(SignedInClient::window(), Qt::Key_A, Qt::ControlModifier);
        SignedInClient::typeText(text);
        return QTest::qWaitFor([&] { return field->property("text").toString() == text; });
    }

    // Signs out through the side menu's sign entry, which closes the menu.
    void signOutThroughTheMenu()
    {
        QVERIFY(openFromMenu(QStringLiteral("signEntry")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_services->user().isAccountValid(), kStepTimeoutMs);
        QTRY_COMPARE(topPage(), routeName(RouteId::Home));
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("signInButton")));
    }

    // The registration's password and the code the stand-in sends, typed in.
    void enterPasswordAndCode()
    {
        QVERIFY(SignedInClient::typeInto(SignedInClient::waitForItem(QStringLiteral("registerPasswordField")), kPassword));
        QVERIFY(SignedInClient::typeInto(SignedInClient::waitForItem(QStringLiteral("codeField")), QStringLiteral("246810")));
    }

    void checkSignatures()
    {
        for (const QJsonObject &entry : m_standin.logEntries()) {
            const QString path = entry.value(QStringLiteral("path")).toString();
            QVERIFY2(!entry.value(QStringLiteral("route")).toString().isEmpty(), qPrintable("unknown path " + path));
            if (entry.value(QStringLiteral("signature_required")).toBool())
                QVERIFY2(entry.value(QStringLiteral("signature_valid")).toBool(),
                         qPrintable("unsigned or badly signed: " + path));
        }
    }

    // The steps.

    void firstStartAsksForConsent()
    {
        // The dialog holds the start until the user agrees.
        QTRY_VERIFY_WITH_TIMEOUT(dialogs().count() > 0, kStartTimeoutMs);
        const QVariantMap dialog = dialogs().dialogs().last().toMap();
        QCOMPARE(dialog.value(QStringLiteral("view")).toString(), QString::fromLatin1(kConfirmDialogView));
        QCOMPARE(dialog.value(QStringLiteral("options")).toMap().value(QStringLiteral("title")).toString(),
                 QStringLiteral("Privacy policy"));
        QVERIFY(!router().startupCompleted());
        QVERIFY(SignedInClient::press(QStringLiteral("confirmButton")));
        QTRY_VERIFY_WITH_TIMEOUT(router().startupCompleted(), kStartTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(topPage(), routeName(RouteId::Home), kStartTimeoutMs);
        QCOMPARE(m_services->preferences().get(pref::privacyPolicyAgreed), std::optional<bool>(true));
        QVERIFY(!m_services->user().isAccountValid());
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("signInButton")));
        // The home page's work settles: its requests are done before the next step starts.
        QTRY_VERIFY_WITH_TIMEOUT(m_standin.requestCount(QStringLiteral("/api/v3/node/get")) > 0, kStartTimeoutMs);
    }

    void registerWithACode()
    {
        // The account button asks for an account: its main button registers, its footer signs in.
        QVERIFY(SignedInClient::press(QStringLiteral("signInButton")));
        QVERIFY(SignedInClient::press(QStringLiteral("dismissButton")));
        QTRY_COMPARE(topPage(), QStringLiteral("code"));

        // The mail address, then the code the stand-in sends.
        QList<QQuickItem *> fields;
        QTRY_VERIFY(!(fields = pageTextFields()).isEmpty());
        QVERIFY(SignedInClient::click(fields.first()));
        QTRY_VERIFY(fields.first()->hasActiveFocus());
        SignedInClient::typeText(kMail);
        QTRY_COMPARE(fields.first()->property("text").toString(), kMail);
        const int codesBefore = m_standin.requestCount(QStringLiteral("/api/v3/send_verification/signup"));
        QVERIFY(SignedInClient::press(QStringLiteral("codeRequestButton")));
        QTRY_COMPARE_WITH_TIMEOUT(topPage(), QStringLiteral("register"), kStepTimeoutMs);
        QCOMPARE(m_standin.requestCount(QStringLiteral("/api/v3/send_verification/signup")), codesBefore + 1);

        // The address shows in its field, which cannot be edited; the password and the code.
        QQuickItem *address = SignedInClient::waitForItem(QStringLiteral("registerEmailField"));
        QVERIFY(address);
        QCOMPARE(address->property("text").toString(), kMail);
        QVERIFY(address->property("readOnly").toBool());
        enterPasswordAndCode();
        QVERIFY(SignedInClient::press(QStringLiteral("registerButton")));

        QTRY_VERIFY_WITH_TIMEOUT(m_services->user().isAccountValid(), kStepTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(topPage(), routeName(RouteId::Home), kStepTimeoutMs);
        QCOMPARE(m_services->user().userName(), kMail);
        QCOMPARE(m_standin.requestCount(QStringLiteral("/api/v3/user/signup")), 1);
        // A welcome popup may greet the new account; nothing else stays open.
        while (dialogs().count() > 0 && SignedInClient::findItem(QStringLiteral("dismissButton")))
            QVERIFY(SignedInClient::press(QStringLiteral("dismissButton")));
        QTRY_COMPARE(dialogs().count(), 0);
    }

    void signIn()
    {
        signOutThroughTheMenu();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(SignedInClient::press(QStringLiteral("signInButton")));
        QVERIFY(SignedInClient::press(QStringLiteral("shareButton")));
        QTRY_COMPARE(topPage(), routeName(RouteId::Login));
        QQuickItem *account = SignedInClient::waitForItem(QStringLiteral("accountField"));
        QVERIFY(account);
        // The name is remembered; the password is typed.
        QTRY_COMPARE(account->property("text").toString(), kMail);
        QQuickItem *password = SignedInClient::waitForItem(QStringLiteral("passwordField"));
        QVERIFY(password && SignedInClient::click(password));
        QTRY_VERIFY(SignedInClient::window()->activeFocusItem()
                    && SignedInClient::window()->activeFocusItem()->inherits("QQuickTextInput"));
        SignedInClient::typeText(kPassword);
        QVERIFY(SignedInClient::press(QStringLiteral("loginButton")));
        QTRY_VERIFY_WITH_TIMEOUT(m_services->user().isAccountValid(), kStepTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(topPage(), routeName(RouteId::Home), kStepTimeoutMs);
        QCOMPARE(m_services->user().userName(), kMail);
        QTRY_COMPARE(dialogs().count(), 0);
    }

    void pickARegion()
    {
        QVERIFY(SignedInClient::press(QStringLiteral("regionPanelButton")));
        QTRY_COMPARE(topPage(), QStringLiteral("nodes"));
        QQuickItem *tile = nullptr;
        const auto findTile = [&] {
            QQuickItem *list = SignedInClient::findItem(QStringLiteral("regionList"));
            QQuickItem *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
            for (QQuickItem *child : content ? content->childItems() : QList<QQuickItem *>{})
                if (child->objectName() == QLatin1String("regionTile")
                    && child->property("title").toString() == QLatin1String("Singapore"))
                    tile = child;
            return tile != nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(findTile(), kStepTimeoutMs);
        const int probes = m_node->connectionCount();
        QVERIFY(SignedInClient::click(tile));
        // The node is probed and chosen, and home shows the region.
        QTRY_COMPARE_WITH_TIMEOUT(topPage(), routeName(RouteId::Home), kStepTimeoutMs);
        QVERIFY(m_node->connectionCount() > probes);
        QVERIFY(m_services->nodes().selection());
        QCOMPARE(m_services->nodes().selection()->region, QStringLiteral("sg_central"));
        QQuickItem *title = SignedInClient::waitForItem(QStringLiteral("regionTitle"));
        QVERIFY(title);
        QTRY_COMPARE(title->property("text").toString(), QStringLiteral("Singapore"));
    }

    void connectAndDisconnect()
    {
        QQuickItem *status = SignedInClient::waitForItem(QStringLiteral("statusLine"));
        QVERIFY(status);
        QCOMPARE(status->property("text").toString(), text("disconnected"));
        QVERIFY(SignedInClient::press(QStringLiteral("connectButton")));
        // Once connected, the top-sites sheet opens over home; the user closes it.
        QTRY_COMPARE_WITH_TIMEOUT(topPage(), routeName(RouteId::TopSites), kStepTimeoutMs);
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("hideSitesBox")));
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(topPage(), routeName(RouteId::Home));
        status = SignedInClient::waitForItem(QStringLiteral("statusLine"));
        QVERIFY(status);
        QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(), text("connected"), kStepTimeoutMs);
        QVERIFY(m_services->vpn().tunneled());
        QVERIFY(SignedInClient::press(QStringLiteral("connectButton")));
        QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(), text("disconnected"), kStepTimeoutMs);
        QVERIFY(!m_services->vpn().tunneled());
    }

    void openTheStore()
    {
        QVERIFY(openFromMenu(QStringLiteral("menuEntry_store")));
        QTRY_COMPARE(topPage(), routeName(RouteId::Store));
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("regularPlans")));
        // The second tab holds the plans above the regular ones.
        QQuickItem *tabs = SignedInClient::waitForItem(QStringLiteral("storeTabs"));
        QVERIFY(tabs);
        QQuickItem *vipTab = nullptr;
        QVERIFY(QMetaObject::invokeMethod(tabs, "itemAt", Q_RETURN_ARG(QQuickItem *, vipTab), Q_ARG(int, 1)));
        QVERIFY(vipTab && SignedInClient::click(vipTab));
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("vipPlans")));
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("planCard_3")));
        QTRY_VERIFY(m_standin.requestCount(QStringLiteral("/api/v3/plan/get")) > 0);
    }

    void payWhileThePagePolls()
    {
        QVERIFY(SignedInClient::press(QStringLiteral("planCard_3")));
        QVERIFY(SignedInClient::press(QStringLiteral("checkoutButton")));
        QVERIFY(SignedInClient::press(QStringLiteral("paymentMethod_alipay")));
        QVERIFY(SignedInClient::press(QStringLiteral("payButton")));
        QTRY_COMPARE_WITH_TIMEOUT(topPage(), routeName(RouteId::PaymentPending), kStepTimeoutMs);
        m_oid = router().stack().last().page.arguments.value(QStringLiteral("oid")).toString();
        QVERIFY(!m_oid.isEmpty());
        QTRY_COMPARE(m_browser.opened.size(), 1);
        QVERIFY(m_browser.opened.first().path().endsWith(m_oid));
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("paymentPending")));

        // The page asks about the order; the backend marks it paid between two of its questions.
        const QString orderPath = QStringLiteral("/api/v3/access/get");
        QTRY_VERIFY_WITH_TIMEOUT(m_standin.requestCount(orderPath) > 0, kStepTimeoutMs);
        const int asked = m_standin.requestCount(orderPath);
        QCOMPARE(topPage(), routeName(RouteId::PaymentPending));
        QVERIFY(m_standin.setOrderState(m_oid, QStringLiteral("enable")));
        QTRY_COMPARE_WITH_TIMEOUT(topPage(), routeName(RouteId::PaymentStatus), kStepTimeoutMs);
        QVERIFY(m_standin.requestCount(orderPath) > asked);
        QQuickItem *result = SignedInClient::waitForItem(QStringLiteral("resultMessage"));
        QVERIFY(result);
        QCOMPARE(result->property("text").toString(), QStringLiteral("Payment received"));
        // The check mark, not the glyph of an unknown icon.
        QQuickItem *icon = SignedInClient::waitForItem(QStringLiteral("resultIcon"));
        QVERIFY(icon);
        QCOMPARE(icon->property("text").toString(), QString(QChar(0xE86C)));
    }

    void seeTheNewPlan()
    {
        UserModel &user = m_services->user();
        QTRY_COMPARE_WITH_TIMEOUT(user.user()->oid, std::optional<QString>(m_oid), kStepTimeoutMs);
        // A new account stays "new" until its orders come in with the paid one.
        QTRY_COMPARE_WITH_TIMEOUT(user.userTypeOf(), QStringLiteral("vip"), kStepTimeoutMs);
        QVERIFY(SignedInClient::press(QStringLiteral("accountRedirectButton")));
        QTRY_COMPARE(topPage(), routeName(RouteId::Account));
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("planOrder_") + m_oid));
        // The way back leads home.
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(topPage(), routeName(RouteId::Home));
    }

    void checkIn()
    {
        const qint64 before = m_services->user().user()->point;
        QQuickItem *button = SignedInClient::waitForItem(QStringLiteral("checkInButton"));
        QVERIFY(button);
        QVERIFY(!button->property("checkedIn").toBool());
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(SignedInClient::window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_standin.requestCount(QStringLiteral("/api/v3/user/checkin")), 1, kStepTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(button->property("checkedIn").toBool(), kStepTimeoutMs);
        QTRY_VERIFY(m_services->user().user()->point > before);
        // The check-in's popup, then, once Escape has closed it, its interstitial advert: nothing
        // opens under the popup.
        AdvertsHost &adverts = m_services->adverts();
        QTRY_COMPARE(m_services->dialogs().count(), 1);
        QCOMPARE(adverts.openInterstitialCount(), 0);
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(m_services->dialogs().count(), 0);
        QTRY_COMPARE(adverts.openInterstitialCount(), 1);
        QQuickItem *close = SignedInClient::findItem(QStringLiteral("adCloseButton"));
        QTRY_VERIFY(close->hasActiveFocus());
        // Its text starts below the close box, which covers none of it.
        QQuickItem *body = close->parentItem()->findChild<QQuickItem *>(QStringLiteral("adBody"));
        QVERIFY(body && body->isVisible());
        const QRectF closeBox = close->mapRectToScene(QRectF(0, 0, close->width(), close->height()));
        const QPointF textStart = body->mapToScene(QPointF(body->property("leftPadding").toReal(),
                                                           body->property("topPadding").toReal()));
        QVERIFY2(textStart.y() > closeBox.bottom(),
                 qPrintable(QStringLiteral("text at %1, close box to %2").arg(textStart.y()).arg(closeBox.bottom())));
        QVERIFY(textStart.x() > body->mapToScene(QPointF(0, 0)).x());
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(adverts.openInterstitialCount(), 0);
    }

    void switchTheLanguage()
    {
        const QString zh = QString::fromLatin1(kLangSimplifiedChinese);
        QVERIFY(openFromMenu(QStringLiteral("menuEntry_setting")));
        QTRY_COMPARE(topPage(), routeName(RouteId::Setting));
        QVERIFY(SignedInClient::press(QStringLiteral("languageRow")));
        QTRY_COMPARE(topPage(), routeName(RouteId::Languages));
        const int translationsBefore = m_standin.requestCount(QStringLiteral("/api/v3/translations"));
        QVERIFY(SignedInClient::press(QStringLiteral("language_zh_hans")));
        QTRY_COMPARE(m_services->locale().language(), zh);
        QCOMPARE(m_services->preferences().value(pref::langCode), zh);
        QTRY_VERIFY(m_standin.requestCount(QStringLiteral("/api/v3/translations")) > translationsBefore);
        // Home reads in the new language.
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(topPage(), routeName(RouteId::Home));
        QTRY_VERIFY(showsText(SignedInClient::window()->contentItem(), text("disconnected")));
        QVERIFY(text("disconnected") != QStringLiteral("Disconnected"));
    }

    // The back office makes the account an administrator. Signed in again, the user finds the
    // backend switch on the about page and moves the client to the other brand word, whose look
    // differs: the light look's search bar leaves the home page.
    void switchTheFlavour()
    {
        QVERIFY(currentThemeFlavor().isAlt());
        QVERIFY(SignedInClient::findItem(QStringLiteral("homeSearchBar")));
        QVERIFY(m_standin.setUserRoles(kMail, QStringLiteral("admin")));
        signIn();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_services->user().isAdminUser());
        QVERIFY(openFromMenu(QStringLiteral("menuEntry_about")));
        QTRY_COMPARE(topPage(), routeName(RouteId::About));
        QVERIFY(replaceFieldText(QStringLiteral("hostField"), m_standin.baseUrl()));
        // Return moves on to the word; Return there switches.
        QTest::keyClick(SignedInClient::window(), Qt::Key_Return);
        QQuickItem *word = SignedInClient::waitForItem(QStringLiteral("appField"));
        QVERIFY(word);
        QTRY_VERIFY(word->hasActiveFocus());
        QVERIFY(replaceFieldText(QStringLiteral("appField"), QString::fromLatin1(kVelmorixWord)));
        QTest::keyClick(SignedInClient::window(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!currentThemeFlavor().isAlt(), kStepTimeoutMs);
        QCOMPARE(appWord(), QString::fromLatin1(kVelmorixWord));
        QTRY_COMPARE_WITH_TIMEOUT(m_services->preferences().get(pref::app), std::optional<QString>(kVelmorixWord),
                                  kStepTimeoutMs);
        // The switch ends at home, still signed in, with a popup saying it worked.
        QTRY_COMPARE_WITH_TIMEOUT(topPage(), routeName(RouteId::Home), kStepTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs().count(), 1, kStepTimeoutMs);
        QVERIFY(SignedInClient::press(QStringLiteral("dismissButton")));
        QTRY_COMPARE(dialogs().count(), 0);
        QVERIFY(m_services->user().isAccountValid());
        QTRY_VERIFY(!SignedInClient::findItem(QStringLiteral("homeSearchBar")));
    }

    void signOut()
    {
        signOutThroughTheMenu();
    }

    // A second account, by phone: the number typed key by key is the account's name.
    void signUpWithAPhone()
    {
        QVERIFY(SignedInClient::press(QStringLiteral("signInButton")));
        QVERIFY(SignedInClient::press(QStringLiteral("dismissButton")));
        QTRY_COMPARE(topPage(), routeName(RouteId::Code));
        QVERIFY(SignedInClient::press(QStringLiteral("contactType_phone")));
        QQuickItem *phone = SignedInClient::waitForItem(QStringLiteral("codePhoneField"));
        QVERIFY(phone);
        QVERIFY(SignedInClient::typeInto(SignedInClient::waitForItem(QStringLiteral("phoneNumberField"), phone), kPhone));
        QVERIFY(SignedInClient::press(QStringLiteral("codeRequestButton")));
        QTRY_COMPARE_WITH_TIMEOUT(topPage(), routeName(RouteId::Register), kStepTimeoutMs);
        enterPasswordAndCode();
        QVERIFY(SignedInClient::press(QStringLiteral("registerButton")));
        QTRY_VERIFY_WITH_TIMEOUT(m_services->user().isAccountValid(), kStepTimeoutMs);
        QCOMPARE(m_services->user().userName(), QStringLiteral("86") + kPhone);
        QVERIFY(SignedInClient::press(QStringLiteral("dismissButton")));
        QTRY_COMPARE(dialogs().count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(topPage(), routeName(RouteId::Home), kStepTimeoutMs);
    }

    // The seed's account that allows one device: signed in, out from the side menu, and in again
    // straight home, the device given back by the sign-out.
    void signInAgainAtTheDeviceLimit()
    {
        for (int round = 0; round < 2; ++round) {
            signOutThroughTheMenu();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(SignedInClient::submitSignIn(router(), QStringLiteral("shareButton"), kFreeMail, kFreePassword));
            QTRY_VERIFY_WITH_TIMEOUT(m_services->user().isAccountValid(), kStepTimeoutMs);
            QTRY_COMPARE_WITH_TIMEOUT(topPage(), routeName(RouteId::Home), kStepTimeoutMs);
            QCOMPARE(router().stack().size(), 1);
            QCOMPARE(m_services->user().userName(), QStringLiteral("free-demo"));
            QTRY_COMPARE(dialogs().count(), 0);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
        QVERIFY2(QFile::exists(vx::test::profileSeedProgram()), "build the profile_seed tool first");
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
        vx::test::prepareInProcessClient(m_dir.filePath(QStringLiteral("analytics.jsonl")));

        const vx::test::TestPki &pki = vx::test::testPki();
        QVERIFY2(pki.isValid(), qPrintable(pki.error));
        m_node = std::make_unique<NodeTlsServer>(pki.nodeCert, pki.nodeKey);
        QVERIFY(m_node->listenLoopback());
        m_node->setJsonReply(R"({"t":"node1.test","delay":0})");

        QFile seedFile(StandinProcess::seedPath());
        QVERIFY(seedFile.open(QIODevice::ReadOnly));
        QJsonObject seed = QJsonDocument::fromJson(seedFile.readAll()).object();
        QJsonObject configuration = seed.value(QStringLiteral("configuration")).toObject();
        configuration.insert(QStringLiteral("payment_methods"), QStringLiteral("alipay|usdt"));
        configuration.insert(QStringLiteral("checkin_status"), QStringLiteral("1"));
        configuration.insert(QStringLiteral("phone_register_status"), QStringLiteral("1"));
        seed.insert(QStringLiteral("configuration"), configuration);
        seed.insert(QStringLiteral("nodes"), journeyNodes(m_node->portText()));
        QFile journeySeed(m_dir.filePath(QStringLiteral("seed.json")));
        QVERIFY(journeySeed.open(QIODevice::WriteOnly));
        QVERIFY(journeySeed.write(QJsonDocument(seed).toJson()) > 0);
        journeySeed.close();
        QVERIFY(m_standin.start({QStringLiteral("--seed"), journeySeed.fileName()}));

        // Nothing but the stand-in is ever asked.
        BuildSettings::overrideValue("hub_builtin_hosts", QJsonArray());
        BuildSettings::overrideValue("hub_channel_hosts", QJsonObject());
        BuildSettings::overrideValue("hub_builtin_needles", QJsonArray());
        for (const char *key : {"ip_details_url", "ip_echo_url", "ip_country_url"})
            BuildSettings::overrideValue(QString::fromLatin1(key), m_standin.baseUrl());
        // A new user: the saved host list and nothing else, no consent, no account.
        QProcess profile;
        profile.start(vx::test::profileSeedProgram(), {QStringLiteral("--host"), m_standin.baseUrl()});
        QVERIFY(profile.waitForFinished(30000));
        QCOMPARE(profile.exitCode(), 0);

        AppServices::Options options;
        options.nodeProbeCaCertificates = {pki.ca};
        // The node's host is only known to the node server; the tunnel is told its loopback address.
        options.tunnel.resolve = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("127.0.0.1"); };
        m_services = startClient(&exitEventLoop, std::move(options));
        connect(&m_services->dialogs(), &DialogHost::dialogsChanged, this, &TestClientJourney::noteFailurePopups);
    }

    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_standin.verifyNothingUnexpected(); }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        if (m_services)
            m_services->detachRootView();
        m_services.reset();
    }

    void newUserJourney_data()
    {
        QTest::addColumn<int>("step");
        for (int i = 0; i < journey().size(); ++i)
            QTest::newRow(journey().at(i).name) << i;
    }

    void newUserJourney()
    {
        QFETCH(int, step);
        if (m_stopped)
            QSKIP("an earlier step of the journey failed");
        m_stopped = true;
        (this->*journey().at(step).run)();
        // Also after a failed step: the popup often says why it failed.
        noteFailurePopups();
        QVERIFY2(m_failures.isEmpty(), qPrintable("unexpected failure popup: " + m_failures.join(QStringLiteral(" | "))));
        checkSignatures();
        if (QTest::currentTestFailed())
            return;
        m_stopped = false;
    }
};

VX_TEST_MAIN(TestClientJourney)
#include "tst_client_journey.moc"
