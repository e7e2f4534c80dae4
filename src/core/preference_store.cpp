/*
 * Keeps typed preferences in memory as QVariants and tells listeners which key was written or
 * removed. A getter compares the stored type exactly and converts nothing, so each setter's type
 * must match its getter's. The setters are coroutines without a suspension point, and QCoro tasks
 * start eagerly: the map is changed and the signal sent before the call returns.
 */
#include "core/preference_store.h"

#include "core/service_locator.h"

namespace vx {

PreferenceStore::PreferenceStore(QObject *parent)
    : QObject(parent)
{
}

PreferenceStore::~PreferenceStore() = default;

bool PreferenceStore::hasPref(const QString &key) const
{
    return m_values.contains(key);
}

std::optional<QString> PreferenceStore::getPrefString(const QString &key) const
{
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> PreferenceStore::getPrefInt(const QString &key) const
{
    const QVariant v = m_values.value(key);
    // A missing key gives an invalid variant, whose type fails this test as well. qint64 is stored
    // as LongLong, so a value inserted as int would read as nullopt.
    if (v.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return v.toLongLong();
}

std::optional<bool> PreferenceStore::getPrefBool(const QString &key) const
{
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<QStringList> PreferenceStore::getPrefStringList(const QString &key) const
{
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return v.toStringList();
}

QSet<QString> PreferenceStore::getPrefKeys() const
{
    const QStringList keys = m_values.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

QCoro::Task<> PreferenceStore::setPrefString(const QString &key, const QString &value)
{
    // Stored before the signal, so a slot reading the key gets the new value.
    m_values.insert(key, value);
    Q_EMIT changed(key);
    co_return;
}

QCoro::Task<> PreferenceStore::setPrefInt(const QString &key, qint64 value)
{
    m_values.insert(key, value);
    Q_EMIT changed(key);
    co_return;
}

QCoro::Task<> PreferenceStore::setPrefBool(const QString &key, bool value)
{
    m_values.insert(key, value);
    Q_EMIT changed(key);
    co_return;
}

QCoro::Task<> PreferenceStore::removePref(const QString &key)
{
    m_values.remove(key);
    Q_EMIT changed(key);
    co_return;
}

PreferenceStore &preferences()
{
    return *ServiceLocator::instance().get<PreferenceStore>();
}

} // namespace vx
