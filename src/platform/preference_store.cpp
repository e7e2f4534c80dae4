/*
 * Keeps typed preferences in one of two places, fixed at construction: a QSettings INI file whose
 * values carry a type tag, or an in-memory map saved whole as JSON through the secure store. Reads
 * pass through rawValue, which turns either source into a typed QVariant, and the typed getters
 * accept or refuse it by that type. Writes go through setTyped or putFallbackPref and removals
 * through removePref; on the map they emit changed before the save has ended. Construction starts
 * a detached load, so values stored by an earlier run may be missing from the map until waitLoaded
 * completes.
 */
#include "platform/preference_store.h"

#include "core/logging.h"
#include "platform/secure_store.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>

#include <cmath>

namespace vx {

namespace {

const QString textTag = QStringLiteral("s:");
const QString intTag = QStringLiteral("i:");
const QString boolTag = QStringLiteral("b:");
const QString listTag = QStringLiteral("l:");

bool fallbackForcedByEnvironment()
{
    // Unset, blank, "0" and "false" leave the platform store allowed, so " False " does not force
    // the fallback; other text does, even "no".
    const QString env = qEnvironmentVariable(preferenceFallbackVariable).trimmed().toLower();
    return !env.isEmpty() && env != QStringLiteral("0") && env != QStringLiteral("false");
}

// The typed value of an INI entry (see the header for the encoding).
QVariant decodePlatformValue(const QVariant &stored)
{
    // An absent key stays an invalid QVariant, which hasPref and the getters tell apart from a
    // stored empty text ("s:").
    if (!stored.isValid())
        return {};
    // QSettings itself splits an unquoted INI value at its commas, so a handwritten a, b arrives
    // here as a list.
    if (stored.typeId() == QMetaType::QStringList)
        return stored;
    const QString text = stored.toString();
    if (text.startsWith(textTag))
        return text.mid(textTag.size());
    if (text.startsWith(intTag)) {
        bool ok = false;
        const qint64 n = text.mid(intTag.size()).toLongLong(&ok);
        // A bad number such as "i:12x" falls through to the end and reads as that whole text, so
        // getPrefInt answers nullopt for it.
        if (ok)
            return n;
    } else if (text == boolTag + QStringLiteral("true")) {
        return true;
    } else if (text == boolTag + QStringLiteral("false")) {
        return false;
    } else if (text.startsWith(listTag)) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.mid(listTag.size()).toUtf8());
        if (doc.isArray()) {
            QStringList list;
            for (const QJsonValue &v : doc.array()) {
                // One element that is not a text makes the whole entry read as its raw text, tag
                // included, rather than as a shortened list.
                if (!v.isString())
                    return text;
                list << v.toString();
            }
            return list;
        }
    }
    return text;
}

// The tag goes in front even when the text looks tagged itself: "i:5" set as a string is stored as
// "s:i:5", and decoding strips just the first tag, giving the text "i:5" back.
QString encodePlatformValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return boolTag + (value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case QMetaType::LongLong:
    case QMetaType::Int:
        return intTag + QString::number(value.toLongLong());
    case QMetaType::QStringList:
        return listTag
            + QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(value.toStringList()))
                                    .toJson(QJsonDocument::Compact));
    default:
        return textTag + value.toString();
    }
}

// JSON numbers without a fraction are integers; others stay doubles.
QVariant fromJson(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Up to 2^53 a double holds each integer exactly, so the cast loses nothing: 3.0 becomes
        // the integer 3, while 3.5 and larger magnitudes stay doubles.
        if (std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0)
            return qint64(d);
        return d;
    }
    case QJsonValue::Array: {
        // Even a list of texts comes back as a QVariantList, not a QStringList; getPrefStringList
        // converts it at its first read.
        QVariantList list;
        for (const QJsonValue &e : v.toArray())
            list << fromJson(e);
        return list;
    }
    default:
        return v.toVariant();
    }
}

// Text of a list element, as the fallback map's list reads give it.
QString elementText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        // 17 significant digits are enough to get the same double back, at the price of texts like
        // "0.10000000000000001" for 0.1.
        return QString::number(v.toDouble(), 'g', 17);
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QStringLiteral("null");
    default: {
        // Nested values are kept as compact JSON, so an inner list of 1 and 2 becomes the text
        // "[1,2]".
        const QJsonValue json = QJsonValue::fromVariant(v);
        if (json.isObject())
            return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
        if (json.isArray())
            return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
        return v.toString();
    }
    }
}

} // namespace

