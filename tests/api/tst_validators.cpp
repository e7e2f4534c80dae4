/*
 * Checks the functions that judge or rewrite what a user types: forbidden characters, phone
 * numbers, e-mail addresses, and the two forms a phone number is turned into. The tests are
 * table-driven: a slot ending in _data fills rows, and the slot without that ending reads one row
 * at a time through QFETCH, so column names and types must agree in both. All checks go through
 * m_config, which is empty at the start of a row, so the built-in rules apply until a test inserts
 * a key. The last test covers what inserted patterns change.
 */
#include "support/config_map.h"
#include "support/test_main.h"

#include "core/remote_config.h"
#include "api/validators.h"

using namespace vx;

class ValidatorsTest : public QObject
{
    Q_OBJECT

    // The configuration the validators read, empty before each test.
    test::ConfigMap m_config;

private Q_SLOTS:
    // Qt Test calls this before each data row as well as each plain test, so a home prefix
    // inserted for one row can't reach the next.
    void init() { m_config.values.clear(); }

    // The one form of a phone account name, whatever the country and however it was typed.
    void phoneAccountName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("prepend");  // "": not configured
        QTest::addColumn<QString>("name");
        QTest::newRow("+86 with blanks") << "+86 138 0000 1111" << "" << "8613800001111";
        // Without a + or a configured prefix the number counts as Chinese: 13800001111 gets 86 in
        // front.
        QTest::newRow("national Chinese") << "138-0000-1111" << "" << "8613800001111";
        // The leading 86 is recognised as the country code, so it isn't added a second time.
        QTest::newRow("bare 86 prefix") << "8613800001111" << "" << "8613800001111";
        QTest::newRow("+1 keeps its own code") << "+1 (415) 555-0100" << "" << "14155550100";
        // The + marks a number that already has its country code, so the configured 1 must not be
        // put before 44.
        QTest::newRow("+44 ignores the home prefix") << "+44 7700 900123" << "1" << "447700900123";
        QTest::newRow("national with configured home") << "415 555 0100" << "1" << "14155550100";
        // Here 86 stands at the second and third digits of 18685550100; a removal not tied to the
        // front would damage the number.
        QTest::newRow("86 later in the number stays") << "+1 868 555 0100" << "" << "18685550100";
    }
    void phoneAccountName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, prepend);
        QFETCH(QString, name);
        // An empty cell leaves the key out of the configuration altogether instead of storing an
        // empty value.
        if (!prepend.isEmpty())
            m_config.values.insert(QString::fromLatin1(kPhonePrependKey), prepend);
        // The vx:: is needed: inside this class the plain name finds the test slot, which hides
        // the function.
        QCOMPARE(vx::phoneAccountName(m_config, typed), name);
    }

    void invalidInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("invalid");
        QTest::newRow("plain") << "abc123" << false;
        QTest::newRow("hash") << "ab#c" << true;
        // With the next row this shows that a forbidden character counts at either end, not just
        // between others.
        QTest::newRow("ampersand at end") << "abc&" << true;
        QTest::newRow("semicolon at start") << ";abc" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("other punctuation") << "a!b@c.d" << false;
    }
    void invalidInput()
    {
        QFETCH(QString, text);
        QFETCH(bool, invalid);
        QCOMPARE(isInvalidInput(m_config, text), invalid);
    }

    void phoneNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("phone");
        QTest::newRow("plus and blank groups") << "+86 138 0000 0000" << true;
        QTest::newRow("bare digits") << "13800000000" << true;
        // This row and the next fix the upper limit: 16 digits pass, 17 fail.
        QTest::newRow("sixteen digits") << "1234567890123456" << true;
        QTest::newRow("seventeen digits") << "12345678901234567" << false;
        // Dashes fail here although stripPhoneFormatting removes them, so the result depends on
        // whether a number is stripped before it is tested.
        QTest::newRow("dashes") << "138-0000-0000" << false;
        QTest::newRow("e-mail") << "a@b.co" << false;
        QTest::newRow("empty") << "" << false;
        // These are digits to Unicode too, so the row fails if the pattern's digit class grows
        // beyond 0 to 9.
        QTest::newRow("non-ascii digits") << QString::fromUtf8("١٢٣٤٥٦") << false;
    }
    void phoneNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, phone);
        QCOMPARE(isPhoneNumber(m_config, text), phone);
    }

    void emailAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("email");
        QTest::newRow("dots and plus") << "first.last+tag@mail.example.com" << true;
        QTest::newRow("simple") << "demo@example.com" << true;
        QTest::newRow("domain without dot") << "demo@localhost" << false;
        QTest::newRow("no at") << "demo.example.com" << false;
        QTest::newRow("empty") << "" << false;
    }
    void emailAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, email);
        QCOMPARE(isEmailAddress(m_config, text), email);
    }

    void stripFormatting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        // The country code goes as well, unlike in phoneAccountName, which keeps or adds it.
        QTest::newRow("plus, prefix, blanks, dashes") << "+86 138-0000-1111" << "13800001111";
        QTest::newRow("bare leading 86") << "8613800001111" << "13800001111";
        // No other country code is dropped: +1 loses its sign but keeps the 1.
        QTest::newRow("no 86 prefix") << "+1 (555) 010-0199" << "15550100199";
        QTest::newRow("86 later stays") << "138 8600 1111" << "13886001111";
        QTest::newRow("empty") << "" << "";
    }
    void stripFormatting()
    {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        QCOMPARE(stripPhoneFormatting(m_config, text), stripped);
    }

    void configuredPatterns()
    {
        // A configured pattern replaces the built-in one.
        m_config.values.insert(QString::fromLatin1(kInvalidInputRegexKey), QStringLiteral("[x]"));
        QVERIFY(isInvalidInput(m_config, QStringLiteral("axb")));
        // The built-in pattern refuses #, so accepting a#b shows that the configured pattern takes
        // its place and isn't added to it.
        QVERIFY(!isInvalidInput(m_config, QStringLiteral("a#b")));
        // An empty one switches the test off.
        m_config.values.insert(QString::fromLatin1(kInvalidInputRegexKey), QStringLiteral(""));
        QVERIFY(!isInvalidInput(m_config, QStringLiteral("a#b")));
        m_config.values.insert(QString::fromLatin1(kPhoneFormattingRegexKey), QStringLiteral(""));
        // With stripping switched off the text comes back untouched, with its +, 86 and blank.
        QCOMPARE(stripPhoneFormatting(m_config, QStringLiteral("+86 1")), QStringLiteral("+86 1"));
        // A pattern that does not compile falls back to the built-in one.
        m_config.values.insert(QString::fromLatin1(kPhoneRegexKey), QStringLiteral("(["));
        // The pattern opens a group and a character class and closes neither, so it can't compile.
        QVERIFY(isPhoneNumber(m_config, QStringLiteral("+86 138")));
        // A null value counts as absent.
        m_config.values.insert(QString::fromLatin1(kEmailRegexKey), QString());
        QVERIFY(isEmailAddress(m_config, QStringLiteral("demo@example.com")));
    }
};

VX_TEST_MAIN(ValidatorsTest)
#include "tst_validators.moc"
