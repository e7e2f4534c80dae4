/*
 * Translates between phone dial codes and two-letter country codes by walking one constant table
 * from top to bottom. Both lookups stop at the first match, so the order of the rows decides which
 * country a shared dial code gives. The country list is read from the same table in the same
 * order. Nothing is cached or changed between calls.
 */
#include "ui/dial_codes.h"

namespace vx {

namespace {

// Plain pointers to string literals let the table be a compile-time constant; the functions below
// make QString copies for their callers.
struct DialCode
{
    // Held with its plus sign, because isoCodeForDialCode compares the whole text after adding one
    // where it is missing.
    const char *dialCode;
    // Held in upper case, because dialCodeForIsoCode raises its input to upper case before
    // comparing.
    const char *alpha2Code;
};

// Country list of the phone field, in its order (the first entry of a shared code wins).
constexpr DialCode kCountries[] = {
    {"+93", "AF"},  {"+355", "AL"}, {"+213", "DZ"}, {"+376", "AD"}, {"+244", "AO"},
    {"+54", "AR"},  {"+374", "AM"}, {"+297", "AW"}, {"+61", "AU"},  {"+43", "AT"},
    {"+994", "AZ"}, {"+973", "BH"}, {"+880", "BD"}, {"+375", "BY"}, {"+32", "BE"},
    {"+501", "BZ"}, {"+229", "BJ"}, {"+975", "BT"}, {"+591", "BO"}, {"+387", "BA"},
    {"+267", "BW"}, {"+55", "BR"},  {"+673", "BN"}, {"+359", "BG"}, {"+226", "BF"},
    {"+257", "BI"}, {"+855", "KH"}, {"+237", "CM"}, {"+1", "US"},   {"+1", "CA"},
    {"+238", "CV"}, {"+236", "CF"}, {"+235", "TD"}, {"+56", "CL"},  {"+86", "CN"},
    {"+57", "CO"},  {"+269", "KM"}, {"+242", "CG"}, {"+243", "CD"}, {"+506", "CR"},
    {"+225", "CI"}, {"+385", "HR"}, {"+53", "CU"},  {"+357", "CY"}, {"+420", "CZ"},
    {"+45", "DK"},  {"+253", "DJ"}, {"+593", "EC"}, {"+20", "EG"},  {"+503", "SV"},
    {"+240", "GQ"}, {"+291", "ER"}, {"+372", "EE"}, {"+251", "ET"}, {"+679", "FJ"},
    {"+358", "FI"}, {"+33", "FR"},  {"+241", "GA"}, {"+220", "GM"}, {"+995", "GE"},
    {"+49", "DE"},  {"+233", "GH"}, {"+30", "GR"},  {"+502", "GT"}, {"+224", "GN"},
    {"+245", "GW"}, {"+592", "GY"}, {"+509", "HT"}, {"+504", "HN"}, {"+852", "HK"},
    {"+36", "HU"},  {"+354", "IS"}, {"+91", "IN"},  {"+62", "ID"},  {"+98", "IR"},
    {"+964", "IQ"}, {"+353", "IE"}, {"+972", "IL"}, {"+39", "IT"},  {"+81", "JP"},
    {"+962", "JO"}, {"+7", "RU"},   {"+7", "KZ"},   {"+254", "KE"}, {"+686", "KI"},
    {"+850", "KP"}, {"+82", "KR"},  {"+965", "KW"}, {"+996", "KG"}, {"+856", "LA"},
    {"+371", "LV"}, {"+961", "LB"}, {"+266", "LS"}, {"+231", "LR"}, {"+218", "LY"},
    {"+423", "LI"}, {"+370", "LT"}, {"+352", "LU"}, {"+853", "MO"}, {"+389", "MK"},
    {"+261", "MG"}, {"+265", "MW"}, {"+60", "MY"},  {"+960", "MV"}, {"+223", "ML"},
    {"+356", "MT"}, {"+222", "MR"}, {"+230", "MU"}, {"+52", "MX"},  {"+373", "MD"},
    {"+377", "MC"}, {"+976", "MN"}, {"+382", "ME"}, {"+212", "MA"}, {"+258", "MZ"},
    {"+95", "MM"},  {"+264", "NA"}, {"+977", "NP"}, {"+31", "NL"},  {"+64", "NZ"},
    {"+505", "NI"}, {"+227", "NE"}, {"+234", "NG"}, {"+47", "NO"},  {"+968", "OM"},
    {"+92", "PK"},  {"+970", "PS"}, {"+507", "PA"}, {"+675", "PG"}, {"+595", "PY"},
    {"+51", "PE"},  {"+63", "PH"},  {"+48", "PL"},  {"+351", "PT"}, {"+974", "QA"},
    {"+40", "RO"},  {"+250", "RW"}, {"+966", "SA"}, {"+221", "SN"}, {"+381", "RS"},
    {"+248", "SC"}, {"+232", "SL"}, {"+65", "SG"},  {"+421", "SK"}, {"+386", "SI"},
    {"+252", "SO"}, {"+27", "ZA"},  {"+211", "SS"}, {"+34", "ES"},  {"+94", "LK"},
    {"+249", "SD"}, {"+597", "SR"}, {"+268", "SZ"}, {"+46", "SE"},  {"+41", "CH"},
    {"+963", "SY"}, {"+886", "TW"}, {"+992", "TJ"}, {"+255", "TZ"}, {"+66", "TH"},
    {"+670", "TL"}, {"+228", "TG"}, {"+676", "TO"}, {"+216", "TN"}, {"+90", "TR"},
    {"+993", "TM"}, {"+256", "UG"}, {"+380", "UA"}, {"+971", "AE"}, {"+44", "GB"},
    {"+598", "UY"}, {"+998", "UZ"}, {"+678", "VU"}, {"+58", "VE"},  {"+84", "VN"},
    {"+967", "YE"}, {"+260", "ZM"}, {"+263", "ZW"},
};

} // namespace

// Matches the whole code, not a prefix of a phone number: "1" becomes "+1" and gives "US", whose
// row stands before "CA", while "+1204" gives none.
std::optional<QString> isoCodeForDialCode(const QString &dialCode)
{
    if (dialCode.isEmpty())
        return std::nullopt;
    // Only the plus sign is supplied. Spaces or an international prefix stay in the text, so
    // "0044" becomes "+0044" and matches no row.
    const QString code = dialCode.startsWith(QLatin1Char('+')) ? dialCode : QStringLiteral("+") + dialCode;
    for (const DialCode &entry : kCountries)
        if (code == QLatin1String(entry.dialCode))
            return QString::fromLatin1(entry.alpha2Code);
    return std::nullopt;
}

// Accepts either letter case. The two lookups are not exact inverses: "ca" gives "+1", which
// isoCodeForDialCode turns into "US", and "KZ" comes back as "RU" in the same way.
std::optional<QString> dialCodeForIsoCode(const QString &isoCode)
{
    const QString code = isoCode.toUpper();
    for (const DialCode &entry : kCountries)
        if (code == QLatin1String(entry.alpha2Code))
            return QString::fromLatin1(entry.dialCode);
    return std::nullopt;
}

// Countries that share a dial code are all listed, so "US" and "CA" both appear although a lookup
// of "+1" reaches only the first.
QStringList phoneCountryCodes()
{
    QStringList codes;
    for (const DialCode &entry : kCountries)
        codes << QString::fromLatin1(entry.alpha2Code);
    return codes;
}

} // namespace vx
