#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <initializer_list>
#include <optional>

namespace vx {

// A JSON object that keeps its keys in insertion order. QJsonObject sorts its
// keys, which breaks the fixed key orders of the stored records.
class OrderedJson
{
public:
    OrderedJson() = default;
    OrderedJson(std::initializer_list<QPair<QString, QJsonValue>> entries);
    // A JSON object text with its key order; nested maps are decoded as QJsonObject.
    // None when the text is not one JSON object.
    static std::optional<OrderedJson> fromJson(QByteArrayView text);

    // A key already present keeps its place and takes the new value.
    void insert(const QString &key, const QJsonValue &value);
    QJsonValue value(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    const QList<QPair<QString, QJsonValue>> &entries() const { return m_entries; }

    // Compact JSON text with the keys in insertion order; nested maps as QJsonObject writes them.
    QString toJsonText() const;
    QJsonObject toJsonObject() const;
    // The entries as key, ": " and value, separated by ", ", in braces.
    QString toTextForm() const;

private:
    QList<QPair<QString, QJsonValue>> m_entries;
};

// The members of a JSON object text in the order written: each key with its value's own JSON
// text. None when the text is not one JSON object.
std::optional<QList<QPair<QString, QByteArray>>> jsonObjectMembers(QByteArrayView text);

// Compact JSON text of a single value.
QString jsonValueText(const QJsonValue &value);
// The text form of a map in its key order ({key: value, ...}); nested maps alike.
QString mapTextForm(const QJsonObject &map);

} // namespace vx
