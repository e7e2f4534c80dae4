#pragma once

#include <QDateTime>
#include <QJsonValue>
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

// Per path and language: whether the data must be fetched again; a maximum age counts back
// from now.
bool needsRefetch(const QString &path, const QDateTime &now, const RefetchOptions &options = {});
// Stamps the key as fetched at now (nothing while no host is chosen).
void markFetched(const HostState &hosts, const QString &path, const QDateTime &now,
                 const MarkFetchedOptions &options = {});
// Whether the key has a fetch time in the language.
bool wasFetched(const QString &path, const QString &lang, const QString &suffix = {});
// When the key was last fetched in the language; nullopt when never.
std::optional<QDateTime> fetchTimeOf(const QString &path, const QString &lang, const QString &suffix = {});

// Feeds the server's "last_modified" map in; stamps only move forward.
void applyServerStamps(const QJsonValue &value, bool reset = false);
// The stored stamp of a word in ms since the epoch; nullopt when none or unusable.
std::optional<qint64> serverStamp(const QString &word);
// ISO 8601 date and time ("2024-05-01 12:00:00", "2024-05-01T12:00:00Z"); zone-less text is
// UTC. Answers local time, or nullopt when the text does not parse.
std::optional<QDateTime> parseServerTime(const QString &text);

// One-at-a-time guards keyed by name ("config", "translation", ...).
bool isInFlight(const QString &key);
// Sets the flag; answers false when it was set already.
bool beginInFlight(const QString &key);
void endInFlight(const QString &key);

void clearApiCaches();

} // namespace vx
