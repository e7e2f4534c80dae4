#include "api/freshness_cache.h"

#include <QSet>

namespace vx {

namespace {
QSet<QString> &inFlight()
{
    static QSet<QString> keys;
    return keys;
}
} // namespace

// Placeholders until the freshness cache lands: everything is due.
bool needsRefetch(const QString &, const RefetchOptions &) { return true; }
void markFetched(const QString &, const MarkFetchedOptions &) {}

bool isInFlight(const QString &key) { return inFlight().contains(key); }

bool beginInFlight(const QString &key)
{
    if (inFlight().contains(key))
        return false;
    inFlight().insert(key);
    return true;
}

void endInFlight(const QString &key) { inFlight().remove(key); }

void clearApiCaches() { inFlight().clear(); }

} // namespace vx
