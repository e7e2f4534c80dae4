// The account forms of the real client, typed into key by key and pressed with the mouse in its
// window, against the backend stand-in: a phone sign-up and a change of phone carry every digit
// typed, the interstitial adverts of a sign-up, a sign-in and a guest sign-in show, the registration
// shows its contact in a field that cannot be edited, the e-mail's error line shows once and a
// code keeps digits only.
#include "support/signed_in_client.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "app/app_services.h"
#include "core/locale_model.h"
#include "ui/ad_view_state.h"
#include "ui/adverts_host.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "ui/snack_bar_host.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>

using namespace vx;
using vx::test::SignedInClient;
using vx::test::StandinProcess;

namespace {

constexpr int kTimeoutMs = 30000;
const QString kNational = QStringLiteral("13912345678");
const QString kPhoneName = QStringLiteral("86") + kNational;
const QString kPassword = QStringLiteral("phone-user-26");
const QString kAdvertTitle = QStringLiteral("Welcome aboard");

// The seed's adverts with one more for the account events.
QJsonObject seedWithAccountAdvert()
{
    QFile file(StandinProcess::seedPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject content = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("web_content")).toObject();
    QJsonObject english = content.value(QStringLiteral("en")).toObject();
    QJsonArray ads = english.value(QStringLiteral("ads")).toArray();
    ads.append(QJsonObject{{"id", "ad-account"},
                           {"field_type", "text"},
                           {"title", kAdvertTitle},
                           {"body", "<p>Welcome aboard.</p>"},
                           {"field_link", ""},
                           {"field_region", "login|signup|guest"},
                           {"field_target", "new|free|free_purchased|guest|anonymous|regular|vip|svip"},
                           {"field_display_time", "0"}});
    english.insert(QStringLiteral("ads"), ads);
    content.insert(QStringLiteral("en"), english);
    return {{QStringLiteral("web_content"), content}};
}

// Whether a visible text under item reads exactly text; how many do.
int visibleTextsReading(QQuickItem *item, const QString &text)
{
    if (!item || !item->isVisible())
        return 0;
    int count = item->inherits("QQuickText") && item->property("text").toString() == text ? 1 : 0;
    for (QQuickItem *child : item->childItems())
        count += visibleTextsReading(child, text);
    return count;
}

} // namespace

class TestAccountFormsByHand : public QObject
{
    Q_OBJECT

    SignedInClient m_client;

    AppRouter &router() { return m_client.services().router(); }
    DialogHost &dialogs() { return m_client.services().dialogs(); }
    UserModel &user() { return m_client.services().user(); }
    AdvertsHost &adverts() { return m_client.services().adverts(); }
    QString topRoute() { return router().stack().last().page.name; }
    QJsonObject lastBody(const QString &path) { return m_client.standin().lastBody(path); }

    void signOutThroughTheMenu()
    {
        QVERIFY(SignedInClient::openFromMenu(router(), QStringLiteral("signEntry")));
        QTRY_VERIFY_WITH_TIMEOUT(!user().isAccountValid(), kTimeoutMs);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
    }

    // The number typed key by key into the phone field inside the item of that name.
    void typeNumber(const QString &fieldName, const QString &number)
    {
        QQuickItem *field = SignedInClient::waitForItem(fieldName);
        QVERIFY(field);
        QVERIFY(SignedInClient::typeInto(SignedInClient::waitForItem(QStringLiteral("phoneNumberField"), field), number));
    }

