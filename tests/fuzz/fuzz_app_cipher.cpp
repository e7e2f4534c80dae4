// The app cipher's stored form (base64 IV + base64 ciphertext), with and without padding.
#include "harness.h"

#include "core/app_cipher.h"

using namespace vx;

// Reads the input text twice over in each padding mode: first as a stored form to be decrypted,
// where the outcome is ignored, then as plain text that has to come back unchanged after
// encryption. The strict base64 reader is checked separately, on the same text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray key(cipherKeyLength, '\x5a');
    static const QByteArray iv(cipherIvLength, '\x01');
    const QString text = fuzz::textOf(data, size);

    for (const CipherPadding padding : {CipherPadding::Pkcs7, CipherPadding::None}) {
        (void)decryptWithKey(text, key, padding);
        (void)decryptWithAppKey(text, padding);
        // Any text comes back from its own stored form.
        const QString stored = encryptWithKey(text, key, iv, padding);
        if (decryptWithKey(stored, key, padding) != text)
            fuzz::fail(QStringLiteral("a text does not survive the cipher"));
    }
    if (const auto bytes = decodeBase64Strict(text)) {
        // Four characters carry three bytes, less one for each trailing "=": "QUI=" gives 4 / 4 *
        // 3 - 1 = 2 bytes.
        const qsizetype padding = text.endsWith(QStringLiteral("==")) ? 2 : text.endsWith(QLatin1Char('=')) ? 1 : 0;
        if (bytes->size() != text.size() / 4 * 3 - padding
            || decodeBase64Strict(QString::fromLatin1(bytes->toBase64())) != bytes)
            fuzz::fail(QStringLiteral("strict base64 misread ") + text);
    }
    (void)pkcs7Unpad(fuzz::bytesOf(data, size));
    return 0;
}
