/*
 * Keeps the members of a JSON object in insertion order by holding them in a list, and leaves
 * single values to Qt's JSON types. On reading, jsonObjectMembers has QJsonDocument check the
 * whole text, then walks its bytes to cut out each key and raw value, which fromJson parses and
 * inserts. On writing, toJsonText gives real JSON and toTextForm an unquoted form. The order is
 * kept for the top level alone: nested objects are QJsonObjects and come out sorted by key.
 */
#include "api/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vx {

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

qsizetype skipSpace(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && isJsonSpace(text[at]))
        ++at;
    return at;
}

// The index just past the string that opens at `at`.
qsizetype stringEnd(QByteArrayView text, qsizetype at)
{
    // A backslash skips the byte after it, so an escaped quote does not end the string: for "a\"b"
    // opening at 0 the result is 6. Going by bytes works in UTF-8, because the bytes of a
    // multi-byte character never equal a quote or a backslash.
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return text.size();
}

// The index just past the value that starts at `at`, in text known to be well-formed.
qsizetype valueEnd(QByteArrayView text, qsizetype at)
{
    // Counts the open braces and brackets, so a comma inside a nested value does not end it. For
    // [1,{"a":2}],"b" from 0 the depth goes 1, 2, 1, 0 and the result is 11.
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        // Strings are jumped over whole; a brace or comma inside one must not count.
        if (c == '"') {
            at = stringEnd(text, at);
            if (depth == 0)
                return at;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // A closing sign at depth 0 belongs to the enclosing object, as after the 1 in
            // {"a":1}, and is not part of the value.
            if (depth == 0)
                return at;
            if (--depth == 0)
                return at + 1;
        } else if (depth == 0 && (c == ',' || isJsonSpace(c))) {
            return at;
        }
        ++at;
    }
    return at;
}

QJsonValue parseValue(QByteArrayView text)
{
    // QJsonDocument reads only arrays and objects at the top.
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped += '[';
    wrapped += text;
    wrapped += ']';
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

} // namespace

OrderedJson::OrderedJson(std::initializer_list<QPair<QString, QJsonValue>> entries)
{
    for (const auto &entry : entries)
        insert(entry.first, entry.second);
}

std::optional<OrderedJson> OrderedJson::fromJson(QByteArrayView text)
{
    const auto members = jsonObjectMembers(text);
    if (!members)
        return std::nullopt;
    OrderedJson json;
    // insert folds repeated keys: {"a":1,"b":2,"a":3} gives a = 3, then b = 2. jsonObjectMembers
    // itself reports both "a" members.
    for (const auto &[key, valueText] : *members)
        json.insert(key, parseValue(valueText));
    return json;
}

std::optional<QList<QPair<QString, QByteArray>>> jsonObjectMembers(QByteArrayView text)
{
    // Checked whole first, so the walk below only meets well-formed text.
    QJsonParseError error{};
    if (!QJsonDocument::fromJson(text.toByteArray(), &error).isObject() || error.error != QJsonParseError::NoError)
        return std::nullopt;

    QList<QPair<QString, QByteArray>> members;
    qsizetype at = skipSpace(text, 0) + 1; // past "{"
    at = skipSpace(text, at);
    // An empty object meets "}" here at once and gives an empty list, not nullopt.
    while (at < text.size() && text[at] == '"') {
        const qsizetype keyEnd = stringEnd(text, at);
        // The key is parsed as a JSON string, quotes included, so its escapes are decoded before
        // keys are compared.
        const QString key = parseValue(text.sliced(at, keyEnd - at)).toString();
        at = skipSpace(text, skipSpace(text, keyEnd) + 1); // past ":"
        const qsizetype end = valueEnd(text, at);
        // The raw bytes are kept, so a nested object still has its written key order and a number
        // its written digits. The copy also frees the result from the lifetime of the viewed text.
        members.append({key, text.sliced(at, end - at).toByteArray()});
        at = skipSpace(text, end);
        if (at < text.size() && text[at] == ',')
            at = skipSpace(text, at + 1);
    }
    return members;
}

void OrderedJson::insert(const QString &key, const QJsonValue &value)
{
    for (auto &entry : m_entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({key, value});
}

QJsonValue OrderedJson::value(const QString &key) const
{
    for (const auto &entry : m_entries) {
        if (entry.first == key)
            return entry.second;
    }
    return QJsonValue(QJsonValue::Undefined);
}

// A key stored as null is present, since its value is Null and not Undefined.
bool OrderedJson::contains(const QString &key) const
{
    return !value(key).isUndefined();
}

QStringList OrderedJson::keys() const
{
    QStringList result;
    for (const auto &entry : m_entries)
        result.append(entry.first);
    return result;
}

QString jsonValueText(const QJsonValue &value)
{
    // QJsonDocument only writes arrays and objects: wrap the value and strip the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // For the text "a" the wrapped form is ["a"], 5 bytes, and the 3 bytes from index 1 are the
    // value.
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QString OrderedJson::toJsonText() const
{
    QString text = QStringLiteral("{");
    bool first = true;
    for (const auto &entry : m_entries) {
        if (!first)
            text += QLatin1Char(',');
        first = false;
        // The key goes through jsonValueText too, which adds its quotes and escapes.
        text += jsonValueText(entry.first) + QLatin1Char(':') + jsonValueText(entry.second);
    }
    return text + QLatin1Char('}');
}

// The insertion order ends here, because QJsonObject sorts its keys.
QJsonObject OrderedJson::toJsonObject() const
{
    QJsonObject object;
    for (const auto &entry : m_entries)
        object.insert(entry.first, entry.second);
    return object;
}

namespace {
// Calls itself for list items and mapTextForm for maps, so any nesting is covered. Strings lose
// their quotes at every depth, which means the result cannot be parsed back as JSON:
// {"a":"x","b":[1,null]} becomes {a: x, b: [1, null]}.
QString valueTextForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Object:
        return mapTextForm(value.toObject());
    case QJsonValue::Array: {
        QStringList parts;
        for (const auto &item : value.toArray())
            parts.append(valueTextForm(item));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    default:
        return jsonValueText(value);
    }
}
} // namespace

QString mapTextForm(const QJsonObject &map)
{
    QStringList parts;
    for (auto it = map.begin(); it != map.end(); ++it)
        parts.append(it.key() + QStringLiteral(": ") + valueTextForm(it.value()));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Same layout as mapTextForm, but the outer keys follow insertion order: b inserted before a is
// printed first.
QString OrderedJson::toTextForm() const
{
    QStringList parts;
    for (const auto &entry : m_entries)
        parts.append(entry.first + QStringLiteral(": ") + valueTextForm(entry.second));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace vx
