/*
 * Checks the AES-256-CTR cipher used for stored values, from the raw cipher up to complete stored
 * texts. The lower tests feed aesCtr(), the PKCS#7 helpers and the strict base64 decoder with
 * known answers, edge cases and results of the openssl program. The upper ones build on them: a
 * stored value is the base64 of a random IV directly followed by the base64 of the ciphertext, and
 * it must decrypt back or give an empty string. The key comes from the build settings, which are
 * process-wide, so init() puts the test key back before each test.
 */
#include "support/build_files.h"
#include "support/test_main.h"

#include "core/app_cipher.h"
#include "core/build_settings.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace vx;

namespace {

// Handed straight to aesCtr() for the published vectors, so the key in the build settings plays no
// part in those rows.
const QByteArray nistKey =
    QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
// A key other than the built-in one, so the tests do not depend on the build's value.
const QString testKeyText = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

// The libraries mapped into this process.
QByteArray loadedLibraries()
{
    // This listing exists on Linux. If it cannot be opened the result is empty, and the check for
    // libcrypto then fails instead of passing unnoticed.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// The raw bytes of the key that init() installs as text. Tests use it to compute by hand what the
// functions reading the setting should produce.
QByteArray testKey()
{
    return QByteArray::fromBase64(testKeyText.toLatin1());
}

// AES-256-CTR of data by the openssl command line; nothing when it cannot run.
std::optional<QByteArray> opensslCtr(const QByteArray &key, const QByteArray &iv, const QByteArray &data)
{
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("enc"), QStringLiteral("-aes-256-ctr"), QStringLiteral("-K"),
             QString::fromLatin1(key.toHex()), QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())});
    if (!p.waitForStarted())
        return std::nullopt;
    p.write(data);
    // openssl reads its input until end of file. Without closing the channel it would keep waiting
    // and waitForFinished() would time out.
    p.closeWriteChannel();
    // A timeout and a non-zero exit both count as no result, so partial output is never taken for
    // a reference answer.
    if (!p.waitForFinished() || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

} // namespace

