/*
 * Pulls host names out of the encrypted blocks that a fetched page carries between two markers.
 * fetchNeedleHosts gets the answer and flattens its data to text, and extractNeedleHosts cuts out
 * the blocks, strips markup and escapes from each, decrypts what is left and splits it into hosts.
 * The text helpers keep no state besides constant tables and patterns, so only the fetch depends
 * on the client and its host state. tryFetchNeedleHosts wraps the fetch for callers that treat a
 * failed page as one without hosts.
 */
#include "api/needle_page.h"

#include "api/api_client.h"
#include "api/api_exception.h"
#include "api/host_state.h"
#include "core/app_cipher.h"
#include "core/logging.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace vx {

namespace {

using std::chrono::milliseconds;

// The named references a page could use around base64 text; others stay as written.
const QHash<QString, QString> &namedReferences()
{
    // Names match by exact case, so "Tab" is found but "tab" is not.
    static const QHash<QString, QString> table{
        {QStringLiteral("amp"), QStringLiteral("&")},     {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},      {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},    {QStringLiteral("nbsp"), QString(QChar(0xA0))},
        {QStringLiteral("plus"), QStringLiteral("+")},    {QStringLiteral("sol"), QStringLiteral("/")},
        {QStringLiteral("equals"), QStringLiteral("=")},  {QStringLiteral("bsol"), QStringLiteral("\\")},
        {QStringLiteral("Tab"), QStringLiteral("\t")},    {QStringLiteral("NewLine"), QStringLiteral("\n")},
        {QStringLiteral("colon"), QStringLiteral(":")},   {QStringLiteral("semi"), QStringLiteral(";")},
        {QStringLiteral("num"), QStringLiteral("#")},     {QStringLiteral("percnt"), QStringLiteral("%")},
        {QStringLiteral("period"), QStringLiteral(".")},  {QStringLiteral("comma"), QStringLiteral(",")},
        {QStringLiteral("lowbar"), QStringLiteral("_")},  {QStringLiteral("hyphen"), QStringLiteral("-")},
    };
    return table;
}

// Zero, surrogates and values past the Unicode range become U+FFFD. A code above 0xFFFF gives two
// QChars, so the result may be longer than one.
QString characterOf(uint code)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return QString(QChar(0xFFFD));
    const char32_t c = code;
    return QString::fromUcs4(&c, 1);
}

// Makes a single pass and does not read its own output again: "&amp;#43;" becomes "&#43;", not
// "+".
QString decodeCharacterReferences(const QString &text)
{
    // The digit limits keep both numeric forms well inside a uint, so the conversions below cannot
    // overflow. The final ";" is optional here, which lets "&#43" decode as "+".
    static const QRegularExpression reference(
        QStringLiteral("&(?:#([0-9]{1,7})|#[xX]([0-9a-fA-F]{1,6})|([A-Za-z][A-Za-z0-9]{1,31}));?"));
    QString out;
    out.reserve(text.size());
    // End of the text already copied. A skipped reference leaves it unchanged, so the next copy
    // carries that reference along verbatim.
    qsizetype last = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString replacement;
        if (m.hasCaptured(1)) {
            replacement = characterOf(m.captured(1).toUInt());
        } else if (m.hasCaptured(2)) {
            replacement = characterOf(m.captured(2).toUInt(nullptr, 16));
        } else {
            const auto found = namedReferences().constFind(m.captured(3));
            // An unknown name, or a known one without its ";", stays as written.
            if (found == namedReferences().cend() || !m.captured(0).endsWith(QLatin1Char(';')))
                continue;
            replacement = *found;
        }
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += replacement;
        last = m.capturedEnd(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

// A map is written back as JSON so that a block inside any of its string values can still be found
// by a plain text search.
QString answerDataText(const QVariant &data)
{
    if (data.typeId() == QMetaType::QVariantMap)
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(data.toMap())).toJson(QJsonDocument::Compact));
    return data.toString();
}

} // namespace

