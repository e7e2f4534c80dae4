/*
 * Runs the account operations of m_account.ops against a real backend process, blocking on each
 * coroutine with QCoro::waitFor. Each test calls start() itself, because backend arguments and
 * keyring mode differ between tests, while init() resets the sign-in state before it and cleanup()
 * stops the account afterwards. Outcomes are read in several places: the returned result, the user
 * model, the secure store through stored(), and the backend's request log through requestsTo().
 */
#include "support/client_rig.h"
#include "support/model_fakes.h"
#include "support/standin_account.h"
#include "support/standin_process.h"
#include "support/test_main.h"
#include "support/tunnel_rig.h"

#include "account/account_operations.h"
#include "account/user_model.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/host_state.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "core/translation.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

#include <QFile>

using namespace vx;
using vx::test::StandinProcess;
using vx::test::TunnelRig;

namespace {

const QString kDemoMail = QStringLiteral("demo@example.com");
const QString kDemoPassword = QStringLiteral("standin-demo-2026");
const QString kCode = QStringLiteral("246810");

// Code and contact type are fixed here, so a form only suits email sign-ups and callers vary just
// the name and password.
SignUpForm form(const QString &name, const QString &password)
{
    SignUpForm form;
    form.name = name;
    form.password = password;
    form.code = kCode;
    form.contactType = QString::fromLatin1(kContactEmail);
    return form;
}

} // namespace

// The sign-in and sign-up operations against the backend stand-in on loopback.
class TestAccountOperations : public QObject
{
    Q_OBJECT

private:
    vx::test::StandinAccount m_account;

    bool start(const QStringList &arguments = {}, bool keepPassword = true)
    {
        return m_account.start(arguments, keepPassword);
    }

    // A missing key comes back as nullopt, which the tests use to prove that something was not
    // stored or was removed.
    std::optional<QString> stored(const char *key)
    {
        return QCoro::waitFor(m_account.client.secure.read(QString::fromLatin1(key)));
    }

