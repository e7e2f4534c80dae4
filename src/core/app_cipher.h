#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace vx {

// The app cipher: AES-256 in counter mode (the IV is the first counter block,
// incremented as one 128-bit big-endian integer). Stored values are
// base64(16-byte IV) + base64(ciphertext) of PKCS7-padded UTF-8 text; needle
// pages use the same form without padding.
enum class CipherPadding { Pkcs7, None };

inline constexpr int cipherKeyLength = 32;
inline constexpr int cipherIvLength = 16;
inline constexpr int cipherBlockLength = 16;
// base64 of a 16-byte IV, "=" padding included.
inline constexpr int cipherIvTextLength = 24;
// Build setting holding the key as 44 characters of base64.
inline constexpr const char *cipherKeySetting = "cipherKey";

// The key text from the build settings.
QString builtInCipherKey();

// Base64 (standard alphabet, "=" padded to a multiple of 4) or nothing.
std::optional<QByteArray> decodeBase64Strict(QStringView text);

// Raw AES-256-CTR over data; nothing when the key or IV has the wrong length.
std::optional<QByteArray> aesCtr(const QByteArray &key, const QByteArray &iv, const QByteArray &data);

QByteArray pkcs7Pad(const QByteArray &data);
// Nothing unless the length is a non-zero multiple of 16 and the padding is well formed.
std::optional<QByteArray> pkcs7Unpad(const QByteArray &data);

// The stored form of text under key and iv; "" on any failure.
QString encryptWithKey(const QString &text, const QByteArray &key, const QByteArray &iv,
                       CipherPadding padding = CipherPadding::Pkcs7);
// The text of a stored form; "" on any failure.
QString decryptWithKey(const QString &stored, const QByteArray &key,
                       CipherPadding padding = CipherPadding::Pkcs7);

// With the built-in key and a fresh random IV; "" on any failure.
QString encryptForStorage(const QString &text);
QString decryptWithAppKey(const QString &text, CipherPadding padding = CipherPadding::Pkcs7);

} // namespace vx
