/*
 * Expands the key macros into one constant table and answers from it which preferences the
 * start-up clean-up keeps.
 */
#include "core/storage_keys.h"

#include <array>

namespace vx {

namespace {

// #fallback stores the default as spelled in the source: false becomes the text false, and "hide"
// keeps its quotes.
#define VX_PREF_ROW(id, stored, type, fallback, kept) StorageKeyRow{stored, KeyType::type, KeyStore::Preferences, #fallback, kept},
#define VX_SECURE_ROW(id, stored, type) StorageKeyRow{stored, KeyType::type, KeyStore::Secure, "", false},
constexpr std::array kRows{VX_PREFERENCE_KEYS(VX_PREF_ROW) VX_SECURE_KEYS(VX_SECURE_ROW)};
#undef VX_PREF_ROW
#undef VX_SECURE_ROW

} // namespace

std::span<const StorageKeyRow> storageKeyTable()
{
    return kRows;
}

QStringList preferencesKeptAtStart()
{
    QStringList names;
    for (const StorageKeyRow &row : kRows)
        if (row.store == KeyStore::Preferences && row.keptAtStart)
            names << QString::fromLatin1(row.name);
    return names;
}

bool preferenceKeptAtStart(const QString &key)
{
    // Built once on first use; the table is constant, so the list cannot go stale.
    static const QStringList kept = preferencesKeptAtStart();
    return kept.contains(key);
}

} // namespace vx
