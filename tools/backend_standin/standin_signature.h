#pragma once

#include <QJsonObject>
#include <QString>

namespace vx::standin {

// The two values shared with the client's request signing: a 40-hex salt
// appended to the JSON text, and eleven replacement characters (for "&", then
// "0" to "9") applied to a query before hashing.
struct SigningValues
{
    QString salt;
    QString queryTable;
    bool isComplete() const { return salt.size() == 40 && queryTable.size() == 11; }
};

// The build settings under which the client keeps the shared values; the seed's
// "signing" section stands in while a build carries none.
inline constexpr const char *saltSetting = "api_sign_salt";
inline constexpr const char *queryTableSetting = "api_query_sign_table";

SigningValues loadSigningValues(const QJsonObject &seedSigning);

// The map form: MD5 of the compact JSON of the key-sorted body (without "sign",
// with "timestamp") followed by the salt.
QString mapSignature(const SigningValues &values, QJsonObject body);
// The query form: MD5 of the percent-encoded path and query, up to and including
// "timestamp=<ms>", after the substitutions.
QString querySignature(const SigningValues &values, const QString &signedText);

// Whether a POST body or socket data map carries a valid "sign" over a "timestamp".
bool verifyMapSignature(const SigningValues &values, const QJsonObject &body);
// Whether a GET target (path and query as sent) ends in a valid timestamp and sign.
bool verifyQuerySignature(const SigningValues &values, const QString &target);

} // namespace vx::standin