QString htmlToText(const QString &html)
{
    static const QRegularExpression comment(QStringLiteral("<!--.*?(?:-->|$)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression rawText(
        QStringLiteral("<(script|style)\\b[^>]*>(.*?)</\\1\\s*>"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    // A tag: "<" then a letter, "/" or "!"; a lone "<" is text.
    static const QRegularExpression tag(QStringLiteral("<[A-Za-z/!?][^>]*>?"));
    QString text = html;
    // Comments go before tags because the tag pattern stops at the first ">": "<!-- a > b -->"
    // would otherwise leave " b -->" behind. An unclosed comment takes the rest of the text with
    // it.
    text.remove(comment);
    // Script and style content is text of the document, kept without its tags.
    text.replace(rawText, QStringLiteral("\\2"));
    text.remove(tag);
    // References are decoded last, so "&lt;b&gt;" ends as the text "<b>" instead of being removed
    // as a tag.
    return decodeCharacterReferences(text);
}

QString replaceUnicodeEscapes(const QString &text)
{
    static const QRegularExpression escape(QStringLiteral("\\\\u([0-9a-fA-F]{4})"));
    QString out;
    qsizetype last = 0;
    auto it = escape.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += decodeUnicodeEscapes(m);
        last = m.capturedEnd(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

QStringList extractNeedleHosts(const QString &pageText)
{
    // The markers are read as regular expression text and must appear literally in the raw page,
    // since markup is stripped only inside a block. The lazy match ends each block at the nearest
    // end marker, keeping neighbouring blocks apart.
    static const QRegularExpression block(QStringLiteral("%1(?<needle>.*?)%2")
                                              .arg(QLatin1String(kNeedleStartMarker), QLatin1String(kNeedleEndMarker)),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression notBase64(QStringLiteral("[^A-Za-z0-9+/=]"));
    QStringList hosts;
    auto it = block.globalMatch(pageText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!m.hasCaptured(QStringLiteral("needle")))
            continue;
        QString payload = replaceUnicodeEscapes(htmlToText(m.captured(QStringLiteral("needle"))));
        // Filtering must follow the decoding: "QUJ&#43;" has to become "QUJ+", while filtering
        // first would leave "QUJ43". It also drops line breaks and spaces within the payload.
        payload.remove(notBase64);
        const QString plain = decryptWithAppKey(payload, CipherPadding::None);
        // Hosts keep the order of first appearance across all blocks; "a|b||a" adds a and b once
        // each.
        for (const QString &piece : plain.split(QLatin1Char('|'))) {
            // A block that does not decrypt gives "": no host to ping.
            if (!piece.isEmpty() && !hosts.contains(piece))
                hosts.append(piece);
        }
    }
    return hosts;
}

QCoro::Task<QStringList> fetchNeedleHosts(ApiClient &client, QString pageUrl, std::optional<milliseconds> timeout)
{
    const HostState &hosts = client.hosts();
    // Once a host is chosen, the caller's timeout is ignored in favour of the default probe limit.
    const milliseconds limit = hosts.hostChosen() ? hosts.timeouts().probeDefault
                                                  : timeout.value_or(hosts.timeouts().probeDefault);
    GetQueryOptions options;
    options.timeout = limit;
    const QVariantMap answer = co_await client.getQuery(pageUrl, false, false, true, options);
    // The presence of the key decides, not its value: null data yields an empty list, while an
    // answer lacking the key throws.
    if (answer.contains(QStringLiteral("data")))
        co_return extractNeedleHosts(answerDataText(answer.value(QStringLiteral("data"))));
    throw ApiException(client.texts(), answer.value(QStringLiteral("error")).toMap());
}

QCoro::Task<QStringList> tryFetchNeedleHosts(ApiClient &client, QString pageUrl, std::optional<milliseconds> timeout)
{
    try {
        // The await has to happen inside the try block, or a failure of the fetch would surface in
        // the caller instead of the handler below.
        co_return co_await fetchNeedleHosts(client, pageUrl, timeout);
    } catch (const std::exception &e) {
        logDebug(QStringLiteral("Needle page failed: ") + QString::fromUtf8(e.what()));
        co_return QStringList();
    }
}

} // namespace vx
