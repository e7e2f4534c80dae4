#pragma once

#include "api/host_state.h"
#include "core/async.h"
#include "core/time_text.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// One per-language feed of the backend, fetched when it is due and no fetch of it runs.
template<typename Built>
struct FeedFetch
{
    QString path;                  // the freshness key, also the in-flight flag
    QString language;
    RefetchOptions due;            // its language is this fetch's
    std::function<QCoro::Task<QList<QJsonObject>>(QString)> fetch;
    // Turns the feed into what its holder keeps; may throw.
    std::function<Built(const QList<QJsonObject> &)> build;
    // Runs once the fetch has begun.
    std::function<void()> started;
};

// Runs the fetch and builds the feed whole before stamping it fetched, so a feed that cannot
// be fetched or read leaves what its holder kept and stays due. None when it was not due, a
// fetch of it ran already, or `holder` went meanwhile; a failed fetch or build throws, after
// the in-flight flag is down.
template<typename Built>
QCoro::Task<std::optional<Built>> fetchDueFeed(const HostState &hosts, ClockSource now, QPointer<QObject> holder,
                                               FeedFetch<Built> feed)
{
    feed.due.lang = feed.language;
    if (!hosts.freshness().needsRefetch(feed.path, now(), feed.due) || !hosts.freshness().beginInFlight(feed.path))
        co_return std::nullopt;
    ScopeExit endFlight([&cache = hosts.freshness(), path = feed.path] { cache.endInFlight(path); });
    if (feed.started)
        feed.started();
    QCoro::Task<QList<QJsonObject>> fetching = feed.fetch(feed.language);
    const QList<QJsonObject> items = co_await std::move(fetching);
    if (!holder)
        co_return std::nullopt;
    std::optional<Built> built(feed.build(items));
    MarkFetchedOptions mark;
    mark.lang = feed.language;
    hosts.freshness().markFetched(hosts, feed.path, now(), mark);
    co_return built;
}

} // namespace vx
