/*
 * Encrypts and decrypts text with AES-256 in counter mode, using the functions that
 * cryptoLibrary() supplies. Encrypting runs through UTF-8, optional padding, aesCtr and base64;
 * decrypting checks the stored form and undoes those steps in reverse. encryptForStorage and
 * decryptWithAppKey read the key from the build settings on each call. Failures travel up as
 * nullopt and become an empty string at the text level, where an empty result can therefore also
 * stand for an empty text.
 */
#include "core/app_cipher.h"

#include "core/build_settings.h"

#include "core/crypto_library.h"

#include <memory>

namespace vx {

namespace {

bool isBase64Char(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+'
        || u == '/';
}

std::optional<QByteArray> builtInKeyBytes()
{
    // The 44 characters of key text decode to 32 bytes (33 less one for the single "="); any other
    // length counts as no key.
    std::optional<QByteArray> key = decodeBase64Strict(builtInCipherKey());
    if (!key || key->size() != cipherKeyLength)
        return std::nullopt;
    return key;
}

} // namespace

QString builtInCipherKey()
{
    return BuildSettings::string(QString::fromLatin1(cipherKeySetting));
}

std::optional<QByteArray> decodeBase64Strict(QStringView text)
{
    // Empty text passes and decodes to empty bytes, which lets decryptWithKey accept an empty
    // ciphertext when no padding is used.
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'=') {
            ++padding;
            continue;
        }
        // Padding may only close the text.
        if (padding > 0 || !isBase64Char(c))
            return std::nullopt;
    }
    // The last group of four needs two real characters: "QQ==" is one byte, "Q===" is refused.
    if (padding > 2)
        return std::nullopt;
    const QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

// Counter mode XORs the data with a key stream, so the same encrypt calls serve both directions.
std::optional<QByteArray> aesCtr(const QByteArray &key, const QByteArray &iv, const QByteArray &data)
{
    if (key.size() != cipherKeyLength || iv.size() != cipherIvLength)
        return std::nullopt;
    const CryptoLibrary *crypto = cryptoLibrary();
    if (!crypto)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(crypto->cipherContextFree)> ctx(crypto->cipherContextNew(),
                                                                            crypto->cipherContextFree);
    if (!ctx)
        return std::nullopt;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    // OpenSSL's CTR mode increments the whole 16-byte block big-endian.
    if (crypto->encryptInit(ctx.get(), crypto->aes256Ctr(), nullptr, k, v) != 1)
        return std::nullopt;
    QByteArray out(data.size() + cipherBlockLength, Qt::Uninitialized);
    int written = 0;
    int total = 0;
    // Empty data skips the update and yields an empty array, which callers can tell from the
    // nullopt of a failure.
    if (!data.isEmpty()) {
        if (crypto->encryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                              reinterpret_cast<const unsigned char *>(data.constData()),
                              int(data.size()))
            != 1)
            return std::nullopt;
        total = written;
    }
    if (crypto->encryptFinal(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + total, &written)
        != 1)
        return std::nullopt;
    total += written;
    out.resize(total);
    return out;
}

QByteArray pkcs7Pad(const QByteArray &data)
{
    // 5 bytes gain 11 bytes of value 11, and 16 bytes gain a full block of value 16, so the last
    // byte always tells the padding length.
    const int pad = cipherBlockLength - int(data.size() % cipherBlockLength);
    return data + QByteArray(pad, char(pad));
}

std::optional<QByteArray> pkcs7Unpad(const QByteArray &data)
{
    if (data.isEmpty() || data.size() % cipherBlockLength != 0)
        return std::nullopt;
    // The unsigned cast keeps bytes from 0x80 up from turning negative; they are refused as larger
    // than a block.
    const int pad = static_cast<unsigned char>(data.back());
    if (pad < 1 || pad > cipherBlockLength)
        return std::nullopt;
    for (qsizetype i = data.size() - pad; i < data.size(); ++i) {
        if (static_cast<unsigned char>(data.at(i)) != pad)
            return std::nullopt;
    }
    return data.left(data.size() - pad);
}

QString encryptWithKey(const QString &text, const QByteArray &key, const QByteArray &iv,
                       CipherPadding padding)
{
    QByteArray plain = text.toUtf8();
    if (padding == CipherPadding::Pkcs7)
        plain = pkcs7Pad(plain);
    const std::optional<QByteArray> cipher = aesCtr(key, iv, plain);
    if (!cipher)
        return {};
    // 16 IV bytes always give 24 characters, so the parts need no separator: "hello" pads to 16
    // bytes and is stored as 24 + 24 characters.
    return QString::fromLatin1(iv.toBase64() + cipher->toBase64());
}

QString decryptWithKey(const QString &stored, const QByteArray &key, CipherPadding padding)
{
    if (stored.size() < cipherIvTextLength)
        return {};
    // The parts are decoded separately because the IV text ends in "==", which the strict decoder
    // refuses in mid-text.
    const std::optional<QByteArray> iv = decodeBase64Strict(QStringView(stored).left(cipherIvTextLength));
    const std::optional<QByteArray> cipher =
        decodeBase64Strict(QStringView(stored).mid(cipherIvTextLength));
    // 24 characters can decode to 16, 17 or 18 bytes depending on their padding, hence the length
    // check.
    if (!iv || !cipher || iv->size() != cipherIvLength)
        return {};
    if (padding == CipherPadding::Pkcs7 && (cipher->isEmpty() || cipher->size() % cipherBlockLength != 0))
        return {};
    std::optional<QByteArray> plain = aesCtr(key, *iv, *cipher);
    if (!plain)
        return {};
    if (padding == CipherPadding::Pkcs7) {
        plain = pkcs7Unpad(*plain);
        if (!plain)
            return {};
    }
    // Malformed UTF-8 becomes the replacement character.
    return QString::fromUtf8(*plain);
}

QString encryptForStorage(const QString &text)
{
    const std::optional<QByteArray> key = builtInKeyBytes();
    if (!key)
        return {};
    const CryptoLibrary *crypto = cryptoLibrary();
    if (!crypto)
        return {};
    // Each call needs a new IV, because repeating one under the same key repeats the key stream.
    // When the random call fails nothing is encrypted, as the buffer starts uninitialised.
    QByteArray iv(cipherIvLength, Qt::Uninitialized);
    if (crypto->randomBytes(reinterpret_cast<unsigned char *>(iv.data()), cipherIvLength) != 1)
        return {};
    return encryptWithKey(text, *key, iv, CipherPadding::Pkcs7);
}

QString decryptWithAppKey(const QString &text, CipherPadding padding)
{
    const std::optional<QByteArray> key = builtInKeyBytes();
    if (!key)
        return {};
    return decryptWithKey(text, *key, padding);
}

} // namespace vx
