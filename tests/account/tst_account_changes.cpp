#include "support/standin_account.h"
#include "support/test_main.h"

#include "account/account_changes.h"
#include "account/account_operations.h"
#include "account/user_model.h"
#include "api/api_client.h"
#include "api/api_exception.h"
#include "platform/secure_store.h"

#include <QJsonObject>

using namespace vx;
using vx::test::StandinProcess;

namespace {

const QString kDemoMail = QStringLiteral("demo@example.com");
const QString kDemoPassword = QStringLiteral("standin-demo-2026");
const QString kCode = QStringLiteral("246810");

class CountingSelectionReset final : public NodeSelectionReset
{
public:
    // The object lives as long as the fixture, so init() sets this back to zero; otherwise clears
    // would add up across tests.
    int clears = 0;
    QCoro::Task<> clearNodeSelection() override
    {
        ++clears;
        co_return;
    }
};

// A backend that refuses the deletion with an answer other than "ok".
class RefusingEndpoints final : public AccountChangeEndpoints
{
public:
    QCoro::Task<> requestContactCode(QString, QString, QString, QString, QString, QString) override { co_return; }
    QCoro::Task<> confirmContact(QString, QString, QString, QString, QString, QString) override { co_return; }
    QCoro::Task<> resetPassword(QString, QString, QString) override { co_return; }
    QCoro::Task<> deleteAccount(QString, QString) override
    {
        throw MessageError(QStringLiteral("in use"));
        // Never reached, but it makes the function a coroutine: the exception is then kept in the
        // task and rethrown to whoever awaits it, instead of leaving the plain call.
        co_return;
    }
};

} // namespace

// The account's changes and deletion against the backend stand-in.
class TestAccountChanges : public QObject
{
    Q_OBJECT

private:
    vx::test::StandinAccount m_account;
    std::unique_ptr<ApiAccountChangeEndpoints> m_endpoints;
    CountingSelectionReset m_selection;
    std::unique_ptr<AccountChanges> m_changes;

    void signIn()
    {
        // QVERIFY returns only from this helper. init() calls it last, so nothing there runs on
        // after a failure, and QtTest then skips the test function.
        QVERIFY(QCoro::waitFor(m_account.ops->signIn(kDemoMail, kDemoPassword)).ok);
        QVERIFY(m_account.user->isAccountValid());
    }

    // An empty result means the key is not in the store, which the deletion test relies on.
    std::optional<QString> stored(SecureKey key)
    {
        return QCoro::waitFor(m_account.client.secure.readValue(key));
    }

    // Tests compare this with absolute numbers, so the count has to start at zero for each test
    // and each data row.
    int requestsTo(const QString &path) const { return m_account.standin->requestCount(path); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
    }

    void init()
    {
        m_account.resetSignIn();
        // The password is kept, as with a keyring.
        QVERIFY(m_account.start({}, true));
        m_endpoints = std::make_unique<ApiAccountChangeEndpoints>(*m_account.api);
        m_selection.clears = 0;
        m_changes = std::make_unique<AccountChanges>(*m_endpoints, *m_account.user, *m_account.memory,
                                                     m_account.client.secure, m_selection, m_account.client.config);
        signIn();
    }

    void cleanup()
    {
        // Taken down in the reverse order of init(): the changes object was built on the
        // endpoints, so it goes before them.
        m_changes.reset();
        m_endpoints.reset();
        m_account.stop();
    }

    void aChangedPasswordSignsInAndIsRemembered()
    {
        // The new password comes first and the current one second; both are strings, so swapping
        // them would still compile.
        const UserResult changed = QCoro::waitFor(m_changes->changePassword(QStringLiteral(" new-pass-2026"), kDemoPassword));
        QVERIFY2(changed.ok, qPrintable(changed.message));
        // Kept as typed, the leading blank too.
        QCOMPARE(stored(secure::password), std::optional<QString>(QStringLiteral(" new-pass-2026")));
        // Signing out and in again shows that the backend took the new password, not just the
        // local store: the old one must fail first.
        QVERIFY(QCoro::waitFor(m_account.user->logout(true)));
        QVERIFY(!QCoro::waitFor(m_account.ops->signIn(kDemoMail, kDemoPassword)).ok);
        QVERIFY(QCoro::waitFor(m_account.ops->signIn(kDemoMail, QStringLiteral(" new-pass-2026"))).ok);
    }