PreferenceStore::PreferenceStore(QObject *parent)
    : PreferenceStore(nullptr, parent)
{
}

// When the fallback is forced, openPlatformPreferences is not called at all, so no config folder
// is made. When it is called and answers null, the store runs on the map just the same.
PreferenceStore::PreferenceStore(PreferenceFallback fallback, QObject *parent)
    : PreferenceStore(fallback == PreferenceFallback::Forced || fallbackForcedByEnvironment()
                          ? nullptr
                          : openPlatformPreferences(),
                      parent)
{
}

PreferenceStore::PreferenceStore(std::unique_ptr<QSettings> platformStore, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(platformStore))
{
    startInitialLoad();
}

PreferenceStore::~PreferenceStore() = default;

void PreferenceStore::startInitialLoad()
{
    // The flag only spares a freshly opened QSettings a needless sync; the fallback map is loaded
    // whatever it says.
    startDetached(initPreferenceStore(true));
}

QVariant PreferenceStore::rawValue(const QString &key) const
{
    if (m_settings)
        return decodePlatformValue(m_settings->value(key));
    return m_fallback.value(key);
}

bool PreferenceStore::hasPref(const QString &key) const
{
    // Looks at presence alone, so a key may be present here while a getter of another type answers
    // nullopt.
    return m_settings ? m_settings->contains(key) : m_fallback.contains(key);
}

