#include "api/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vx {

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
        text += jsonValueText(entry.first) + QLatin1Char(':') + jsonValueText(entry.second);
    }
    return text + QLatin1Char('}');
}

QJsonObject OrderedJson::toJsonObject() const
{
    QJsonObject object;
    for (const auto &entry : m_entries)
        object.insert(entry.first, entry.second);
    return object;
}

namespace {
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

QString OrderedJson::toTextForm() const
{
    QStringList parts;
    for (const auto &entry : m_entries)
        parts.append(entry.first + QStringLiteral(": ") + valueTextForm(entry.second));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace vx
