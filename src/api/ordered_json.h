#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace vx {

// A JSON object that keeps its keys in insertion order. QJsonObject sorts its
// keys, which breaks the fixed key orders of the stored records.
class OrderedJson
{
public:
    void insert(const QString &key, const QJsonValue &value);
    QJsonValue value(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;
    const QList<QPair<QString, QJsonValue>> &entries() const { return m_entries; }

    // Compact JSON text with the keys in insertion order; nested maps as QJsonObject writes them.
    QString toJsonText() const;
    QJsonObject toJsonObject() const;
    // The entries as key, ": " and value, separated by ", ", in braces.
    QString toTextForm() const;

private:
    QList<QPair<QString, QJsonValue>> m_entries;
};

// Compact JSON text of a single value.
QString jsonValueText(const QJsonValue &value);
// The text form of a map in its key order ({key: value, ...}); nested maps alike.
QString mapTextForm(const QJsonObject &map);

} // namespace vx