    // The one interstitial open shows the account advert; Escape on its close control closes it.
    void closeTheAccountAdvert()
    {
        QTRY_COMPARE_WITH_TIMEOUT(adverts().openInterstitialCount(), 1, kTimeoutMs);
        auto *view = qobject_cast<AdViewState *>(adverts().interstitials().first());
        QVERIFY(view);
        QCOMPARE(view->title(), kAdvertTitle);
        QQuickItem *close = SignedInClient::waitForItem(QStringLiteral("adCloseButton"));
        QVERIFY(close);
        QTRY_VERIFY(close->hasActiveFocus());
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(adverts().openInterstitialCount(), 0);
    }

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_client.standin().verifyNothingUnexpected(); }

    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const QJsonObject configuration{{"phone_register_status", "1"}, {"guest_mode_status", "1"}};
        const QString error = m_client.start(configuration, seedWithAccountAdvert());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(QTest::qWaitForWindowActive(SignedInClient::window()));
    }

    // Signing up with a phone number: the code request and the new account carry every digit
    // typed; the registration shows the number in its field, which cannot be edited; the
    // sign-up's advert follows its welcome popup.
    void phoneSignUpCarriesEveryDigit()
    {
        signOutThroughTheMenu();
        // With guest mode on, the sign-in button offers it, beside registering and signing in.
        QVERIFY(SignedInClient::press(QStringLiteral("signInButton")));
        QVERIFY(SignedInClient::press(QStringLiteral("guestRegisterButton")));
        QTRY_COMPARE(topRoute(), routeName(RouteId::Code));
        QVERIFY(SignedInClient::press(QStringLiteral("contactType_phone")));
        typeNumber(QStringLiteral("codePhoneField"), kNational);
        QVERIFY(SignedInClient::press(QStringLiteral("codeRequestButton")));
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), routeName(RouteId::Register), kTimeoutMs);
        QCOMPARE(lastBody(QStringLiteral("/api/v3/send_verification/signup")).value(QStringLiteral("name")).toString(),
                 kPhoneName);

        QQuickItem *shown = SignedInClient::waitForItem(QStringLiteral("registerPhoneField"));
        QVERIFY(shown);
        QVERIFY(!shown->isEnabled());
        QCOMPARE(SignedInClient::waitForItem(QStringLiteral("phoneNumberField"), shown)->property("text").toString(),
                 kNational);
        QVERIFY(SignedInClient::typeInto(SignedInClient::waitForItem(QStringLiteral("registerPasswordField")), kPassword));
        QVERIFY(SignedInClient::typeInto(SignedInClient::waitForItem(QStringLiteral("codeField")), QStringLiteral("246810")));
        QVERIFY(SignedInClient::press(QStringLiteral("registerButton")));
        QTRY_VERIFY_WITH_TIMEOUT(user().isAccountValid(), kTimeoutMs);
        QCOMPARE(lastBody(QStringLiteral("/api/v3/user/signup")).value(QStringLiteral("name")).toString(), kPhoneName);

        // The welcome popup first, nothing under it; its advert once it is closed.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs().count(), 1, kTimeoutMs);
        QCOMPARE(adverts().openInterstitialCount(), 0);
        QVERIFY(SignedInClient::press(QStringLiteral("dismissButton")));
        QTRY_COMPARE(dialogs().count(), 0);
        closeTheAccountAdvert();
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
    }

    // The number signed up with signs in, typed as the user knows it; the sign-in's advert shows.
    void signInWithThePhoneShowsItsAdvert()
    {
        signOutThroughTheMenu();
        // With guest mode on, the sign-in button's prompt offers it beside signing in.
        QVERIFY(SignedInClient::submitSignIn(router(), QStringLiteral("guestLoginButton"), kNational, kPassword));
        QTRY_VERIFY_WITH_TIMEOUT(user().isAccountValid(), kTimeoutMs);
        QCOMPARE(user().userName(), kPhoneName);
        closeTheAccountAdvert();
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
    }

    // A new phone number, typed key by key, reaches the code request whole.
    void changedPhoneCarriesEveryDigit()
    {
        router().push(RouteId::AccountManage);
        QTRY_COMPARE(topRoute(), routeName(RouteId::AccountManage));
        QQuickItem *section = SignedInClient::waitForItem(QStringLiteral("phoneSection"));
        QVERIFY(section);
        QVERIFY(SignedInClient::press(QStringLiteral("sectionToggle"), section));
        typeNumber(QStringLiteral("contactPhoneField"), QStringLiteral("13700001111"));
        QVERIFY(SignedInClient::typeInto(SignedInClient::waitForItem(QStringLiteral("contactPasswordField"), section), kPassword));
        QVERIFY(SignedInClient::press(QStringLiteral("codeSendButton"), section));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.standin().requestCount(QStringLiteral("/api/v3/users/contact/verify/send")), 1,
                                  kTimeoutMs);
        QCOMPARE(lastBody(QStringLiteral("/api/v3/users/contact/verify/send")).value(QStringLiteral("contact")).toString(),
                 QStringLiteral("8613700001111"));
        // The popup saying the code is sent.
        while (dialogs().count() > 0)
            QVERIFY(SignedInClient::press(QStringLiteral("dismissButton")));
        QTRY_VERIFY(SignedInClient::waitForItem(QStringLiteral("codeField"), section));
        QVERIFY(SignedInClient::press(QStringLiteral("sectionToggle"), section));
    }

    // An address that is not one: its error line shows once, under the field.
    void emailErrorShowsOnce()
    {
        QQuickItem *section = SignedInClient::waitForItem(QStringLiteral("emailSection"));
        QVERIFY(section);
        QVERIFY(SignedInClient::press(QStringLiteral("sectionToggle"), section));
        QVERIFY(SignedInClient::typeInto(SignedInClient::waitForItem(QStringLiteral("contactField"), section),
                                         QStringLiteral("not-an-address")));
        const QString error = m_client.services().locale().translate(QStringLiteral("email_invalid"));
        QTRY_COMPARE(visibleTextsReading(section, error), 1);
        QVERIFY(SignedInClient::press(QStringLiteral("sectionToggle"), section));
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
    }

    // A code that came with letters (a link's) keeps its digits; a user name's registration shows
    // the name in its field with the copy button, and copying tells the user.
    void codeKeepsDigitsAndTheNameCopies()
    {
        signOutThroughTheMenu();
        router().pushNamed(QStringLiteral("register"), QVariantMap{{QStringLiteral("type"), QStringLiteral("register")},
                                                                   {QStringLiteral("username"), QStringLiteral("quiet-heron-17")},
                                                                   {QStringLiteral("code"), QStringLiteral("12ab-34")}});
        QTRY_COMPARE(topRoute(), routeName(RouteId::Register));
        QQuickItem *code = SignedInClient::waitForItem(QStringLiteral("codeField"));
        QVERIFY(code);
        QCOMPARE(code->property("text").toString(), QStringLiteral("1234"));
        QQuickItem *name = SignedInClient::waitForItem(QStringLiteral("registerUsernameField"));
        QVERIFY(name);
        QCOMPARE(name->property("text").toString(), QStringLiteral("quiet-heron-17"));
        QVERIFY(name->property("readOnly").toBool());
        QVERIFY(!SignedInClient::findItem(QStringLiteral("registerEmailField")));
        QVERIFY(SignedInClient::press(QStringLiteral("copyButton"), name));
        QTRY_VERIFY(m_client.services().snackBar().shown());
        QCOMPARE(m_client.services().snackBar().text(), QStringLiteral("Copied"));
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
    }

    // Guest mode from the connect button shows the guest advert.
    void guestModeShowsItsAdvert()
    {
        QVERIFY(SignedInClient::press(QStringLiteral("connectButton")));
        QVERIFY(SignedInClient::press(QStringLiteral("guestTrialButton")));
        QTRY_VERIFY_WITH_TIMEOUT(adverts().openInterstitialCount() >= 1, kTimeoutMs);
        auto *view = qobject_cast<AdViewState *>(adverts().interstitials().first());
        QVERIFY(view);
        QCOMPARE(view->title(), kAdvertTitle);
        QCOMPARE(view->placement(), QStringLiteral("guest"));
    }
};

VX_TEST_MAIN(TestAccountFormsByHand)
#include "tst_account_forms_by_hand.moc"
