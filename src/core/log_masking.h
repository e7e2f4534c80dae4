#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace vx {

// Copies of log material with secret values (passwords, tokens, keys, codes,
// signatures, sessions) replaced by "***". The logger masks every record; the
// API layer also masks the texts it reports elsewhere.
inline constexpr const char *secretMask = "***";

// Whether a key names a secret; the key is compared percent-decoded, in lower case and without
// "+" and spaces, so "pass+word" is one too.
bool isSecretKey(const QString &key);
// key=value pairs at the start or after "?", "&", ";" or "#" (URL fragments too).
QString maskSecretsInQuery(const QString &urlOrQuery);
// Any text: pairs as by maskSecretsInQuery, JSON members ("token":"S"), header lines
// ("token: S", "Authorization: Bearer S"), bearer credentials and e-mail addresses.
QString maskSecretsInText(const QString &text);
// Secret keys at any depth, lists and lists of maps included; texts as by maskSecretsInText.
QVariantMap maskSecretsInMap(const QVariantMap &map);
// Any message: maps and lists as maskSecretsInMap; texts, byte arrays and URLs as
// maskSecretsInText (the latter two become texts); the rest unchanged.
QVariant maskSecrets(const QVariant &message);

} // namespace vx