    void refusedPasswordChanges_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("sent");
        // The only row that reaches the backend, which has to judge the current password; the
        // other three are refused beforehand and must leave the request count at 0.
        QTest::newRow("wrong current") << "not-the-password" << "new-pass-2026" << "password_invalid" << true;
        QTest::newRow("five characters") << kDemoPassword << "abcde" << "pass_invalid_length" << false;
        QTest::newRow("same") << kDemoPassword << kDemoPassword << "pass_new_same_msg" << false;
        QTest::newRow("invalid character") << kDemoPassword << "new#pass" << "invalid_character" << false;
    }
    void refusedPasswordChanges()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, key);
        QFETCH(bool, sent);
        const UserResult changed = QCoro::waitFor(m_changes->changePassword(next, current));
        QVERIFY(!changed.ok);
        QCOMPARE(changed.message, m_account.texts.translate(key));
        QCOMPARE(requestsTo(QStringLiteral("/api/v3/users/password/reset")), sent ? 1 : 0);
        QVERIFY(m_account.user->isAccountValid());
        // A refused new password must not replace the remembered one.
        QCOMPARE(stored(secure::password), std::optional<QString>(kDemoPassword));
    }

    void aConfirmedEmailChangeRefreshesTheUser()
    {
        const QString mail = QStringLiteral("moved@example.com");
        QVERIFY(QCoro::waitFor(m_changes->sendContactCode(mail, QStringLiteral("email"), kDemoPassword, mail)).ok);
        const UserResult confirmed =
            QCoro::waitFor(m_changes->confirmContactChange(kCode, mail, QStringLiteral("email"), kDemoPassword));
        QVERIFY2(confirmed.ok, qPrintable(confirmed.message));
        QCOMPARE(m_account.user->user()->email, std::optional<QString>(mail));
        QVERIFY(!m_account.user->busy());
        // The stored name has to match the model after the change, not the one saved at sign-in.
        QCOMPARE(stored(secure::username), std::optional<QString>(m_account.user->userName()));
    }

    void aWrongCodeLeavesTheContactAndEndsBusy()
    {
        const UserResult confirmed = QCoro::waitFor(m_changes->confirmContactChange(
            QStringLiteral("111111"), QStringLiteral("moved@example.com"), QStringLiteral("email"), kDemoPassword));
        QVERIFY(!confirmed.ok);
        QCOMPARE(confirmed.message, m_account.texts.translate(QStringLiteral("verification_code_invalid")));
        QCOMPARE(m_account.user->user()->email, std::optional<QString>(kDemoMail));
        // The failure path has to release the user too; left busy, the next confirmation would be
        // skipped, as the following test shows.
        QVERIFY(!m_account.user->busy());
    }

    // Another account operation holds the user: the confirmation is skipped, not lost.
    void aConfirmationWhileTheUserIsBusyIsSkipped()
    {
        QVERIFY(m_account.user->tryBeginBusy());
        const UserResult confirmed = QCoro::waitFor(m_changes->confirmContactChange(
            kCode, QStringLiteral("moved@example.com"), QStringLiteral("email"), kDemoPassword));
        QVERIFY(confirmed.skipped);
        // No request at all: the busy check comes before anything is sent.
        QCOMPARE(requestsTo(QStringLiteral("/api/v3/users/contact/verify/confirm")), 0);
        m_account.user->endBusy();
    }

    void aDeletedAccountLeavesNothingBehind()
    {
        // Stored by hand so that its absence after the deletion proves removal, not that it was
        // never there.
        QVERIFY(QCoro::waitFor(m_account.client.secure.writeValue(secure::lastOid, QStringLiteral("5001"))));
        QVERIFY(stored(secure::username));
        const UserResult deleted = QCoro::waitFor(m_changes->deleteAccount());
        QVERIFY2(deleted.ok, qPrintable(deleted.message));
        QVERIFY(!m_account.user->hasUser());
        for (const SecureKey key : {secure::user, secure::username, secure::password, secure::lastOid})
            QVERIFY2(!stored(key), key.name);
        QCOMPARE(m_selection.clears, 1);
        // The backend knows the account no more.
        QVERIFY(!QCoro::waitFor(m_account.ops->signIn(kDemoMail, kDemoPassword)).ok);
    }

    void aRefusedDeletionKeepsTheAccount()
    {
        // Declared before the changes object that uses it, so it is destroyed after it. User,
        // store and selection are the fixture's own, which lets the checks below see any local
        // cleanup.
        RefusingEndpoints refusing;
        AccountChanges changes(refusing, *m_account.user, *m_account.memory, m_account.client.secure, m_selection,
                               m_account.client.config);
        const UserResult deleted = QCoro::waitFor(changes.deleteAccount());
        QVERIFY(!deleted.ok);
        // The text of the thrown error reaches the result unchanged.
        QCOMPARE(deleted.message, QStringLiteral("in use"));
        QVERIFY(m_account.user->isAccountValid());
        QVERIFY(stored(secure::user));
        // Local data is cleared only once the backend has agreed, so a refusal leaves the
        // selection alone.
        QCOMPARE(m_selection.clears, 0);
    }
};

VX_TEST_MAIN(TestAccountChanges)
#include "tst_account_changes.moc"