class TestAppCipher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // libcrypto is opened by the first encryption, not loaded with the program: the client's
    // start-up loads no libcrypto (whatever this test program links, as a sanitizer build
    // does), and a process has it mapped once it has encrypted.
    void cryptoLibraryOpensAtFirstUse()
    {
        // ldd lists the libraries the loader maps at start-up, including indirect ones. A library
        // opened later by the program does not show there.
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {vx::test::clientProgram()});
        QVERIFY(ldd.waitForFinished(30000));
        QCOMPARE(ldd.exitCode(), 0);
        const QByteArray startUpLibraries = ldd.readAllStandardOutput();
        // Proves that the listing has real content; on empty output the negative check in the next
        // line would pass for nothing.
        QVERIFY(startUpLibraries.contains("libQt6Core"));
        QVERIFY(!startUpLibraries.contains("libcrypto"));
        // The encryption has to come before the look at the process map, since it is what opens
        // the library.
        QVERIFY(!encryptForStorage(QStringLiteral("x")).isEmpty());
        QVERIFY(loadedLibraries().contains("libcrypto"));
    }

    // Runs before each test row, including those above it in the class, and so undoes the keys
    // that other tests put into the settings.
    void init() { BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting), testKeyText); }

    void buildSettingsHoldA32ByteKey()
    {
        // This test is about the key of the build, not the one init() has just set, so the
        // settings are read again first.
        BuildSettings::reload();
        const QString key = builtInCipherKey();
        // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups
        // and thus 44 characters.
        QCOMPARE(key.size(), 44);
        const auto bytes = decodeBase64Strict(key);
        QVERIFY(bytes);
        QCOMPARE(bytes->size(), cipherKeyLength);
    }

    void counterModeKnownAnswers_data()
    {
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        // NIST SP 800-38A, F.5.5 CTR-AES256.Encrypt.
        QTest::newRow("nist")
            << QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
            << QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                   "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
            << QByteArray::fromHex("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                                   "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
        // The counter is one 128-bit big-endian integer: it wraps from all ones to
        // zero, and a carry crosses the middle of the block. The keystream blocks are
        // AES-256-ECB of the counters, computed independently.
        QTest::newRow("wraps at 128 bits")
            << QByteArray::fromHex("ffffffffffffffffffffffffffffffff") << QByteArray(32, '\0')
            << QByteArray::fromHex("3b3c2921c85a24de9ac606ce6d1d60cce568f68194cf76d6174d4cc04310a854");
        // The second block uses the counter 1 followed by sixteen zero hex digits. Code that
        // counted in the low 64 bits alone would wrap to zero and give another second block. The
        // plain text is all zeros, so the expected cipher text is the keystream itself.
        QTest::newRow("carries past 64 bits")
            << QByteArray::fromHex("0000000000000000ffffffffffffffff") << QByteArray(32, '\0')
            << QByteArray::fromHex("289e23e13ec8c34291f27c4ccf3eaa29579be1a0d892238805feb810a4a10aaa");
        // The first five bytes of the NIST row: a short input gives the same leading bytes and is
        // not padded.
        QTest::newRow("partial block") << QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
                                       << QByteArray::fromHex("6bc1bee22e")
                                       << QByteArray::fromHex("601ec31377");
    }

    void counterModeKnownAnswers()
    {
        QFETCH(QByteArray, iv);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        QCOMPARE(aesCtr(nistKey, iv, plain), std::optional<QByteArray>(cipher));
        // Counter mode XORs the data with a keystream, so running the same function over the
        // cipher text gives the plain text back.
        QCOMPARE(aesCtr(nistKey, iv, cipher), std::optional<QByteArray>(plain));
    }

    void matchesOpensslCommandLine_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("iv");
        // Covers no data, the lengths around one 16-byte block, whole blocks, and longer inputs
        // ending inside a block.
        for (int length : {0, 1, 15, 16, 17, 48, 100, 1000})
            QTest::addRow("%d bytes", length) << length << QByteArray::fromHex("00112233445566778899aabbccddeeff");
        // 70 bytes need five blocks. The counter starts two steps before the wrap, so the third
        // block is already made with counter zero.
        QTest::newRow("counter wraps") << 70 << QByteArray::fromHex("fffffffffffffffffffffffffffffffe");
    }

    void matchesOpensslCommandLine()
    {
        QFETCH(int, length);
        QFETCH(QByteArray, iv);
        // A machine without openssl skips the row. Once the program is there, a failed run counts
        // as a test failure.
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("no openssl command line on this machine");
        QByteArray plain(length, Qt::Uninitialized);
        // Fills the whole uninitialized buffer with a repeatable pattern: 11, 48, 85 and so on. As
        // 37 is odd, all 256 byte values occur before it repeats.
        for (int i = 0; i < length; ++i)
            plain[i] = char((i * 37 + 11) & 0xff);
        const auto expected = opensslCtr(testKey(), iv, plain);
        // Needed before the comparison: two empty optionals compare equal, so a failed openssl run
        // together with a failed aesCtr() would pass.
        QVERIFY(expected);
        QCOMPARE(aesCtr(testKey(), iv, plain), expected);
    }

    void rejectsWrongKeyOrIvLength()
    {
        // AES-256 takes a 32-byte key and a 16-byte counter block. One byte less in either gives
        // no result; the input is not stretched to fit.
        QVERIFY(!aesCtr(testKey().left(31), QByteArray(16, 'a'), "x"));
        QVERIFY(!aesCtr(testKey(), QByteArray(15, 'a'), "x"));
    }

    void pkcs7_data()
    {
        QTest::addColumn<QByteArray>("padded");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("unpadded");
        QTest::newRow("one byte") << QByteArray("0123456789abcde\x01") << true << QByteArray("0123456789abcde");
        // A text that already fills its blocks gets a whole extra block of 0x10, so this block
        // alone stands for the empty text.
        QTest::newRow("full block") << QByteArray(16, '\x10') << true << QByteArray();
        // The explicit size keeps the final zero byte. Without it the array would end at that zero
        // with 15 bytes and be refused for its length instead.
        QTest::newRow("zero pad byte") << QByteArray("0123456789abcde\x00", 16) << false << QByteArray();
        // 0x11 is 17, more than the block can hold.
        QTest::newRow("pad above 16") << QByteArray("0123456789abcde\x11") << false << QByteArray();
        // The last byte claims two padding bytes, but the one before it is 1 instead of 2.
        // Checking the last byte alone would miss this.
        QTest::newRow("inconsistent") << QByteArray("0123456789abcd\x01\x02") << false << QByteArray();
        QTest::newRow("not a block multiple") << QByteArray("abc\x01") << false << QByteArray();
        // Padding adds at least one byte, so even an empty text has a block and zero bytes cannot
        // be a padded text.
        QTest::newRow("empty") << QByteArray() << false << QByteArray();
    }

    void pkcs7()
    {
        QFETCH(QByteArray, padded);
        QFETCH(bool, valid);
        QFETCH(QByteArray, unpadded);
        const auto result = pkcs7Unpad(padded);
        QCOMPARE(bool(result), valid);
        if (valid) {
            QCOMPARE(*result, unpadded);
            // Also checks the way back, so both helpers agree on the same format.
            QCOMPARE(pkcs7Pad(unpadded), padded);
        }
    }

    void strictBase64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("padded") << QStringLiteral("YWI=") << true;
        QTest::newRow("no padding needed") << QStringLiteral("YWJj") << true;
        // An empty text decodes to zero bytes, which is a success and differs from the missing
        // value given for bad input.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("missing padding") << QStringLiteral("YWI") << false;
        QTest::newRow("url alphabet") << QStringLiteral("YW-_") << false;
        QTest::newRow("inner padding") << QStringLiteral("YW=j") << false;
        QTest::newRow("blank") << QStringLiteral("YW j") << false;
        // One character carries 6 bits, too few for a byte, so three pads can never be right.
        QTest::newRow("three pads") << QStringLiteral("Y===") << false;
        QTest::newRow("non latin") << QStringLiteral("YWä=") << false;
    }

    void strictBase64()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(bool(decodeBase64Strict(text)), valid);
    }

    void storedValueShape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii") << QStringLiteral("hello");
        QTest::newRow("one block") << QStringLiteral("0123456789abcdef");
        QTest::newRow("unicode") << QStringLiteral("节点 🔒 ünïcode");
        QTest::newRow("json") << QStringLiteral("{\"a\":[1,2,3],\"b\":\"x\"}");
        QTest::newRow("long") << QString(5000, u'z');
    }

    void storedValueShape()
    {
        QFETCH(QString, text);
        const QString stored = encryptForStorage(text);
        QVERIFY(!stored.isEmpty());
        // The 16-byte IV takes 24 characters including its own padding. The two parts are encoded
        // separately, so they have to be cut apart here: the strict decoder refuses padding in the
        // middle of a text.
        const auto iv = decodeBase64Strict(QStringView(stored).left(cipherIvTextLength));
        QVERIFY(iv);
        QCOMPARE(iv->size(), cipherIvLength);
        const auto cipher = decodeBase64Strict(QStringView(stored).mid(cipherIvTextLength));
        QVERIFY(cipher);
        // The padding works on UTF-8 bytes, and for non-ASCII text that count differs from the
        // length of the QString.
        const int utf8 = int(text.toUtf8().size());
        // Rounds up to the next multiple of 16, adding a full block when the length already is
        // one: 5 bytes give 16, 16 give 32, and 5000 give 5008.
        QCOMPARE(cipher->size(), (utf8 / 16 + 1) * 16);
        QCOMPARE(decryptWithAppKey(stored), text);
        // The IV is fresh every time.
        const QString again = encryptForStorage(text);
        // A repeated IV under one key would repeat the keystream, and the same text would then be
        // stored identically.
        QVERIFY(again != stored);
        QCOMPARE(decryptWithAppKey(again), text);
        // The ciphertext is what the key and IV give.
        QCOMPARE(aesCtr(testKey(), *iv, pkcs7Pad(text.toUtf8())), cipher);
    }

    void emptyTextIs48Characters()
    {
        // 24 characters for the IV plus 24 for the single padding block of 16 bytes.
        QCOMPARE(encryptForStorage(QString()).size(), 48);
    }

    void unreadableStoredValues_data()
    {
        QTest::addColumn<QString>("stored");
        // A valid value with a fixed IV, which the rows below damage in one place each. Six bytes
        // of text pad to one block, so it has 48 characters.
        const QString good = encryptWithKey(QStringLiteral("secret"), testKey(), QByteArray(16, '\x07'));
        QTest::newRow("empty") << QString();
        QTest::newRow("shorter than an IV") << good.left(20);
        QTest::newRow("IV only") << good.left(24);
        // 15 bytes are valid base64 but not whole blocks, so the length check has to refuse them.
        QTest::newRow("ciphertext not a block multiple")
            << good.left(24) + QString::fromLatin1(QByteArray(15, 'x').toBase64());
        // Replaces the one character at index 30 and keeps the length, so nothing but the alphabet
        // is wrong.
        QTest::newRow("bad base64") << good.left(30) + QStringLiteral("!") + good.mid(31);
        // 17 bytes also encode to 24 characters, so the cut falls in the right place and only the
        // decoded IV size gives the fault away.
        QTest::newRow("IV of wrong size")
            << QString::fromLatin1(QByteArray(17, 'a').toBase64()) + good.mid(24);
    }

    void unreadableStoredValues()
    {
        QFETCH(QString, stored);
        // Every failure ends in an empty string, which a caller cannot tell from a stored empty
        // text.
        QCOMPARE(decryptWithAppKey(stored), QString());
    }

    void needlePagesHaveNoPadding()
    {
        const QByteArray iv = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
        const QString page = encryptWithKey(QStringLiteral("hosts"), testKey(), iv, CipherPadding::None);
        // Without padding the ciphertext is as long as the text, here five bytes. The reader has
        // to ask for no padding as well, since five bytes are not a whole block.
        QCOMPARE(decodeBase64Strict(QStringView(page).mid(24))->size(), 5);
        QCOMPARE(decryptWithAppKey(page, CipherPadding::None), QStringLiteral("hosts"));
    }

    void needlePageMadeByOpensslDecrypts()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("no openssl command line on this machine");
        const QByteArray iv = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
        const QByteArray plain = "[\"https://h1.example\",\"https://h2.example\"]";
        const auto cipher = opensslCtr(testKey(), iv, plain);
        QVERIFY(cipher);
        // IV and ciphertext are encoded one by one and then joined. Encoding them as one run of
        // bytes would move the boundary away from character 24.
        const QString page = QString::fromLatin1(iv.toBase64() + cipher->toBase64());
        QCOMPARE(decryptWithAppKey(page, CipherPadding::None), QString::fromUtf8(plain));
    }

    void malformedUtf8BecomesReplacementCharacters()
    {
        const QByteArray iv(16, '\x01');
        // The bytes are encrypted through aesCtr() because the higher-level functions take a
        // QString, which cannot carry this broken UTF-8. The literal is split so that b is not
        // read as a further hex digit of the escape.
        const auto cipher = aesCtr(testKey(), iv, pkcs7Pad(QByteArray("a\xff" "b")));
        const QString stored = QString::fromLatin1(iv.toBase64() + cipher->toBase64());
        QCOMPARE(decryptWithAppKey(stored), QStringLiteral("a\uFFFDb"));
    }

    void invalidKeySettingFailsClosed_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("missing") << QString();
        // Valid base64 of a length that would suit AES-128; the setting must still be refused.
        QTest::newRow("16 bytes") << QString::fromLatin1(QByteArray(16, 'k').toBase64());
        QTest::newRow("not base64") << QStringLiteral("not a key at all, not a key at all, not a k");
    }

    void invalidKeySettingFailsClosed()
    {
        QFETCH(QString, key);
        // Made while the key from init() is still in force, so the failed decryption below is due
        // to the changed key alone.
        const QString stored = encryptForStorage(QStringLiteral("x"));
        BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting), key);
        // With an unusable key nothing is encrypted and no other key is used in its place; the
        // empty result tells the caller.
        QCOMPARE(encryptForStorage(QStringLiteral("x")), QString());
        QCOMPARE(decryptWithAppKey(stored), QString());
    }
};

VX_TEST_MAIN(TestAppCipher)
#include "tst_app_cipher.moc"
