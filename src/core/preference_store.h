#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// Typed preferences. Reads answer at once; writes and removals complete asynchronously.
// Reading a key as another type than it was stored with answers nullopt.
class PreferenceStore : public QObject
{
    Q_OBJECT

public:
    explicit PreferenceStore(QObject *parent = nullptr);
    ~PreferenceStore() override;

    bool hasPref(const QString &key) const;
    std::optional<QString> getPrefString(const QString &key) const;
    std::optional<qint64> getPrefInt(const QString &key) const;
    std::optional<bool> getPrefBool(const QString &key) const;
    std::optional<QStringList> getPrefStringList(const QString &key) const;
    QSet<QString> getPrefKeys() const;

    QCoro::Task<> setPrefString(const QString &key, const QString &value);
    QCoro::Task<> setPrefInt(const QString &key, qint64 value);
    QCoro::Task<> setPrefBool(const QString &key, bool value);
    QCoro::Task<> removePref(const QString &key);

Q_SIGNALS:
    void changed(const QString &key);

private:
    QVariantMap m_values; // placeholder storage until the platform store lands
};

// The registered store; throws std::logic_error when none is registered.
PreferenceStore &preferences();

} // namespace vx
