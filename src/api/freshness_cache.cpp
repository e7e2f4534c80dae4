/*
 * Decides whether data from the backend has to be loaded again. markFetched records load times per
 * language and key, applyServerStamps records when the server last changed a word, and
 * needsRefetch weighs the two, or a maximum age. The in-flight flags are a separate set, which
 * needsRefetch also consults, so a key being loaded is not asked for twice. Times are held as
 * milliseconds since the epoch and can be compared directly.
 */
#include "api/freshness_cache.h"

#include "api/host_state.h"

#include <QJsonObject>

namespace vx {

namespace {

// Whole numbers must be printed as integers: QString::number on a double keeps six digits, so
// 1714564800000 would turn into "1.71456e+12" and no longer parse as milliseconds. Null, arrays
// and objects give an empty text, which yields no stamp.
QString storedValueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        const qint64 i = value.toInteger();
        return double(i) == d ? QString::number(i) : QString::number(d);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

} // namespace

// The tests run in a fixed order: a running load says no, a missing fetch time says yes, then a
// server stamp decides alone, and the maximum age is looked at last.
bool FreshnessCache::needsRefetch(const QString &path, const QDateTime &now, const RefetchOptions &options) const
{
    const QString key = path + options.suffix;
    if (m_inFlight.contains(key))
        return false;
    const auto &times = m_fetchTimes.value(options.lang);
    const auto it = times.constFind(key);
    if (it == times.cend())
        return true;
    const qint64 fetchedAt = *it;
    if (options.checkServerStamp) {
        // Stamps are looked up by the bare path, fetch times by path and suffix. Fetched at 1000
        // with a stamp of 1000 is still fresh; a stamp of 1001 asks for a new load.
        if (const auto stamp = serverStamp(path))
            return fetchedAt < *stamp;
        // With the default options, data the server gives no stamp for is loaded once and then
        // kept, even if a maximum age is set.
        if (options.skipWithoutStamp)
            return false;
    }
    if (!options.maxAge)
        return true;
    // The limit itself is still fresh: fetched at 1000 with a maximum age of 500, the data is
    // stale from 1501 on.
    return fetchedAt + options.maxAge->count() < now.toMSecsSinceEpoch();
}

void FreshnessCache::markFetched(const HostState &hosts, const QString &path, const QDateTime &now, const MarkFetchedOptions &options)
{
    if (!hosts.hostChosen())
        return;
    const QString key = path + options.suffix;
    // Removes the key's time in all languages and writes none, so needsRefetch treats the data as
    // never fetched.
    if (options.allLanguages) {
        for (auto &times : m_fetchTimes)
            times.remove(key);
        return;
    }
    m_fetchTimes[options.lang].insert(key, now.toMSecsSinceEpoch());
}

bool FreshnessCache::wasFetched(const QString &path, const QString &lang, const QString &suffix) const
{
    return m_fetchTimes.value(lang).contains(path + suffix);
}

std::optional<QDateTime> FreshnessCache::fetchTimeOf(const QString &path, const QString &lang, const QString &suffix) const
{
    const auto &times = m_fetchTimes.value(lang);
    const auto it = times.constFind(path + suffix);
    if (it == times.cend())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*it, Qt::UTC);
}

// A value that is not an object returns before the reset, so an answer without a map leaves the
// known stamps alone.
void FreshnessCache::applyServerStamps(const QJsonValue &value, bool reset)
{
    if (!value.isObject())
        return;
    auto &stamps = m_serverStamps;
    if (reset)
        stamps.clear();
    const QJsonObject map = value.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString text = storedValueText(it.value());
        bool isInteger = false;
        const qint64 ms = text.toLongLong(&isInteger);
        std::optional<qint64> stamp;
        // A number, or text made of digits, is taken as milliseconds; other text is tried as a
        // date.
        if (isInteger)
            stamp = ms;
        else if (const auto parsed = parseServerTime(text))
            stamp = parsed->toMSecsSinceEpoch();

        const auto stored = stamps.constFind(it.key());
        // An unreadable value for an unknown word is not stored, so a later good one is accepted.
        // For a known word, 100 then 90 stays 100, an unreadable value drops it, and a following
        // 200 is ignored.
        if (stored == stamps.cend()) {
            if (stamp)
                stamps.insert(it.key(), stamp);
        } else if (!stored->has_value()) {
            // A dropped stamp stays dropped until the caches are cleared.
        } else if (!stamp) {
            stamps[it.key()] = std::nullopt;
        } else if (*stamp > **stored) {
            stamps[it.key()] = stamp;
        }
    }
}

std::optional<qint64> FreshnessCache::serverStamp(const QString &word) const
{
    return m_serverStamps.value(word, std::nullopt);
}

std::optional<QDateTime> parseServerTime(const QString &text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Accepts a lower-case zone mark by turning it into the upper-case form before parsing.
    if (trimmed.endsWith(QLatin1Char('z')))
        trimmed[trimmed.size() - 1] = QLatin1Char('Z');
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // Qt reads zone-less text as local time; the backend means UTC.
    if (parsed.timeSpec() == Qt::LocalTime)
        parsed = QDateTime(parsed.date(), parsed.time(), Qt::UTC);
    // Changes only the representation; the instant, and so the millisecond value stored as a
    // stamp, stays the same.
    return parsed.toLocalTime();
}

bool FreshnessCache::isInFlight(const QString &key) const { return m_inFlight.contains(key); }

// Test and set in one step: the caller that gets true owns the flag and has to call endInFlight,
// also when its load fails, or needsRefetch keeps answering false for that key.
bool FreshnessCache::beginInFlight(const QString &key)
{
    if (m_inFlight.contains(key))
        return false;
    m_inFlight.insert(key);
    return true;
}

void FreshnessCache::endInFlight(const QString &key) { m_inFlight.remove(key); }

void FreshnessCache::clear()
{
    m_fetchTimes.clear();
    m_serverStamps.clear();
    m_inFlight.clear();
}

} // namespace vx
