#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace vx {

struct RefetchOptions
{
    bool checkServerStamp = true;
    QString lang;                                   // empty: the current language
    std::optional<std::chrono::milliseconds> maxAge;
    QString suffix;
    bool skipWithoutStamp = true;
};

struct MarkFetchedOptions
{
    QString lang;                                   // empty: the current language
    QString suffix;
    bool allLanguages = false;
};

// Per path and language: whether the data must be fetched again.
bool needsRefetch(const QString &path, const RefetchOptions &options = {});
void markFetched(const QString &path, const MarkFetchedOptions &options = {});

// One-at-a-time guards keyed by name ("config", "translation", ...).
bool isInFlight(const QString &key);
// Sets the flag; answers false when it was set already.
bool beginInFlight(const QString &key);
void endInFlight(const QString &key);

void clearApiCaches();

} // namespace vx
