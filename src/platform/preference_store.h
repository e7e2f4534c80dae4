#pragma once

#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/async.h"
#include "core/storage_keys.h"

namespace vx {

// Typed preferences. Reads answer at once; writes and removals complete asynchronously.
// Reading a key as another type than it was stored with answers nullopt.
//
// Over the platform store (QSettings, INI file "preferences.ini" in the app
// config folder) every value is written as typed text, so INI keeps its type:
//   "s:" + text, "i:" + decimal integer, "b:true" / "b:false",
//   "l:" + JSON array of texts.
// A value without such a tag (written by hand or by another tool) reads as
// text, or as a list of texts when INI holds a list; it is never an integer
// or a boolean.
//
// Without a platform store the values live in a map persisted whole as a JSON
// object in the secure store under "SharedPreferences": texts, integers
// (JSON numbers without a fraction), booleans and lists. That entry lives in one
// account whatever the app word (preferencesSecureStorage), as the INI file does.
// Whether a store may run over the platform store.
enum class PreferenceFallback
{
    // The platform store when it can be used and the environment does not force the fallback.
    WhenPlatformUnusable,
    // The fallback map, whatever the platform offers.
    Forced,
};

class PreferenceStore : public QObject
{
    Q_OBJECT

public:
    // Runs on the fallback map (no platform store).
    explicit PreferenceStore(QObject *parent = nullptr);
    // Opens the platform store as the choice allows (see createPreferenceStore).
    explicit PreferenceStore(PreferenceFallback fallback, QObject *parent = nullptr);
    // platformStore null: runs on the fallback map for its whole life.
    explicit PreferenceStore(std::unique_ptr<QSettings> platformStore, QObject *parent = nullptr);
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

    // The client's reads and writes, by the key table (core/storage_keys.h). get answers nullopt
    // when the key is absent or of another type; value answers the table's default then.
    template <typename T, typename Fallback>
    bool has(PrefKey<T, Fallback> key) const
    {
        return hasPref(key.key());
    }
    std::optional<QString> get(TextPref key) const { return getPrefString(key.key()); }
    std::optional<qint64> get(IntPref key) const { return getPrefInt(key.key()); }
    std::optional<bool> get(BoolPref key) const { return getPrefBool(key.key()); }
    QString value(TextPref key) const { return get(key).value_or(QString::fromLatin1(key.fallback)); }
    qint64 value(IntPref key) const { return get(key).value_or(key.fallback); }
    bool value(BoolPref key) const { return get(key).value_or(key.fallback); }
    // The value lives in the task, so it may be started and left to run.
    QCoro::Task<> set(TextPref key, QString value);
    QCoro::Task<> set(IntPref key, qint64 value);
    QCoro::Task<> set(BoolPref key, bool value);
    template <typename T, typename Fallback>
    QCoro::Task<> remove(PrefKey<T, Fallback> key)
    {
        const QString name = key.key();
        co_await removePref(name);
    }

    // Fallback map only: puts the value and saves the whole map. value is a
    // text, an integer, a boolean or a list of texts.
    QCoro::Task<> putFallbackPref(const QString &key, const QVariant &value);
    // Writes the whole fallback map to the secure store; the JSON text is taken
    // at the call, so of two overlapping saves the later one carries the newer map.
    QCoro::Task<bool> saveFallbackPrefs();

    // Loads (fallback: from the secure store) or reloads (platform store)
    // the values. Never throws.
    QCoro::Task<> initPreferenceStore(bool skipReload = false);

    bool hasPlatformStore() const { return m_settings != nullptr; }
    // Whether an initPreferenceStore has completed.
    bool isLoaded() const { return m_loaded.isOpen(); }
    // Completes once the first load has completed.
    QCoro::Task<> waitLoaded();

Q_SIGNALS:
    void changed(const QString &key);

private:
    void startInitialLoad();
    QVariant rawValue(const QString &key) const;
    QCoro::Task<> setTyped(const QString &key, const QVariant &value);

    std::unique_ptr<QSettings> m_settings;
    // Fallback map; mutable: list reads normalise their entry in place.
    mutable QVariantMap m_fallback;
    Latch m_loaded;
};

// A new store over the platform store, or over the fallback map when that cannot be used or the
// environment forces the fallback.
std::shared_ptr<PreferenceStore> createPreferenceStore();
// Opens "preferences.ini" in the app config folder; null when it cannot be used.
std::unique_ptr<QSettings> openPlatformPreferences();

// Forces the "no platform store" fallback for every store made with
// PreferenceFallback::WhenPlatformUnusable: VELMORIX_PREFS_FALLBACK=1.
inline constexpr const char *preferenceFallbackVariable = "VELMORIX_PREFS_FALLBACK";

} // namespace vx
