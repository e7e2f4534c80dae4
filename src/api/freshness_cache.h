#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

namespace vx {

class HostState;

struct RefetchOptions
{
    bool checkServerStamp = true;
    QString lang;                                   // the language the data is in
    std::optional<std::chrono::milliseconds> maxAge;
    QString suffix;
    bool skipWithoutStamp = true;
};

struct MarkFetchedOptions
{
    QString lang;                                   // the language the data is in
    QString suffix;
    bool allLanguages = false;
};

// What is known of the freshness of the backend's data: fetch times per language and key, the
// server's stamps, and one-at-a-time flags. One per run, held by its host state, since it
// describes the data of the chosen host and goes with a change of backend.
class FreshnessCache
{
public:
    FreshnessCache() = default;
    FreshnessCache(const FreshnessCache &) = delete;
    FreshnessCache &operator=(const FreshnessCache &) = delete;

    // Per path and language: whether the data must be fetched again; a maximum age counts back
    // from now.
    bool needsRefetch(const QString &path, const QDateTime &now, const RefetchOptions &options = {}) const;
    // Stamps the key as fetched at now (nothing while no host is chosen).
    void markFetched(const HostState &hosts, const QString &path, const QDateTime &now,
                     const MarkFetchedOptions &options = {});
    // Whether the key has a fetch time in the language.
    bool wasFetched(const QString &path, const QString &lang, const QString &suffix = {}) const;
    // When the key was last fetched in the language; nullopt when never.
    std::optional<QDateTime> fetchTimeOf(const QString &path, const QString &lang, const QString &suffix = {}) const;

    // Feeds the server's "last_modified" map in; stamps only move forward.
    void applyServerStamps(const QJsonValue &value, bool reset = false);
    // The stored stamp of a word in ms since the epoch; nullopt when none or unusable.
    std::optional<qint64> serverStamp(const QString &word) const;

    // One-at-a-time guards keyed by name ("config", "translation", ...).
    bool isInFlight(const QString &key) const;
    // Sets the flag; answers false when it was set already.
    bool beginInFlight(const QString &key);
    void endInFlight(const QString &key);

    // Forgets every fetch time, stamp and flag.
    void clear();

private:
    // Times are compared as UTC milliseconds: fetch times and stamps on the same clock.
    QHash<QString, QHash<QString, qint64>> m_fetchTimes; // lang -> key -> ms
    QHash<QString, std::optional<qint64>> m_serverStamps; // word -> ms or none
    QSet<QString> m_inFlight;
};

// ISO 8601 date and time ("2024-05-01 12:00:00", "2024-05-01T12:00:00Z"); zone-less text is
// UTC. Answers local time, or nullopt when the text does not parse.
std::optional<QDateTime> parseServerTime(const QString &text);

} // namespace vx