    // Matches the whole path and keeps log order, so size() counts the attempts and last() is the
    // newest request.
    QList<QJsonObject> requestsTo(const QString &path) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &entry : m_account.standin->logEntries()) {
            if (entry.value("path").toString() == path)
                found << entry;
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the test functions, so a missing tool
        // gives one clear message instead of a failed start in each test.
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
    }

    void init()
    {
        m_account.resetSignIn();
    }

    void cleanup()
    {
        m_account.stop();
    }

    // The password is kept only where the OS keyring holds it, and only after a sign-in succeeded.
    void signInRemembersTheName_data()
    {
        QTest::addColumn<bool>("keyring");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("keyring, right password") << true << kDemoPassword << true;
        QTest::newRow("file store, right password") << false << kDemoPassword << true;
        // The keyring stays on in this row, so only the wrong password can explain why nothing is
        // stored.
        QTest::newRow("keyring, wrong password") << true << QStringLiteral("wrong-password") << false;
    }

    void signInRemembersTheName()
    {
        QFETCH(bool, keyring);
        QFETCH(QString, password);
        QFETCH(bool, signedIn);
        QVERIFY(start({}, keyring));
        // The two leading spaces must be gone by the time the name is stored: the check below
        // expects exactly kDemoMail.
        const UserResult result = QCoro::waitFor(m_account.ops->signIn(QStringLiteral("  ") + kDemoMail, password));
        QCOMPARE(result.ok, signedIn);
        QCOMPARE(m_account.user->isAccountValid(), signedIn);
        QVERIFY(!m_account.user->busy());
        QCOMPARE(stored(secure::username.name), signedIn ? std::optional<QString>(kDemoMail) : std::nullopt);
        // The name needs only a successful sign-in, the password needs the keyring as well. In the
        // file store row the name is therefore stored while this read gives nullopt.
        QCOMPARE(stored(secure::password.name), signedIn && keyring ? std::optional<QString>(password) : std::nullopt);
        if (!signedIn)
            QCOMPARE(result.message, m_account.texts.translate(QStringLiteral("login_credential_invalid")));
    }

    void signOutForgetsThePassword()
    {
        QVERIFY(start());
        QVERIFY(QCoro::waitFor(m_account.ops->signIn(kDemoMail, kDemoPassword)).ok);
        QCOMPARE(stored(secure::password.name), std::optional<QString>(kDemoPassword));
        QVERIFY(QCoro::waitFor(m_account.user->logout()));
        // Polled, because the password may still be on its way out when logout() completes. The
        // name has to outlive the sign-out.
        QTRY_COMPARE(stored(secure::password.name), std::nullopt);
        QCOMPARE(stored(secure::username.name), std::optional<QString>(kDemoMail));
    }

    void secondOperationWhileBusySkips()
    {
        QVERIFY(start());
        // The task is started but not awaited, so the sign-in is still in flight when signUp() is
        // called. Awaiting it here would leave nothing to collide with.
        auto first = m_account.ops->signIn(kDemoMail, kDemoPassword);
        const SignUpResult second = QCoro::waitFor(m_account.ops->signUp(form(kDemoMail, kDemoPassword)));
        QVERIFY(second.result.skipped);
        // The skipped sign-up must not disturb the running sign-in or leave the model busy. The
        // task is moved because it cannot be copied.
        QVERIFY(QCoro::waitFor(std::move(first)).ok);
        QVERIFY(!m_account.user->busy());
    }

    void registerWithCodeSignsIn()
    {
        QVERIFY(start());
        const QString mail = QStringLiteral("fresh@example.com");
        QVERIFY(QCoro::waitFor(m_account.ops->sendVerificationCode(false, kContactEmail, kPurposeRegister, mail)).ok);
        const SignUpResult result = QCoro::waitFor(m_account.ops->signUp(form(mail, QStringLiteral("fresh-pass-1"))));
        QVERIFY2(result.result.ok, qPrintable(result.result.message));
        // accountCreated is not a plain success mark: it stays false after a complete sign-up and
        // is true only where the account exists but the sign-in after it failed.
        QVERIFY(!result.accountCreated);
        QVERIFY(m_account.user->isAccountValid());
        QVERIFY(m_account.user->isNewUser());
        QCOMPARE(stored(secure::username.name), std::optional<QString>(mail));
        // The code for the same address now says the account exists.
        const CodeResult again = QCoro::waitFor(m_account.ops->sendVerificationCode(false, kContactEmail, kPurposeRegister, mail));
        QVERIFY(!again.ok);
        QCOMPARE(again.failure.message, m_account.texts.translate(QStringLiteral("email_exist")));
    }

    // A sign-up the backend accepted never reads as failed: the user is sent to sign in.
    void createdAccountWhoseSignInFails_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("sign-in fails") << "signin=500";
        QTest::newRow("refresh fails") << "user_get=500";
    }

    void createdAccountWhoseSignInFails()
    {
        QFETCH(QString, failing);
        // The sign-up route keeps working in both rows; only a later step answers 500, either the
        // sign-in or the fetch of the user.
        QVERIFY(start({QStringLiteral("--fail-route"), failing}));
        const SignUpResult result =
            QCoro::waitFor(m_account.ops->signUp(form(QStringLiteral("later@example.com"), QStringLiteral("later-pass-1"))));
        QVERIFY(!result.result.ok);
        QVERIFY(result.accountCreated);
        QCOMPARE(result.result.message, m_account.texts.translate(QString::fromLatin1(kAccountCreatedSignInKey)));
        QVERIFY(!m_account.user->busy());
        // Exactly one request shows that the failed later step did not cause the sign-up to be
        // sent again.
        QCOMPARE(requestsTo(QStringLiteral("/api/v3/user/signup")).size(), 1);
    }

    void deviceLimitListsTheDevices()
    {
        // These sign-ins go straight to the endpoints and not through ops, and each must yield a
        // token: 1 held + 4 new = 5.
        QVERIFY(start());
        // The demo account allows five devices and holds one: four more sign-ins reach the limit.
        for (int i = 0; i < 4; ++i)
            QVERIFY(QCoro::waitFor(m_account.endpoints->signIn(kDemoMail, kDemoPassword, std::nullopt)).token.size() > 0);
        const DeviceCheckResult check = QCoro::waitFor(m_account.ops->checkDeviceLimit(kDemoMail, kDemoPassword));
        QVERIFY(check.ok);
        QCOMPARE(check.tokens.size(), 5);
        // The tid of a listed device tells the next sign-in which one to replace, which is how it
        // can succeed although all five places are taken.
        const QString tid = check.tokens.first().toObject().value("tid").toString();
        const UserResult replaced = QCoro::waitFor(m_account.ops->signIn(kDemoMail, kDemoPassword, tid));
        QVERIFY2(replaced.ok, qPrintable(replaced.message));
        // Earlier sign-ins are logged under the same path, so only the last entry belongs to the
        // replacing one.
        QCOMPARE(requestsTo(QStringLiteral("/api/v3/user/signin")).last().value("body").toObject().value("tid").toString(), tid);
    }

    void usernameSuggestionsAndCaptcha()
    {
        QVERIFY(start());
        const SuggestionResult names = QCoro::waitFor(m_account.ops->suggestUsernames());
        QVERIFY(names.ok);
        QVERIFY(!names.names.isEmpty());
        // A suggested name has to pass the same check as a typed one, so the first suggestion is
        // sent through it.
        QVERIFY(QCoro::waitFor(m_account.ops->sendVerificationCode(false, kContactUsername, kPurposeRegister, names.names.first())).ok);
        // Five letters are too few, and the failure must carry the length message rather than a
        // general one.
        const CodeResult shortName = QCoro::waitFor(m_account.ops->sendVerificationCode(false, kContactUsername, kPurposeRegister, QStringLiteral("abcde")));
        QCOMPARE(shortName.failure.message, m_account.texts.translate(QStringLiteral("account_invalid_length")));
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is defined in a source
// file; without it the meta-object code would be missing at link time.
VX_TEST_MAIN(TestAccountOperations)
#include "tst_account_operations.moc"