std::optional<QString> PreferenceStore::getPrefString(const QString &key) const
{
    const QVariant v = rawValue(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> PreferenceStore::getPrefInt(const QString &key) const
{
    const QVariant v = rawValue(key);
    if (v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Int)
        return std::nullopt;
    return v.toLongLong();
}

std::optional<bool> PreferenceStore::getPrefBool(const QString &key) const
{
    const QVariant v = rawValue(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<QStringList> PreferenceStore::getPrefStringList(const QString &key) const
{
    const QVariant v = rawValue(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList(); // a copy
    // Only the map can hold a QVariantList, since decodePlatformValue yields a QStringList or a
    // scalar.
    if (m_settings || v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    // A list with other elements (JSON numbers, say) is turned into texts once,
    // in memory only.
    QStringList texts;
    for (const QVariant &e : v.toList())
        texts << elementText(e);
    // Later reads then take the short way above. Nothing is saved or signalled here, but the next
    // save of the map writes these texts in place of the original elements.
    m_fallback.insert(key, texts);
    return texts;
}

QSet<QString> PreferenceStore::getPrefKeys() const
{
    const QStringList keys = m_settings ? m_settings->allKeys() : m_fallback.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

QCoro::Task<> PreferenceStore::setTyped(const QString &key, const QVariant &value)
{
    if (!m_settings) {
        co_await putFallbackPref(key, value);
        co_return;
    }
    m_settings->setValue(key, encodePlatformValue(value));
    // Synced before the signal, so a listener runs after the write to the file has been attempted.
    m_settings->sync();
    Q_EMIT changed(key);
}

QCoro::Task<> PreferenceStore::setPrefString(const QString &key, const QString &value)
{
    // The QVariant made from value lives only until this return. A QCoro task runs at once up to
    // its first suspension, so setTyped and putFallbackPref must be done with value before they
    // first suspend.
    return setTyped(key, value);
}

QCoro::Task<> PreferenceStore::setPrefInt(const QString &key, qint64 value)
{
    return setTyped(key, QVariant::fromValue(value));
}

QCoro::Task<> PreferenceStore::setPrefBool(const QString &key, bool value)
{
    return setTyped(key, value);
}

QCoro::Task<> PreferenceStore::removePref(const QString &key)
{
    if (m_settings) {
        m_settings->remove(key);
        m_settings->sync();
        Q_EMIT changed(key);
        co_return;
    }
    m_fallback.remove(key);
    // Sent whether or not the key existed, and before the save, so listeners already read the map
    // without it.
    Q_EMIT changed(key);
    co_await saveFallbackPrefs();
}

QCoro::Task<> PreferenceStore::putFallbackPref(const QString &key, const QVariant &value)
{
    m_fallback.insert(key, value);
    Q_EMIT changed(key);
    co_await saveFallbackPrefs();
}

QCoro::Task<bool> PreferenceStore::saveFallbackPrefs()
{
    // Taken now: a later save started meanwhile carries a newer map.
    const QString json = QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(m_fallback)).toJson(QJsonDocument::Compact));
    const QString key = QString::fromLatin1(sharedPreferencesKey);
    // writeSecureIn takes the storage, key and value by reference; these locals live in the
    // coroutine frame and so outlast the suspended write.
    const std::shared_ptr<SecureStorage> storage = preferencesSecureStorage();
    const std::optional<QString> value = json;
    co_return co_await writeSecureIn(*storage, key, value);
}

QCoro::Task<> PreferenceStore::initPreferenceStore(bool skipReload)
{
    // The load is detached and may outlive the store, so self is checked after the wait before any
    // member is touched.
    const QPointer<PreferenceStore> self(this);
    try {
        if (!m_settings) {
            // The state before the read, compared below with the map after it to find what changed
            // meanwhile.
            const QVariantMap before = m_fallback;
            // One account whatever the app word, so a word switch loses nothing at the next start.
            const QString entry = QString::fromLatin1(sharedPreferencesKey);
            const std::shared_ptr<SecureStorage> storage = preferencesSecureStorage();
            const QJsonValue stored = co_await readSecureJsonIn(*storage, entry);
            if (!self)
                co_return;
            if (stored.isObject()) {
                const QJsonObject object = stored.toObject();
                QVariantMap loaded;
                for (auto it = object.begin(); it != object.end(); ++it)
                    loaded.insert(it.key(), fromJson(it.value()));
                // A change made while the stored map was being read is newer than it.
                QStringList keys = before.keys() + m_fallback.keys();
                keys.removeDuplicates();
                for (const QString &key : keys) {
                    // Say the map held a=1 and b=2 at the start, as does the stored object. If a
                    // is set to 5 and b removed during the read, both count as changed: loaded
                    // gets a=5 and loses b. Keys that did not change keep the stored value.
                    const bool changed = before.contains(key) != m_fallback.contains(key)
                                         || before.value(key) != m_fallback.value(key);
                    if (!changed)
                        continue;
                    if (m_fallback.contains(key))
                        loaded.insert(key, m_fallback.value(key));
                    else
                        loaded.remove(key);
                }
                m_fallback = loaded;
            }
        } else if (!skipReload) {
            // Picks up changes another process made to the INI file.
            m_settings->sync();
        }
    } catch (...) {
        // Loading is best effort: the store works with what it has.
    }
    // Checked again because an exception skips the check inside the try block.
    if (!self)
        co_return;
    // Opened after a failed load too; otherwise waitLoaded would leave its callers waiting.
    m_loaded.open();
}

QCoro::Task<> PreferenceStore::waitLoaded()
{
    co_await m_loaded.wait();
}

std::unique_ptr<QSettings> openPlatformPreferences()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return nullptr;
    auto settings = std::make_unique<QSettings>(dir + QStringLiteral("/preferences.ini"),
                                                QSettings::IniFormat);
    // A file that exists but cannot be parsed also sets an error status, and so leads to the
    // fallback map.
    if (settings->status() != QSettings::NoError || !settings->isWritable())
        return nullptr;
    return settings;
}

std::shared_ptr<PreferenceStore> createPreferenceStore()
{
    return std::make_shared<PreferenceStore>(PreferenceFallback::WhenPlatformUnusable);
}

QCoro::Task<> PreferenceStore::set(TextPref key, QString value)
{
    // setPrefString keeps only a reference to the key, so the name needs a local that lives until
    // the awaited write ends.
    const QString name = key.key();
    co_await setPrefString(name, value);
}

QCoro::Task<> PreferenceStore::set(IntPref key, qint64 value)
{
    const QString name = key.key();
    co_await setPrefInt(name, value);
}

QCoro::Task<> PreferenceStore::set(BoolPref key, bool value)
{
    const QString name = key.key();
    co_await setPrefBool(name, value);
}

} // namespace vx
